// The HSCX's initialisation against golden port traces.
#include "hscx_chip.h"

#include <gtest/gtest.h>

#include "bind_hardware_access.h"
#include "l1_test_support.h"

namespace l1test {
namespace {

struct HscxInitCase {
  const Wiring* wiring;
  // True where settle reads must follow each of the two mask writes.
  bool settles;
};
void PrintTo(const HscxInitCase& row, std::ostream* out) { *out << row.wiring->name; }

const HscxInitCase kHscxInitCases[] = {{&kIndexPort, false}, {&kOffsetPorts, false}, {&kPairPorts, true}};

class HscxInitTest : public hwtest::HwFixture, public ::testing::WithParamInterface<HscxInitCase> {};

TEST_P(HscxInitTest, QuietsBothChannelsLeavingChannelAsSummaryOpen) {
  const HscxInitCase& c = GetParam();
  hwtest::RecordingDevice device;
  // Bit 15 of the configured port is no part of the address and is stripped before the eight ports
  // are claimed.
  ntctl::Bus::Machine().ClaimPorts(device, {static_cast<USHORT>(c.wiring->isacPort & 0x7FFF), 8});
  AdapterRecord record = hwtest::RecordFor(c.wiring->kind, c.wiring->isacPort, c.wiring->hscxPort);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  HscxInitChip(&record);
  ExpectedTrace t(*c.wiring);
  // Channel B's registers lie 0x40 above channel A's: masks at 0x20 and 0x60, modes at 0x22 and
  // 0x62, commands at 0x21 and 0x61. The comparison below also fixes the order of the writes.
  t.HscxWrite(0x20, 0xFF);
  if (c.settles) t.Settle();
  t.HscxWrite(0x60, 0xF9);
  if (c.settles) t.Settle();
  t.HscxWrite(0x22, 0x00).HscxWrite(0x62, 0x00).HscxWrite(0x21, 0xC1).HscxWrite(0x61, 0xC1);
  EXPECT_EQ(hwtest::Text(device.trace), hwtest::Text(t.accesses));
}

INSTANTIATE_TEST_SUITE_P(Wirings, HscxInitTest, ::testing::ValuesIn(kHscxInitCases),
                         [](const auto& info) { return std::string(info.param.wiring->name); });

}  // namespace
}  // namespace l1test

// V.120 (B2 9) connections end to end: a self-call between two CAPI
// applications through capi2032, the B-channel frames read back from the
// capture by tshark's V.120 dissector.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"
#include "capi/capi_message.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/tshark.h"

namespace {

using namespace endtoend;
using testsupport::BootedMachine;
constexpr std::uint16_t BREAK = 0x10;

// One block from `from` to `to` with `flags`; the indication's data and flags.
std::pair<std::string, std::uint16_t> Carry(testsupport::CapiCaller& from, std::uint32_t fromNcci,
                                            testsupport::CapiCaller& to, std::uint32_t toNcci, LowBuffer& buffer,
                                            const std::string& text, std::uint16_t flags, std::uint16_t handle) {
  std::copy(text.begin(), text.end(), buffer.data());
  EXPECT_EQ(from.PutAnswer(DataB3Req(fromNcci, buffer, static_cast<std::uint16_t>(text.size()), handle, flags)), 0u);
  std::optional<CapiBytes> indication = to.Next(CAPI_DATA_B3_IND, 5 * SECOND);
  if (!indication) return {};
  const std::vector<std::uint8_t> data = DataOf(*indication);
  const std::uint16_t received = CapiWord(*indication, 20);
  to.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(toNcci).Word(CapiWord(*indication, 18)));
  from.Expect(CAPI_DATA_B3_CONF, handle, 5 * SECOND);
  return {std::string(data.begin(), data.end()), received};
}

TEST(EndToEndV120, DataGoesBothWaysAndTheBreakFlagWithIt) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  BootedMachine machine({.overrides = testsupport::LineEntries(1, {SelfCall::OWN_NUMBER},
                                                                "\"B1Capture\"=\"v120\"\r\n\"B2Capture\"=\"v120\"\r\n")});
  {
    SelfCall call(BProtocol(0, 9, 0, {}, {0x03, 0x01, 128, 7, 0}));
    ASSERT_TRUE(call.up);
    LowBuffer buffer(256);
    const auto plain = Carry(call.caller, call.callerNcci, call.callee, call.calleeNcci, buffer, "hello", 0, 1);
    EXPECT_EQ(plain.first, "hello");
    EXPECT_EQ(plain.second & BREAK, 0);
    const auto broken = Carry(call.callee, call.calleeNcci, call.caller, call.callerNcci, buffer, "stop", BREAK, 2);
    EXPECT_EQ(broken.first, "stop");
    EXPECT_EQ(broken.second & BREAK, BREAK);
    const auto back = Carry(call.callee, call.calleeNcci, call.caller, call.callerNcci, buffer, "again", 0, 3);
    EXPECT_EQ(back.first, "again");
  }
  machine.Shutdown();
  // tshark's V.120 reads the frames' addresses and headers in an order of
  // its own; what it does read is that every frame is a V.120 I frame.
  EXPECT_EQ(machine.Capture()
                .Fields({"v120.control.ftype"}, "v120 && frame.packet_flags_direction == 1 && v120.control.n_s")
                .size(),
            3u);
}

}  // namespace

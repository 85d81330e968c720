// Every port wiring's operations against the port accesses of its layout:
// latch first, then the data port; FIFO blocks after one latch write.
#include <gtest/gtest.h>

#include <functional>

#include "bind_hardware_access.h"
#include "hw_test_support.h"
#include "testsupport/row_name.h"

namespace hwtest {
namespace {

// One operation and the exact port accesses it must cause. isacPort is given as the record holds
// it, including the 0x8000 flag of some index-port boards, so the test has to mask it to get the
// real port.
struct LayoutTraceCase {
  const char* name;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
  std::function<void(AdapterRecord&)> operation;
  std::vector<Access> expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const LayoutTraceCase& row, std::ostream* out) { *out << row.name; }

// Reads answer 0x5A on every port.
constexpr UCHAR ANSWER = 0x5A;

// Not const, because the FIFO write operations take a plain PUCHAR. Rows send the first one, two
// or three octets.
UCHAR fifo[3] = {0x11, 0x22, 0x33};

// In the expected lists 'O' is a port write and 'I' a port read. Counted from the base, the latch
// and the ISAC and HSCX data ports are +2, +0, +1 for the index-port kinds; +3, +0, +2 for the
// base+3 kind; +4, +1, +2 for offset ports; and +0, +4, +6 for the PC Card. The pair has its latch
// at +0 and one data port at +2, so the chip is picked by the latched address: ISAC register 0x20
// is latched as 0x80 + 0x20 = 0xA0.
const LayoutTraceCase kLayoutTraceCases[] = {
    // Index port at base+2 (kind 1 at 0x390): IsacPort carries the flag.
    {"IndexPortIsacWrite", HW_KIND_INDEX_PORT, 0x8390, 0x392,
     [](AdapterRecord& r) { r.HwAccess.IsacWrite(r.IsacPort, 0x21, 0x99); },
     {{'O', 0x392, 0x21}, {'O', 0x390, 0x99}}},
    {"IndexPortHscxWrite", HW_KIND_INDEX_PORT, 0x8390, 0x392,
     [](AdapterRecord& r) { r.HwAccess.HscxWrite(r.HscxPort, 0x61, 0x42); },
     {{'O', 0x392, 0x61}, {'O', 0x391, 0x42}}},
    {"IndexPortIsacRead", HW_KIND_INDEX_PORT, 0x8390, 0x392,
     [](AdapterRecord& r) { EXPECT_EQ(r.HwAccess.IsacRead(r.IsacPort, 0x20), ANSWER); },
     {{'O', 0x392, 0x20}, {'I', 0x390, ANSWER}}},
    {"IndexPortHscxRead", HW_KIND_INDEX_PORT, 0x8390, 0x392,
     [](AdapterRecord& r) { EXPECT_EQ(r.HwAccess.HscxRead(r.HscxPort, 0x60), ANSWER); },
     {{'O', 0x392, 0x60}, {'I', 0x391, ANSWER}}},
    {"IndexPortIsacFifoWrite", HW_KIND_PNP_ISA, 0x8280, 0x282,
     [](AdapterRecord& r) { r.HwAccess.IsacFifoWrite(r.IsacPort, fifo, 3); },
     {{'O', 0x282, 0x00}, {'O', 0x280, 0x11}, {'O', 0x280, 0x22}, {'O', 0x280, 0x33}}},
    {"IndexPortHscxFifoRead", HW_KIND_INDEX_PORT, 0x8390, 0x392,
     [](AdapterRecord& r) {
       UCHAR buffer[2]{};
       r.HwAccess.HscxFifoRead(r.HscxPort, 0x40, buffer, 2);
       // Checking the last octet shows that the block filled the buffer beyond its first byte.
       EXPECT_EQ(buffer[1], ANSWER);
     },
     {{'O', 0x392, 0x40}, {'I', 0x391, ANSWER}, {'I', 0x391, ANSWER}}},
    // Index port at base+3 (kind 0 at 0x160): no flag.
    {"IndexPortBase3IsacWrite", HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163,
     [](AdapterRecord& r) { r.HwAccess.IsacWrite(r.IsacPort, 0x21, 0x99); },
     {{'O', 0x163, 0x21}, {'O', 0x160, 0x99}}},
    {"IndexPortBase3HscxRead", HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163,
     [](AdapterRecord& r) { r.HwAccess.HscxRead(r.HscxPort, 0x21); },
     {{'O', 0x163, 0x21}, {'I', 0x162, ANSWER}}},
    {"IndexPortBase3IsacFifoRead", HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163,
     [](AdapterRecord& r) {
       // The buffer only gives the read somewhere to store its octet; this row is judged by the
       // trace, where the ISAC FIFO is latched as register 0.
       UCHAR buffer[1]{};
       r.HwAccess.IsacFifoRead(r.IsacPort, buffer, 1);
     },
     {{'O', 0x163, 0x00}, {'I', 0x160, ANSWER}}},
    // Offset ports (kind 4 at 0x300).
    {"OffsetPortsIsacWrite", HW_KIND_OFFSET_PORTS, 0x300, 0x300,
     [](AdapterRecord& r) { r.HwAccess.IsacWrite(r.IsacPort, 0x22, 0x01); },
     {{'O', 0x304, 0x22}, {'O', 0x301, 0x01}}},
    {"OffsetPortsHscxRead", HW_KIND_OFFSET_PORTS, 0x300, 0x300,
     [](AdapterRecord& r) { r.HwAccess.HscxRead(r.HscxPort, 0x60); },
     {{'O', 0x304, 0x60}, {'I', 0x302, ANSWER}}},
    {"OffsetPortsIsacFifoRead", HW_KIND_OFFSET_PORTS, 0x300, 0x300,
     [](AdapterRecord& r) {
       // Two octets with a single latch write in the trace show that the address is not latched
       // again between them.
       UCHAR buffer[2]{};
       r.HwAccess.IsacFifoRead(r.IsacPort, buffer, 2);
     },
     {{'O', 0x304, 0x00}, {'I', 0x301, ANSWER}, {'I', 0x301, ANSWER}}},
    {"OffsetPortsHscxFifoWrite", HW_KIND_OFFSET_PORTS, 0x300, 0x300,
     [](AdapterRecord& r) { r.HwAccess.HscxFifoWrite(r.HscxPort, 0x40, fifo, 2); },
     {{'O', 0x304, 0x40}, {'O', 0x302, 0x11}, {'O', 0x302, 0x22}}},
    // Address/data pair (kind 12 at 0x320): the ISAC at 0x80 up.
    {"PairIsacRead", HW_KIND_PAIR_PORTS, 0x320, 0x320,
     [](AdapterRecord& r) { r.HwAccess.IsacRead(r.IsacPort, 0x20); },
     {{'O', 0x320, 0xA0}, {'I', 0x322, ANSWER}}},
    {"PairIsacWrite", HW_KIND_PAIR_PORTS, 0x320, 0x320,
     [](AdapterRecord& r) { r.HwAccess.IsacWrite(r.IsacPort, 0x21, 0x41); },
     {{'O', 0x320, 0xA1}, {'O', 0x322, 0x41}}},
    {"PairHscxRead", HW_KIND_PAIR_PORTS, 0x320, 0x320,
     [](AdapterRecord& r) { r.HwAccess.HscxRead(r.HscxPort, 0x60); },
     {{'O', 0x320, 0x60}, {'I', 0x322, ANSWER}}},
    {"PairIsacFifoWrite", HW_KIND_PAIR_PORTS, 0x320, 0x320,
     [](AdapterRecord& r) { r.HwAccess.IsacFifoWrite(r.IsacPort, fifo, 2); },
     {{'O', 0x320, 0x80}, {'O', 0x322, 0x11}, {'O', 0x322, 0x22}}},
    {"PairBoardWrite", HW_KIND_PAIR_PORTS, 0x320, 0x320,
     [](AdapterRecord& r) { r.HwAccess.BoardWrite(r.BoardPort, 0xC1, 0xC0); },
     {{'O', 0x320, 0xC1}, {'O', 0x322, 0xC0}}},
    {"PairBoardRead", HW_KIND_PAIR_PORTS, 0x320, 0x320,
     [](AdapterRecord& r) { EXPECT_EQ(r.HwAccess.BoardRead(r.BoardPort, 0xC4), ANSWER); },
     {{'O', 0x320, 0xC4}, {'I', 0x322, ANSWER}}},
    // PC Card (kind 13 at 0x340): one latch, ISAC data at +4, HSCX at +6.
    {"PcCardIsacWrite", HW_KIND_PC_CARD, 0x340, 0x340,
     [](AdapterRecord& r) { r.HwAccess.IsacWrite(r.IsacPort, 0x21, 0x01); },
     {{'O', 0x340, 0x21}, {'O', 0x344, 0x01}}},
    {"PcCardHscxRead", HW_KIND_PC_CARD, 0x340, 0x340,
     [](AdapterRecord& r) { r.HwAccess.HscxRead(r.HscxPort, 0x21); },
     {{'O', 0x340, 0x21}, {'I', 0x346, ANSWER}}},
    {"PcCardHscxFifoRead", HW_KIND_PC_CARD, 0x340, 0x340,
     [](AdapterRecord& r) {
       UCHAR buffer[2]{};
       r.HwAccess.HscxFifoRead(r.HscxPort, 0x00, buffer, 2);
     },
     {{'O', 0x340, 0x00}, {'I', 0x346, ANSWER}, {'I', 0x346, ANSWER}}},
    {"PcCardIsacFifoWrite", HW_KIND_PC_CARD, 0x340, 0x340,
     [](AdapterRecord& r) { r.HwAccess.IsacFifoWrite(r.IsacPort, fifo, 1); },
     {{'O', 0x340, 0x00}, {'O', 0x344, 0x11}}},
};

// GoogleTest builds a new fixture for each row, so the trace starts empty and no port values carry
// over from the row before.
class RegisterLayoutTest : public HwFixture, public ::testing::WithParamInterface<LayoutTraceCase> {
 protected:
  RecordingDevice device;
};

TEST_P(RegisterLayoutTest, AccessesThePortsOfItsLayoutInOrder) {
  const LayoutTraceCase& c = GetParam();
  // Removes the flag bit: 0x8390 becomes 0x390, while a base without the flag, such as 0x160,
  // stays as it is.
  USHORT base = c.isacPort & 0x7FFF;
  ntctl::Bus::Machine().ClaimPorts(device, {base, 8});
  // All eight ports answer alike, so a read from the wrong port shows up by its address in the
  // trace, not by its value.
  for (USHORT port = base; port < base + 8; ++port) device.portValues[port] = ANSWER;
  // The record gets the unmasked port, because the flag is part of what the bound operations have
  // to cope with.
  AdapterRecord record = RecordFor(c.kind, c.isacPort, c.hscxPort);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  c.operation(record);
  // Compares the whole trace, so an extra, missing or reordered access fails the row as well as a
  // wrong port.
  EXPECT_EQ(Text(device.trace), Text(c.expected));
  // The device records accesses to the ports it claimed; one that strays outside those eight is
  // caught by this counter instead.
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, RegisterLayoutTest, ::testing::ValuesIn(kLayoutTraceCases),
                         testsupport::RowName());

// Resets hold the line for their time; the clock is virtual, so the stall
// shows as the time between the two writes.
struct ResetCase {
  const char* name;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
  std::vector<Access> expected;
  std::int64_t heldMs;
};
void PrintTo(const ResetCase& row, std::ostream* out) { *out << row.name; }

// The polarity differs by board: the index-port kinds write 1 and then 0 at base+3, while the
// base+3 kind writes 0 first and then 0x23 at base+4. The pair latches 0xC9 before each of its two
// data writes.
const ResetCase kResetCases[] = {
    {"IndexPort", HW_KIND_INDEX_PORT, 0x8390, 0x392, {{'O', 0x393, 1}, {'O', 0x393, 0}}, 100},
    {"PnpIsa", HW_KIND_PNP_ISA, 0x8280, 0x282, {{'O', 0x283, 1}, {'O', 0x283, 0}}, 100},
    {"IndexPortBase3", HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163, {{'O', 0x164, 0}, {'O', 0x164, 0x23}}, 100},
    {"PairPorts",
     HW_KIND_PAIR_PORTS,
     0x320,
     0x320,
     {{'O', 0x320, 0xC9}, {'O', 0x322, 0x20}, {'O', 0x320, 0xC9}, {'O', 0x322, 0}},
     10},
};

class BoardResetTest : public HwFixture, public ::testing::WithParamInterface<ResetCase> {
 protected:
  RecordingDevice device;
};

TEST_P(BoardResetTest, PulsesTheResetLineForItsTime) {
  const ResetCase& c = GetParam();
  // The mask promotes the port to int, and the braces do not allow an implicit narrowing back,
  // hence the cast.
  ntctl::Bus::Machine().ClaimPorts(device, {static_cast<USHORT>(c.isacPort & 0x7FFF), 8});
  AdapterRecord record = RecordFor(c.kind, c.isacPort, c.hscxPort);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  record.HwAccess.BoardReset(&record);
  // An assertion that ends the test here, since the next step indexes the recorded times and needs
  // the trace to have its expected length.
  ASSERT_EQ(Text(device.trace), Text(c.expected));
  // Measures from the last access of the first half to the last access of all: entries 0 and 1 for
  // a two-write reset, entries 1 and 3 for the pair, whose latch writes are thereby left out as
  // end points.
  std::int64_t held = device.times.back() - device.times[device.times.size() / 2 - 1];
  EXPECT_GE(held, c.heldMs * ntctl::kClockMillisecond) << "reset released too early";
  // The upper bound leaves less than one millisecond of slack, so a 10 ms reset that stalls for 11
  // ms already fails.
  EXPECT_LT(held, (c.heldMs + 1) * ntctl::kClockMillisecond) << "reset held too long";
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardResetTest, ::testing::ValuesIn(kResetCases),
                         testsupport::RowName());

}  // namespace
}  // namespace hwtest

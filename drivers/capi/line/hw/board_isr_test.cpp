// The board interrupt services against a scripted board: which registers
// they read in which order, what they hand to the line layers, when they
// claim the interrupt and when they stop; and the PC Card's presence poll.
#include "board_isr.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <deque>
#include <map>

#include "hw_test_support.h"
#include "line_event_seams.h"
#include "nt/hal.h"
#include "pci_bridge.h"
#include "stack_ring.h"
#include "testsupport/row_name.h"

namespace hwtest {
namespace {

// Base for both chip ports in a record, so the card's ports appear in the log as 340 to 347.
constexpr USHORT ISR_CARD_BASE = 0x340;
// Physical address of the bridge window. The log shows offsets from it, so an access at 0xE0001100
// reads as bridge 100.
constexpr ULONGLONG BRIDGE_WINDOW = 0xE0001000;
// Returned by the instance id seam, and expected back as the addressee of the card loss message.
constexpr USHORT LAYER1_ID = 0x0103;

// Longer text is cut at 63 characters; the log entries made here are shorter than that.
std::string Format(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Chip and board registers answer from a script through a hand-made access
// table; card ports and the bridge window answer on the machine's bus. Every
// access and every call into the line layers goes into one log, in order.
class ScriptedBoard : public ntctl::BusDevice {
 public:
  // A register (or port) reads its queued values in turn, the last one for
  // ever after; with nothing queued it reads 0.
  void Answer(const std::string& where, std::initializer_list<UCHAR> values) { answers[where] = values; }

  // Values are consumed in order, but the last is kept. With 04 and 00 queued, three reads give
  // 04, 00, 00, which lets a test show an event that goes quiet and stays quiet.
  UCHAR Read(const std::string& where) {
    // A name not scripted gets an empty queue here and reads 0, so a misspelt name in Answer shows
    // up as an unexpected zero in the log.
    std::deque<UCHAR>& queue = answers[where];
    UCHAR value = queue.empty() ? 0 : queue.front();
    // The size test keeps one value in the queue; popping it would turn a lasting status into 0
    // after one read.
    if (queue.size() > 1) queue.pop_front();
    log.push_back(where + Format(" -> %02X", value));
    return value;
  }
  // The cast makes the argument match the format whatever type ULONG is on the building platform.
  void Write(const std::string& where, ULONG value) { log.push_back(where + Format(" <- %02lX", (unsigned long)value)); }

  // The access width is ignored, so the log tells the port and the value but not the size.
  ULONG ReadPort(USHORT port, ULONG) override { return Read(Format("port %03X", port)); }
  void WritePort(USHORT port, ULONG, ULONG value) override { Write(Format("port %03X", port), value); }
  ULONG ReadMemory(ULONGLONG physical, ULONG) override {
    // Subtracting the window's base keeps the expected log free of physical addresses.
    return Read(Format("bridge %03X", static_cast<unsigned>(physical - BRIDGE_WINDOW)));
  }
  void WriteMemory(ULONGLONG physical, ULONG, ULONG value) override {
    Write(Format("bridge %03X", static_cast<unsigned>(physical - BRIDGE_WINDOW)), value);
  }
  const char* Name() const override { return "scripted board"; }

  // Keyed by the same text the log uses, such as HSCX 60 or port 347, with upper-case hex digits.
  std::map<std::string, std::deque<UCHAR>> answers;
  // Chip, port and bridge accesses share this list with the seam calls, so comparing it checks the
  // order between them too.
  std::vector<std::string> log;
  // What layer 1 answers about itself.
  USHORT layer1State = L1_STATE_ACTIVATED;
  // Nonzero means a transmission is under way, and XPR must then not start another frame.
  USHORT layer1TransmitBusy = 0;
};

// The table and seam entries are plain function pointers, whose lambdas cannot capture. They reach
// the current test's board through this pointer, so it must be set before any access.
ScriptedBoard* board;

// Builds the name a chip register has in both the script and the log: ISAC with 0x20 gives ISAC
// 20.
std::string Reg(const char* chip, UCHAR reg) { return Format("%s %02X", chip, reg); }

// The port argument is ignored by each entry, so these tests check which register is used but not
// which port base was passed. Entries not set here stay null.
const HwAccessTable kScriptedTable = [] {
  HwAccessTable t{};
  t.IsacRead = [](USHORT, UCHAR reg) { return board->Read(Reg("ISAC", reg)); };
  t.IsacWrite = [](USHORT, UCHAR reg, UCHAR value) { board->Write(Reg("ISAC", reg), value); };
  t.HscxRead = [](USHORT, UCHAR reg) { return board->Read(Reg("HSCX", reg)); };
  t.HscxWrite = [](USHORT, UCHAR reg, UCHAR value) { board->Write(Reg("HSCX", reg), value); };
  t.BoardRead = [](USHORT, UCHAR reg) { return board->Read(Reg("BOARD", reg)); };
  t.BoardWrite = [](USHORT, UCHAR reg, UCHAR value) { board->Write(Reg("BOARD", reg), value); };
  return t;
}();

void InstallLoggingLineSeams() {
  // Starts from empty seams, so nothing left by an earlier test can answer.
  lineEventSeams = {};
  lineEventSeams.l1ReadCI = [](L1Instance*) { board->log.push_back("L1ReadCI"); };
  // The queries for id, state and transmit busy write no log line; expected logs therefore hold
  // only register accesses and calls that act.
  lineEventSeams.l1InstanceId = [](L1Instance*) { return LAYER1_ID; };
  lineEventSeams.isacCommand = [](L1Instance*, UCHAR command) {
    board->log.push_back(Format("IsacCommand %02X", command));
  };
  lineEventSeams.l1GetState = [](L1Instance*) { return board->layer1State; };
  lineEventSeams.l1TransmitBusy = [](L1Instance*) { return board->layer1TransmitBusy; };
  lineEventSeams.isacTransmitFrame = [](L1Instance*) { board->log.push_back("IsacTransmitFrame"); };
  lineEventSeams.isacReceiveFrame = [](L1Instance*, ULONG end) {
    board->log.push_back(Format("IsacReceiveFrame %lu", (unsigned long)end));
  };
  lineEventSeams.isacTransmitRestart = [](L1Instance*) { board->log.push_back("IsacTransmitRestart"); };
  lineEventSeams.hscxInterrupt = [](AdapterRecord*, UCHAR ista) {
    board->log.push_back(Format("HscxInterrupt %02X", ista));
  };
  lineEventSeams.hscxChannelEvents = [](AdapterRecord*, ULONG channel, UCHAR ista, UCHAR exir) {
    board->log.push_back(Format("HscxChannelEvents %lu %02X %02X", (unsigned long)channel, ista, exir));
  };
  // The synchronised wrappers end up at these two, which is how the presence poll tests see chip
  // setup and chip quiet in the log.
  forwardSeams.l1ChipSetup = [](PVOID, ULONG) -> USHORT {
    board->log.push_back("L1ChipSetup");
    return 1;
  };
  forwardSeams.l1ChipQuiet = [](AdapterRecord*) { board->log.push_back("L1ChipQuiet"); };
}

// One entry per line, so a failed comparison prints both sequences in readable form.
std::string LogText(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  return text;
}

// Builds the expected log of a pass loop from the lines of a single pass.
std::vector<std::string> Repeat(std::initializer_list<std::string> lines, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), lines);
  return all;
}

class BoardIsrTest : public HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    board = &scripted;
    // The flag is driver-wide and no service clears it, so a test that enabled family A would
    // otherwise change the next one.
    boardIsrEnabled = 0;
    InstallLoggingLineSeams();
  }
  void TearDown() override {
    // Runs while the board still exists, because the bus holds a reference to it until the reset.
    Unplug();
    lineEventSeams = {};
    board = nullptr;
    HwFixture::TearDown();
  }

  // A record of the kind with layer 1 set up. Kind 13's ports and kind 11's
  // bridge window are the scripted board's on the bus.
  AdapterRecord& Record(USHORT kind) {
    // Overwrites the fixture's single record, so a reference from an earlier call sees the new
    // kind as well.
    record = RecordFor(kind, ISR_CARD_BASE, ISR_CARD_BASE);
    record.HwAccess = kScriptedTable;
    record.Layer1 = reinterpret_cast<L1Instance*>(layer1Storage);
    // Ordinary memory stands for the attribute window, so tests set byte 2, the CCSR, directly and
    // look at it afterwards. Accesses to it do not enter the log.
    record.CardConfigRegisters = cardConfig;
    // Eight ports cover offsets 0 to 7, the highest being the card status.
    if (kind == HW_KIND_PC_CARD) ntctl::Bus::Machine().ClaimPorts(scripted, {ISR_CARD_BASE, 8});
    if (kind == HW_KIND_PCI_BRIDGE) {
      ntctl::Bus::Machine().ClaimMemory(scripted, BRIDGE_WINDOW, 0x1000);
      PHYSICAL_ADDRESS physical{};
      physical.QuadPart = BRIDGE_WINDOW;
      // The driver code gets a mapped address as it would from the kernel, and the bus turns
      // accesses through it into ReadMemory and WriteMemory calls.
      window = MmMapIoSpace(physical, 0x1000, MmNonCached);
      PciBridgeSetBase(window);
    }
    return record;
  }

  // Takes the scripted board off the bus, for a test that plugs it again.
  void Unplug() {
    // The bridge code drops its pointer before the window is unmapped, so it never holds a stale
    // address.
    PciBridgeSetBase(nullptr);
    if (window != nullptr) MmUnmapIoSpace(window, 0x1000);
    window = nullptr;
    // Releases the claimed ports and memory, so that Record can claim the same ranges again in the
    // next row of a loop.
    ntctl::Bus::Machine().Reset();
  }

  ScriptedBoard scripted;
  AdapterRecord record{};
  alignas(8) UCHAR layer1Storage[8]{};  // never looked into: the seams stand for layer 1
  UCHAR cardConfig[4]{};
  // Null unless a PCI bridge record is in use; Unplug relies on this to unmap at most once.
  PVOID window = nullptr;
};

// Family A before EnableBoardIsr: one status read, a claim only when a
// source bit is set, nothing served.
TEST_F(BoardIsrTest, FamilyABeforeEnablingClaimsOnlyWhatItsStatusShows) {
  // Each source pair is tried alone. 0xC0 is the case of a nonzero status that names no source and
  // must be left to another device on the line.
  const struct {
    USHORT kind;
    UCHAR status;
    UCHAR claimed;
  } rows[] = {{HW_KIND_PAIR_PORTS, 0x00, 0}, {HW_KIND_PAIR_PORTS, 0x30, 1}, {HW_KIND_PAIR_PORTS, 0x0C, 1},
              {HW_KIND_PAIR_PORTS, 0x03, 1}, {HW_KIND_PAIR_PORTS, 0xC0, 0}, {HW_KIND_PCI_BRIDGE, 0x00, 0},
              {HW_KIND_PCI_BRIDGE, 0x30, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(Format("kind %u status %02X", row.kind, row.status));
    scripted.log.clear();
    AdapterRecord& r = Record(row.kind);
    scripted.Answer("BOARD C1", {row.status});
    EXPECT_EQ(IsrBoardFamilyA(&r), row.claimed);
    // A single line also proves that the bridge is not acknowledged while the service is disabled.
    EXPECT_EQ(LogText(scripted.log), LogText({Format("BOARD C1 -> %02X", row.status)}));
    Unplug();
  }
}

TEST_F(BoardIsrTest, FamilyAWithStatusZeroReadsItTwiceAndDoesNotClaim) {
  AdapterRecord& r = Record(HW_KIND_PAIR_PORTS);
  EnableBoardIsr(&r);
  EXPECT_EQ(IsrBoardFamilyA(&r), 0);
  // The second read is the one that ends the first pass; the loop tests the status only after
  // serving.
  EXPECT_EQ(LogText(scripted.log), LogText({"BOARD C1 -> 00", "BOARD C1 -> 00"}));
}

TEST_F(BoardIsrTest, FamilyAOnThePciBoardAcknowledgesTheBridgeAfterItsPasses) {
  AdapterRecord& r = Record(HW_KIND_PCI_BRIDGE);
  EnableBoardIsr(&r);
  EXPECT_EQ(IsrBoardFamilyA(&r), 0);
  // The bridge write comes last and is made although the result is 0.
  EXPECT_EQ(LogText(scripted.log), LogText({"BOARD C1 -> 00", "BOARD C1 -> 00", "bridge 100 <- 200"}));
}

// Channel A's bits serve B channel 2, channel B's B channel 1, each with its
// own EXIR; the ISAC's events go to layer 1 with EXIR always read.
TEST_F(BoardIsrTest, FamilyAServesEachSourceTheStatusShowsUntilItIsQuiet) {
  AdapterRecord& r = Record(HW_KIND_PAIR_PORTS);
  EnableBoardIsr(&r);
  // 0x3F is all three sources at once, so one pass serves everything and the following 0x00 ends
  // the loop.
  scripted.Answer("BOARD C1", {0x3F, 0x00});
  // Channel A registers start at 0x00 and channel B at 0x40, so ISTA is 20 and 60, and EXIR is 24
  // and 64.
  scripted.Answer("HSCX 20", {0x10});
  scripted.Answer("HSCX 24", {0x40});
  scripted.Answer("HSCX 60", {0x80});
  scripted.Answer("ISAC 20", {0x04});
  EXPECT_EQ(IsrBoardFamilyA(&r), 1);
  EXPECT_EQ(LogText(scripted.log),
            LogText({"BOARD C1 -> 3F", "HSCX 20 -> 10", "HSCX 24 -> 40", "HscxChannelEvents 2 10 40", "HSCX 60 -> 80",
                     "HSCX 64 -> 00", "HscxChannelEvents 1 80 00", "ISAC 20 -> 04", "ISAC 24 -> 00", "L1ReadCI",
                     "BOARD C1 -> 00"}));
}

TEST_F(BoardIsrTest, FamilyAStopsAfterTenPassesWhileTheBoardKeepsInterrupting) {
  AdapterRecord& r = Record(HW_KIND_PAIR_PORTS);
  EnableBoardIsr(&r);
  // A single queued value repeats forever, which keeps the ISAC source asserted however often it
  // is served.
  scripted.Answer("BOARD C1", {0x30});
  scripted.Answer("ISAC 20", {0x04});
  EXPECT_EQ(IsrBoardFamilyA(&r), 1);
  // The first status read precedes the loop. With ten passes of four lines after it, the log has
  // 41 lines.
  std::vector<std::string> expected = {"BOARD C1 -> 30"};
  for (const std::string& line : Repeat({"ISAC 20 -> 04", "ISAC 24 -> 00", "L1ReadCI", "BOARD C1 -> 30"}, 10)) {
    expected.push_back(line);
  }
  EXPECT_EQ(LogText(scripted.log), LogText(expected));
}

// Without layer 1 the ISAC's status is read but nothing is served, and an
// ISAC-only interrupt is not claimed.
TEST_F(BoardIsrTest, FamilyAWithoutLayer1ReadsTheIsacStatusAndServesNothing) {
  AdapterRecord& r = Record(HW_KIND_PAIR_PORTS);
  r.Layer1 = nullptr;
  EnableBoardIsr(&r);
  // The second value ends the loop after one pass; the log then shows ISTA read but no EXIR read.
  scripted.Answer("BOARD C1", {0x30, 0x00});
  scripted.Answer("ISAC 20", {0x04});
  EXPECT_EQ(IsrBoardFamilyA(&r), 0);
  EXPECT_EQ(LogText(scripted.log), LogText({"BOARD C1 -> 30", "ISAC 20 -> 04", "BOARD C1 -> 00"}));
}

// The ISAC's events: which calls each status makes, for family A (EXIR
// always read, a transmit start only while activated) and family B (EXIR
// only with EXI).
struct IsacEventCase {
  const char* name;
  bool familyA;
  UCHAR ista;
  // Scripted for the EXIR register even in rows where the code must not read it.
  UCHAR exir;
  // 6 is the activated state in these rows and 3 one that is not.
  USHORT state;
  USHORT transmitBusy;
  // Starts with the EXIR read where there is one, because the test calls the service directly with
  // ISTA.
  std::vector<std::string> calls;  // the log after the ISTA value is handed in
};
// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const IsacEventCase& row, std::ostream* out) { *out << row.name; }

// Bits add up within a row: ISTA 0xD4 is RME 0x80, RPF 0x40, XPR 0x10 and CISQ 0x04, and EXIR 0xD0
// is XMR 0x80, XDU 0x40 and RFO 0x10. The last row fixes the order of all calls when everything
// arrives at once.
const IsacEventCase kIsacEventCases[] = {
    {"AXprActivated", true, 0x10, 0x00, 6, 0, {"ISAC 24 -> 00", "IsacTransmitFrame"}},
    {"AXprNotActivated", true, 0x10, 0x00, 3, 0, {"ISAC 24 -> 00"}},
    {"AXprBusy", true, 0x10, 0x00, 6, 1, {"ISAC 24 -> 00"}},
    {"BXprNotActivated", false, 0x10, 0x00, 3, 0, {"IsacTransmitFrame"}},
    {"BXprBusy", false, 0x10, 0x00, 6, 1, {}},
    {"ARmeThenRpf", true, 0xC0, 0x00, 6, 0, {"ISAC 24 -> 00", "IsacReceiveFrame 1", "IsacReceiveFrame 0"}},
    {"BRpf", false, 0x40, 0x00, 6, 0, {"IsacReceiveFrame 0"}},
    {"AXmr", true, 0x00, 0x80, 6, 0, {"ISAC 24 -> 80", "IsacTransmitRestart"}},
    {"BXmrWithExi", false, 0x01, 0x80, 6, 0, {"ISAC 24 -> 80", "IsacTransmitRestart"}},
    {"BExirUnreadWithoutExi", false, 0x04, 0x80, 6, 0, {"L1ReadCI"}},
    {"ACisq", true, 0x04, 0x00, 6, 0, {"ISAC 24 -> 00", "L1ReadCI"}},
    {"ARfoReleasesTheFifoTwice", true, 0x00, 0x10, 6, 0, {"ISAC 24 -> 10", "ISAC 21 <- 80", "ISAC 21 <- 80"}},
    {"BXduResetsAndRestarts", false, 0x01, 0x40, 6, 0, {"ISAC 24 -> 40", "IsacCommand 01", "IsacTransmitRestart"}},
    // TIN or PCE beside FIFO events: the FIFO work is still done.
    {"ATinWithRme", true, 0x88, 0x00, 6, 0, {"ISAC 24 -> 00", "IsacReceiveFrame 1"}},
    {"APceWithXprAndXmr", true, 0x10, 0xA0, 6, 0, {"ISAC 24 -> A0", "IsacTransmitFrame", "IsacTransmitRestart"}},
    {"BTinWithRpf", false, 0x48, 0x00, 6, 0, {"IsacReceiveFrame 0"}},
    {"BPceWithRme", false, 0x81, 0x20, 6, 0, {"ISAC 24 -> 20", "IsacReceiveFrame 1"}},
    {"AEverything", true, 0xD4, 0xD0, 6, 0,
     {"ISAC 24 -> D0", "IsacTransmitFrame", "IsacReceiveFrame 1", "IsacReceiveFrame 0", "IsacTransmitRestart",
      "L1ReadCI", "ISAC 21 <- 80", "ISAC 21 <- 80", "IsacCommand 01", "IsacTransmitRestart"}},
};

// Takes the fixture from the board tests and adds the row as its parameter.
class IsacEventTest : public BoardIsrTest, public ::testing::WithParamInterface<IsacEventCase> {};

TEST_P(IsacEventTest, HandsEachEventToLayer1) {
  const IsacEventCase& c = GetParam();
  AdapterRecord& r = Record(c.familyA ? HW_KIND_PAIR_PORTS : HW_KIND_INDEX_PORT);
  // The row with ISTA 0x04 and EXIR 0x80 expects no restart: without EXI, family B never sees the
  // XMR bit.
  scripted.Answer("ISAC 24", {c.exir});
  scripted.layer1State = c.state;
  scripted.layer1TransmitBusy = c.transmitBusy;
  if (c.familyA) {
    // The result is 1 even in rows where no call is made, since it only tells that layer 1 is set
    // up.
    EXPECT_EQ(IsacInterruptA(&r, c.ista), 1u);
  } else {
    IsacInterruptB(&r, c.ista);
  }
  EXPECT_EQ(LogText(scripted.log), LogText(c.calls));
}

// RowName supplies the test names for the rows.
INSTANTIATE_TEST_SUITE_P(Events, IsacEventTest, ::testing::ValuesIn(kIsacEventCases),
                         testsupport::RowName());

TEST_F(BoardIsrTest, IsacInterruptAWithoutLayer1ReadsNothing) {
  AdapterRecord& r = Record(HW_KIND_PAIR_PORTS);
  r.Layer1 = nullptr;
  // 0xFF sets every event bit, so a missing null check would show up as log lines.
  EXPECT_EQ(IsacInterruptA(&r, 0xFF), 0u);
  EXPECT_TRUE(scripted.log.empty()) << LogText(scripted.log);
}

// A seam whose layer is not in the driver yet drops its event.
TEST_F(BoardIsrTest, IsacEventsWithoutTheirLayerAreDropped) {
  AdapterRecord& r = Record(HW_KIND_PAIR_PORTS);
  // Undoes what SetUp installed, leaving every seam null.
  lineEventSeams = {};
  scripted.Answer("ISAC 24", {0xD0});
  EXPECT_EQ(IsacInterruptA(&r, 0xD4), 1u);
  // The two FIFO releases remain because they are written through the access table. The result
  // stays 1 although the other events were dropped.
  EXPECT_EQ(LogText(scripted.log), LogText({"ISAC 24 -> D0", "ISAC 21 <- 80", "ISAC 21 <- 80"}));
}

TEST_F(BoardIsrTest, FamilyBServesTheHscxThenTheIsacUntilBothAreQuiet) {
  AdapterRecord& r = Record(HW_KIND_INDEX_PORT);
  // One event and then silence on each chip, so a single pass serves both.
  scripted.Answer("ISAC 20", {0x04, 0x00});
  scripted.Answer("HSCX 60", {0x10, 0x00});
  EXPECT_EQ(IsrBoardFamilyB(&r), 1);
  // The ISAC is read first but the HSCX is served first. No EXIR read appears because ISTA 0x04
  // has no EXI bit.
  EXPECT_EQ(LogText(scripted.log), LogText({"ISAC 20 -> 04", "HSCX 60 -> 10", "HscxInterrupt 10", "L1ReadCI",
                                            "ISAC 20 -> 00", "HSCX 60 -> 00"}));
}

TEST_F(BoardIsrTest, FamilyBWithQuietChipsReadsThemTwiceAndDoesNotClaim) {
  AdapterRecord& r = Record(HW_KIND_INDEX_PORT_BASE3);
  EXPECT_EQ(IsrBoardFamilyB(&r), 0);
  // The first pair is read by the service and the second by the loop, which checks for quiet only
  // at the end of a pass.
  EXPECT_EQ(LogText(scripted.log), LogText({"ISAC 20 -> 00", "HSCX 60 -> 00", "ISAC 20 -> 00", "HSCX 60 -> 00"}));
}

TEST_F(BoardIsrTest, FamilyBStopsAfterTenPasses) {
  AdapterRecord& r = Record(HW_KIND_PNP_ISA);
  // The HSCX has no script and reads 0, so the ISAC alone keeps the loop going.
  scripted.Answer("ISAC 20", {0x04});
  EXPECT_EQ(IsrBoardFamilyB(&r), 1);
  // Two reads before the loop and three lines in each of ten passes make 32 lines.
  std::vector<std::string> expected = {"ISAC 20 -> 04", "HSCX 60 -> 00"};
  for (const std::string& line : Repeat({"L1ReadCI", "ISAC 20 -> 04", "HSCX 60 -> 00"}, 10)) expected.push_back(line);
  EXPECT_EQ(LogText(scripted.log), LogText(expected));
}

// A pulled offset-port card reads 0xFF: not its interrupt, the ISAC is not
// served. The index-port boards have no such rule.
TEST_F(BoardIsrTest, FamilyBOnTheOffsetPortCardTakesHscxTinAsNotItsInterrupt) {
  AdapterRecord& r = Record(HW_KIND_OFFSET_PORTS);
  // The ISAC is given events too, so a service that went on would leave calls in the log.
  scripted.Answer("ISAC 20", {0xFF});
  scripted.Answer("HSCX 60", {0xFF});
  EXPECT_EQ(IsrBoardFamilyB(&r), 0);
  EXPECT_EQ(LogText(scripted.log), LogText({"ISAC 20 -> FF", "HSCX 60 -> FF"}));

  scripted.log.clear();
  // This is the same record object as above, now filled in again for another kind.
  AdapterRecord& indexPort = Record(HW_KIND_INDEX_PORT);
  scripted.Answer("ISAC 20", {0x00});
  // 0x08 is the TIN bit alone. On this kind it is passed to the HSCX seam like other status and is
  // claimed.
  scripted.Answer("HSCX 60", {0x08, 0x00});
  EXPECT_EQ(IsrBoardFamilyB(&indexPort), 1);
  EXPECT_EQ(LogText(scripted.log), LogText({"ISAC 20 -> 00", "HSCX 60 -> 08", "HscxInterrupt 08", "ISAC 20 -> 00",
                                            "HSCX 60 -> 00"}));
}

TEST_F(BoardIsrTest, FamilyBAndPcCardWithoutLayer1DoNotClaimOrTouchTheBoard) {
  for (USHORT kind : {HW_KIND_INDEX_PORT, HW_KIND_PC_CARD}) {
    AdapterRecord& r = Record(kind);
    r.Layer1 = nullptr;
    // With the request bit set, only the missing layer 1 can stop the PC Card service before it
    // reads a port.
    cardConfig[2] = 0x02;
    EXPECT_EQ(kind == HW_KIND_PC_CARD ? IsrPcCard(&r) : IsrBoardFamilyB(&r), 0) << "kind " << kind;
    EXPECT_TRUE(scripted.log.empty()) << LogText(scripted.log);
    EXPECT_EQ(cardConfig[2], 0x02);
    Unplug();
  }
}

TEST_F(BoardIsrTest, PcCardWithoutInterruptRequestLeavesItsRegisterUnchanged) {
  AdapterRecord& r = Record(HW_KIND_PC_CARD);
  // 0x41 has other bits set but not the request bit 0x02.
  cardConfig[2] = 0x41;
  // A pending ISAC event that must go unread, since the card did not ask for service.
  scripted.Answer("ISAC 20", {0x04});
  EXPECT_EQ(IsrPcCard(&r), 0);
  EXPECT_TRUE(scripted.log.empty()) << LogText(scripted.log);
  EXPECT_EQ(cardConfig[2], 0x41);
}

TEST_F(BoardIsrTest, PcCardServesItsChipsAndAcknowledgesTheRequest) {
  AdapterRecord& r = Record(HW_KIND_PC_CARD);
  // The request bit beside 0x41, to show that the final write keeps the other bits.
  cardConfig[2] = 0x43;
  // 0x04 reports the chips and no card event, so ports 341 and 347 must not be read.
  scripted.Answer("port 340", {0x04});
  scripted.Answer("ISAC 20", {0x80, 0x00});
  EXPECT_EQ(IsrPcCard(&r), 1);
  EXPECT_EQ(LogText(scripted.log), LogText({"port 340 -> 04", "ISAC 20 -> 80", "HSCX 60 -> 00", "IsacReceiveFrame 1",
                                            "ISAC 20 -> 00", "HSCX 60 -> 00"}));
  EXPECT_EQ(cardConfig[2], 0x41) << "the request bit alone is cleared";
}

TEST_F(BoardIsrTest, PcCardWithHscxTinReturnsAtOnceWithoutAcknowledging) {
  AdapterRecord& r = Record(HW_KIND_PC_CARD);
  cardConfig[2] = 0x02;
  // Chips and both event bits together. The expected log stops at the HSCX read, so the events are
  // skipped as well as the acknowledgement.
  scripted.Answer("port 340", {0x07});
  scripted.Answer("ISAC 20", {0x04});
  scripted.Answer("HSCX 60", {0xFF});
  EXPECT_EQ(IsrPcCard(&r), 0);
  EXPECT_EQ(LogText(scripted.log), LogText({"port 340 -> 07", "ISAC 20 -> 04", "HSCX 60 -> FF"}));
  EXPECT_EQ(cardConfig[2], 0x02);
}

// Card events: bit 0x01 also reads the card status; the events are
// acknowledged by reading the power port.
TEST_F(BoardIsrTest, PcCardAcknowledgesCardEvents) {
  // The last row requests service but names no source: nothing else is read, yet the request is
  // still cleared.
  const struct {
    UCHAR status;
    std::vector<std::string> log;
  } rows[] = {{0x01, {"port 340 -> 01", "port 347 -> 00", "port 341 -> 00"}},
              {0x02, {"port 340 -> 02", "port 341 -> 00"}},
              {0x00, {"port 340 -> 00"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(Format("status %02X", row.status));
    scripted.log.clear();
    AdapterRecord& r = Record(HW_KIND_PC_CARD);
    // Set anew for each row because the service clears it.
    cardConfig[2] = 0x02;
    scripted.Answer("port 340", {row.status});
    // Acknowledging card events alone does not claim the interrupt.
    EXPECT_EQ(IsrPcCard(&r), 0);
    EXPECT_EQ(LogText(scripted.log), LogText(row.log));
    EXPECT_EQ(cardConfig[2], 0x00);
    Unplug();
  }
}

TEST_F(BoardIsrTest, PresencePollSwitchesTheChipsOnOnceForEitherReadyValue) {
  for (UCHAR ready : {UCHAR{0x20}, UCHAR{0x63}}) {
    SCOPED_TRACE(Format("ready %02X", ready));
    scripted.log.clear();
    AdapterRecord& r = Record(HW_KIND_PC_CARD);
    scripted.Answer("port 347", {ready});
    PcCardPresencePoll(1, reinterpret_cast<ULONG_PTR>(&r));
    // The second poll finds ChipsActive set and must do nothing beyond reading the status.
    PcCardPresencePoll(1, reinterpret_cast<ULONG_PTR>(&r));
    const std::string in = Format("port 347 -> %02X", ready);
    // Power goes on before chip setup, so the setup finds the chips switched on.
    EXPECT_EQ(LogText(scripted.log), LogText({in, "port 341 <- 01", "L1ChipSetup", in}));
    EXPECT_EQ(r.ChipsActive, 1u);
    // Arrival is handled by the setup call; only a loss posts a message.
    EXPECT_FALSE(StackPending());
    Unplug();
  }
}

TEST_F(BoardIsrTest, PresencePollOnCardLossQuietsTheChipAndTellsLayer1Once) {
  AdapterRecord& r = Record(HW_KIND_PC_CARD);
  // Stands for an earlier arrival, without which the poll would ignore the missing card.
  r.ChipsActive = 1;
  scripted.Answer("port 347", {0xFF});
  PcCardPresencePoll(1, reinterpret_cast<ULONG_PTR>(&r));
  PcCardPresencePoll(1, reinterpret_cast<ULONG_PTR>(&r));
  // The power port is written before the quiet call, and the second poll adds only its status
  // read.
  EXPECT_EQ(LogText(scripted.log), LogText({"port 347 -> FF", "port 341 <- 00", "L1ChipQuiet", "port 347 -> FF"}));
  EXPECT_EQ(r.ChipsActive, 0u);
  const StackMessage* message = StackRingHead();
  ASSERT_NE(message, nullptr) << "layer 1 was not told";
  EXPECT_EQ(message->instanceId, LAYER1_ID);
  // The primitive is the chip event; the parameter below tells that the card is gone.
  EXPECT_EQ(message->primitive, 0x6000);
  EXPECT_EQ(message->parameter, 0x303);
  // Removes the first message, so that a second one from the repeated poll would be seen as
  // pending.
  StackRingAdvance();
  EXPECT_FALSE(StackPending()) << "told twice";
}

TEST_F(BoardIsrTest, PresencePollWithoutLayer1StillSwitchesTheCard) {
  AdapterRecord& r = Record(HW_KIND_PC_CARD);
  r.Layer1 = nullptr;
  // Ready on the first poll and 0x00 on the second, which is neither ready value and so counts as
  // a loss.
  scripted.Answer("port 347", {0x63, 0x00});
  PcCardPresencePoll(1, reinterpret_cast<ULONG_PTR>(&r));
  EXPECT_EQ(r.ChipsActive, 1u);
  PcCardPresencePoll(1, reinterpret_cast<ULONG_PTR>(&r));
  EXPECT_EQ(r.ChipsActive, 0u);
  // Chip setup is missing because it needs layer 1, while the quiet call takes the record and is
  // made regardless.
  EXPECT_EQ(LogText(scripted.log), LogText({"port 347 -> 63", "port 341 <- 01", "port 347 -> 00", "port 341 <- 00",
                                            "L1ChipQuiet"}));
  // With no layer 1 there is no instance to address, so the loss is not posted.
  EXPECT_FALSE(StackPending());
}

}  // namespace
}  // namespace hwtest

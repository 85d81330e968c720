// Chip probe and board-register set-up of the boards with control
// registers, and the bridge's interrupt routines: against the simulated PCI
// board and address/data pair card, and as traces of the accesses made,
// decoded back into local-bus cycles where they run through the bridge.
#include "board_chip_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind_hardware_access.h"
#include "boards/board_set.h"
#include "hw_test_support.h"
#include "nt/hal.h"
#include "pci_bridge.h"
#include "simulated_board_support.h"

namespace hwtest {
namespace {

constexpr ULONG WINDOW_SIZE = 0x1000;
constexpr USHORT PAIR_BASE = 0x320;
constexpr USHORT OFFSET_BASE = 0x300;

// The bridge window mapped and stored, whatever sits behind it.
class BridgeWindow {
 public:
  // The base is handed over without a record, so the bridge routines use this window whichever
  // record they are called for. Only one window can be in use at a time.
  BridgeWindow() {
    PHYSICAL_ADDRESS physical{};
    physical.QuadPart = PCI_WINDOW;
    window_ = MmMapIoSpace(physical, WINDOW_SIZE, MmNonCached);
    EXPECT_NE(window_, nullptr);
    PciBridgeSetBase(window_);
  }
  // The base is cleared before the unmapping, so the bridge routines never hold a pointer to a
  // range that is gone.
  ~BridgeWindow() {
    PciBridgeSetBase(nullptr);
    if (window_ != nullptr) MmUnmapIoSpace(window_, WINDOW_SIZE);
  }
  // A copy would unmap the same window a second time in its destructor.
  BridgeWindow(const BridgeWindow&) = delete;
  BridgeWindow& operator=(const BridgeWindow&) = delete;

 private:
  PVOID window_ = nullptr;
};

// Runs the real access routines against simulated boards. A test adds its board, binds a record to
// the matching ports and calls the code under test.
class SimulatedBoardsTest : public HwFixture {
 protected:
  // Window and boards are released here, window first, because members would otherwise be
  // destroyed only after HwFixture::TearDown has run.
  void TearDown() override {
    window_.reset();
    boards_.reset();
    HwFixture::TearDown();
  }

  // The pair card is placed at PAIR_BASE and the other kinds at OFFSET_BASE; the bridge board is
  // reached through PCI_WINDOW. With modeRegisterAnswers false the chips still answer, but the
  // probe finds no identification bit.
  sim::Board& AddBoard(sim::HardwareKind kind, bool modeRegisterAnswers = true) {
    sim::BoardConfig config;
    config.kind = kind;
    config.ioBase = kind == sim::HardwareKind::AddressDataPair ? PAIR_BASE : OFFSET_BASE;
    config.irq = 11;
    config.pciWindow = PCI_WINDOW;
    config.pciSlot = 4;
    config.modeRegisterAnswers = modeRegisterAnswers;
    return boards_->Add(config);
  }

  // EXPECT and not ASSERT, since GoogleTest's fatal assertions need a function that returns void.
  AdapterRecord Bound(USHORT kind, USHORT isacPort, USHORT hscxPort) {
    AdapterRecord record = RecordFor(kind, isacPort, hscxPort);
    EXPECT_EQ(BindHardwareAccess(&record), 1u);
    return record;
  }

  // No earlier window may be left when this is called. The assignment builds the new window first
  // and then destroys the old one, whose destructor would set the bridge base back to null.
  AdapterRecord PciRecord() {
    window_ = std::make_unique<BridgeWindow>();
    return Bound(HW_KIND_PCI_BRIDGE, 0x80, 0);
  }

  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  // Declared after clock and host, which it is built from, so it is also destroyed before them.
  std::unique_ptr<sim::BoardSet> boards_ = std::make_unique<sim::BoardSet>(clock, host);
  std::unique_ptr<BridgeWindow> window_;
};

TEST_F(SimulatedBoardsTest, PciProbeAsksTheModeRegisterForTheBoardsIdentificationBit) {
  const struct {
    bool answers;
    ULONG expected;
  } cases[] = {{true, PCI_PROBE_PRESENT}, {false, PCI_PROBE_NO_MODE_REGISTER}};
  for (const auto& c : cases) {
    // A fresh set for each row, so the board of the previous row does not answer in its place.
    boards_ = std::make_unique<sim::BoardSet>(clock, host);
    AddBoard(sim::HardwareKind::PciBridge, c.answers);
    AdapterRecord record = PciRecord();
    EXPECT_EQ(PciBoardProbe(&record), c.expected) << "mode register answers: " << c.answers;
    // Needed before the next PciRecord call, which must not replace a live window.
    window_.reset();
  }
}

TEST_F(SimulatedBoardsTest, PciProbeFindsNoChipsInAnEmptyWindow) {
  AdapterRecord record = PciRecord();
  EXPECT_EQ(PciBoardProbe(&record), PCI_PROBE_ABSENT);
  // An absent result alone would also come from a probe that never touched the bus; the unclaimed
  // accesses prove that it read the window.
  EXPECT_GT(ntctl::Bus::Machine().UnclaimedMemoryAccesses(), 0u) << "the probe did not reach the window";
}

TEST_F(SimulatedBoardsTest, PairCardProbeNeedsTheChipsOnly) {
  sim::Board& card = AddBoard(sim::HardwareKind::AddressDataPair);
  AdapterRecord record = Bound(HW_KIND_PAIR_PORTS, PAIR_BASE, PAIR_BASE);
  EXPECT_EQ(PciBoardProbe(&record), PCI_PROBE_PRESENT);
  card.PullOut();
  EXPECT_EQ(PciBoardProbe(&record), PCI_PROBE_ABSENT) << "a pulled card reads all ones";
}

TEST_F(SimulatedBoardsTest, ProbeOfAnotherKindIsAbsentEvenWithChips) {
  AddBoard(sim::HardwareKind::OffsetPorts);
  AdapterRecord record = Bound(HW_KIND_OFFSET_PORTS, OFFSET_BASE, OFFSET_BASE);
  // Shows that the absent result below comes from the kind and not from silent chips.
  EXPECT_EQ(record.HwAccess.SyncHscxRead(record.HscxPort, 0x21, &record), 0x48) << "the chips do answer";
  EXPECT_EQ(PciBoardProbe(&record), PCI_PROBE_ABSENT);
}

TEST_F(SimulatedBoardsTest, PairCardAnswersTheChipIdProbeUnlessPulled) {
  sim::Board& card = AddBoard(sim::HardwareKind::AddressDataPair);
  AdapterRecord record = Bound(HW_KIND_PAIR_PORTS, PAIR_BASE, PAIR_BASE);
  EXPECT_EQ(BoardProbeChipId(&record), 1u);
  card.PullOut();
  // All ones from the pulled card differ from the 0xFC that the probe expects after its reset.
  EXPECT_EQ(BoardProbeChipId(&record), 0u);
}

// The GPIO data words of a bridge trace as local-bus cycles: "W C1=FF" for
// a write strobe, "R C1" for a read strobe, and the reset line's edges.
std::vector<std::string> LocalCycles(const std::vector<Access>& trace) {
  // The four lines are active low: a clear bit means that the cycle, the strobe or the reset is
  // on.
  constexpr ULONG CYCLE = 0x40000, WRITE = 0x20000, READ = 0x10000, RESET = 0x80;
  std::vector<std::string> cycles;
  bool held = false;
  for (const Access& a : trace) {
    if (a.op != 'W' || a.address != BRIDGE_GPIO_DATA) continue;
    // Only a change of the reset line is recorded; words that leave it as it was add no entry.
    if (((a.value & RESET) == 0) != held) {
      held = !held;
      cycles.push_back(held ? "reset held" : "reset released");
    }
    if (a.value & CYCLE) continue;
    char text[16];
    // The address is split over the word: bits 19 to 23 hold its low five bits, bits 0 to 2 its
    // high three. For 0xC1 these are 1 and 6, and 1 | (6 << 5) gives 0xC1 again.
    const unsigned address = ((a.value >> 19) & 0x1F) | ((a.value & 7) << 5);
    if ((a.value & WRITE) == 0) {
      std::snprintf(text, sizeof text, "W %02X=%02X", address, (a.value >> 8) & 0xFF);
    } else if ((a.value & READ) == 0) {
      std::snprintf(text, sizeof text, "R %02X", address);
    } else {
      // A cycle with neither strobe on is kept as a raw word, so it makes the comparison fail
      // instead of passing unnoticed.
      std::snprintf(text, sizeof text, "? %08X", a.value);
    }
    cycles.push_back(text);
  }
  return cycles;
}

// One string with a line per cycle, so that a failed comparison is reported as a line-by-line
// difference.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> Repeat(const std::string& line, int count) { return std::vector<std::string>(count, line); }

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Puts a recording device behind the bridge window in place of a board. It notes each access with
// its time and answers reads with memoryValue, so tests can compare exact sequences.
class RecordedBridgeTest : public HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    ntctl::Bus::Machine().ClaimMemory(device, PCI_WINDOW, WINDOW_SIZE);
    window = std::make_unique<BridgeWindow>();
    record = RecordFor(HW_KIND_PCI_BRIDGE, 0x80, 0);
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
  }
  // The window is unmapped while the fixture's machine is still set up.
  void TearDown() override {
    window.reset();
    HwFixture::TearDown();
  }

  RecordingDevice device{PCI_WINDOW};
  std::unique_ptr<BridgeWindow> window;
  AdapterRecord record{};
};

TEST_F(RecordedBridgeTest, InitChipsResetsMasksAndSetsUpTheBoardRegistersInOrder) {
  // BoardInitChips itself tests none of the values it reads, so a fixed answer is enough to take
  // it through all its steps.
  device.memoryValue = 0xFFFFFFFF;
  EXPECT_EQ(BoardInitChips(&record), 1u);
  // Each settle run appears as five reads of 0xFF. The order matters: mask before configuration,
  // status read before the mask is opened, and the last three registers after that.
  const std::vector<std::string> expected = Join({{"reset held", "reset released", "W C1=FF"},
                                                  Repeat("R FF", 5),
                                                  {"W C0=00", "R C1", "W C1=C0"},
                                                  Repeat("R FF", 5),
                                                  {"W CA=10", "W C3=80", "W C4=7C"}});
  EXPECT_EQ(Lines(LocalCycles(device.trace)), Lines(expected));
}

TEST_F(RecordedBridgeTest, InitChipsHoldsTheBoardInResetFor100Ms) {
  device.memoryValue = 0xFFFFFFFF;
  BoardInitChips(&record);
  // -1 stands for not seen yet. The loop keeps the first word with the reset line low and the
  // first later word with it high, so later bridge traffic cannot move either time.
  std::int64_t heldAt = -1, releasedAt = -1;
  for (std::size_t i = 0; i < device.trace.size(); ++i) {
    const Access& a = device.trace[i];
    if (a.op != 'W' || a.address != BRIDGE_GPIO_DATA) continue;
    if ((a.value & 0x80) == 0 && heldAt < 0) heldAt = device.times[i];
    if ((a.value & 0x80) != 0 && heldAt >= 0 && releasedAt < 0) releasedAt = device.times[i];
  }
  ASSERT_GE(heldAt, 0) << "the reset line was never pulled";
  // Times come from the simulated clock, so the pulse can be compared exactly and without a
  // tolerance.
  EXPECT_EQ(releasedAt - heldAt, 100 * ntctl::kClockMillisecond);
}

// One bridge routine, the value its register reads return, and the full list of accesses it may
// make.
struct BridgeRoutine {
  const char* name;
  void (*routine)();
  ULONG registerValue;  // what the window reads
  std::vector<Access> expected;
};

TEST_F(RecordedBridgeTest, InterruptRoutinesTouchOnlyTheirRegisters) {
  // The start values show that only bit 0x200 changes: disabling turns 0xFFFFFFFF into 0xFFFFFDFF,
  // and enabling turns 0x00000001 into 0x00000201. Clear, and the acknowledge, must write without
  // reading first.
  const BridgeRoutine routines[] = {
      {"Clear", PciBridgeClear, 0, {{'W', 0x10C, 0}, {'W', 0x11C, 0}}},
      {"DisableIrq", PciBridgeDisableIrq, 0xFFFFFFFF, {{'R', 0x104, 0xFFFFFFFF}, {'W', 0x104, 0xFFFFFDFF}}},
      {"EnableIrq", PciBridgeEnableIrq, 0x00000001, {{'R', 0x104, 0x00000001}, {'W', 0x104, 0x00000201}}},
      {"Stop", PciBridgeStop, 0xFFFFFFFF, {{'W', 0x07C, 0}, {'R', 0x104, 0xFFFFFFFF}, {'W', 0x104, 0xFFFFFDFF}}},
      {"AckIrq", PciBridgeAckIrq, 0xFFFFFFFF, {{'W', 0x100, 0x200}}},
  };
  for (const BridgeRoutine& r : routines) {
    // Drops the accesses of the previous routine, so each trace starts empty.
    device.Clear();
    device.memoryValue = r.registerValue;
    r.routine();
    EXPECT_EQ(Text(device.trace), Text(r.expected)) << r.name;
  }
}

// The board's interrupt through the bridge: the GPIO interrupt reaches the
// host line only while unmasked, and an acknowledge clears it only once the
// chip's cause is gone.
TEST_F(SimulatedBoardsTest, BridgeMaskAndAcknowledgeGovernTheBoardsLine) {
  sim::Board& board = AddBoard(sim::HardwareKind::PciBridge);
  AdapterRecord record = PciRecord();
  // The bridge is cleared and masked before the chips are set up, because BoardInitChips opens the
  // board's own interrupt mask. From then on the bridge alone holds the line back.
  PciBridgeClear();
  PciBridgeDisableIrq();
  ASSERT_EQ(BoardInitChips(&record), 1u);
  auto raiseTransmitReady = [&] { record.HwAccess.IsacWrite(record.IsacPort, 0x21, 0x01); };  // XRES
  // Reading the status takes the cause away in the chip, so the test reads it once, between the
  // two acknowledges.
  auto readIsta = [&] { return record.HwAccess.IsacRead(record.IsacPort, 0x20); };

  raiseTransmitReady();
  EXPECT_FALSE(board.LineAsserted()) << "masked in the bridge";
  PciBridgeEnableIrq();
  EXPECT_TRUE(board.LineAsserted()) << "unmasked with the chip's cause pending";
  PciBridgeAckIrq();
  EXPECT_TRUE(board.LineAsserted()) << "acknowledged while the cause is still there";
  // This read is also a step of the test: without it the next acknowledge would leave the line
  // asserted, like the one before.
  EXPECT_EQ(readIsta() & 0x10, 0x10) << "XPR";
  PciBridgeAckIrq();
  EXPECT_FALSE(board.LineAsserted()) << "acknowledged after the cause was read";
  // A new cause must raise the line again, which shows that the acknowledge did not mask it and
  // gives the stop below something to silence.
  raiseTransmitReady();
  EXPECT_TRUE(board.LineAsserted());
  PciBridgeStop();
  EXPECT_FALSE(board.LineAsserted()) << "a stopped bridge keeps its interrupt masked";
}

}  // namespace
}  // namespace hwtest

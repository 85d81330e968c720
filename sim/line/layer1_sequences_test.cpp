// Layer-1 sequences driven from the line side, as a terminal's ISAC shows
// them in CIR0 and as the driver's activation table takes them.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "network/exchange.h"
#include "test_chip_driver.h"
#include "testsupport/row_name.h"

namespace sim::line {
namespace {

using namespace sim::line::testing;

// Apart from Wait, each value maps to one call in Layer1Bench::Run and takes no simulated time of
// its own.
enum class Do { DriverActivate, Ar10, NetworkActivate, Deactivate, LoseFraming, LoseTerminalFraming, Wait };

// One action of a sequence. Steps run in list order, and two steps with no Wait between them
// happen at the same simulated instant.
struct Step {
  Do what;
  SimTime wait = 0;  // for Wait
};

void PrintTo(const struct Sequence& sequence, std::ostream* os);

// Builds the one kind of step that lets time pass, turning milliseconds into the scheduler's unit:
// Wait(10) becomes {Do::Wait, 10 * kMillisecond}.
Step Wait(int ms) { return {Do::Wait, ms * kMillisecond}; }

// The four-bit codes the sequences expect. Codes() names them by value, so a code added here needs
// its name at the same index there.
constexpr UCHAR DR = 0x0, RSY = 0x4, PU = 0x7, AR = 0x8, AI8 = 0xC, AI10 = 0xD;

// One row of the table: how both ends behave, what is done to them, and what the driver must have
// seen and reported by the end.
struct Sequence {
  const char* name;
  LineSettings settings;
  std::vector<Step> steps;
  // The whole list is compared, so an extra or repeated code fails the row. PU can come back
  // later, as in PU, AI8, DR, PU when an active line is deactivated.
  std::vector<UCHAR> codes;  // CIR0 codes the driver read, in order
  // Regaining lost framing reports ON a second time with no OFF between, while an activation that
  // is interrupted and then recovers reports it once.
  std::vector<std::uint16_t> reports;
  // In this table it is 6 where the last report is ON and 0 where the last report is OFF. The
  // timing tests below also meet 1, while T2 runs, and 3, while an activation is unanswered.
  int finalState;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, where
// it would otherwise dump the object's bytes.
void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

// Rows give the two activation sequences and name the rest only when they differ. The last two
// arguments are positional, so a row that changes only the framing loss must still spell out
// D::Announced.
LineSettings With(ActivationSequence te, ActivationSequence net, DeactivationSequence off = DeactivationSequence::Announced,
                  FramingLossEnd loss = FramingLossEnd::Regain) {
  LineSettings settings;
  settings.terminalActivation = te;
  settings.networkActivation = net;
  settings.deactivation = off;
  settings.framingLossEnd = loss;
  return settings;
}

using A = ActivationSequence;
using D = DeactivationSequence;
using L = FramingLossEnd;
constexpr std::uint16_t ON = ACTIVATED, OFF = DEACTIVATED;

// The first code is always PU: the driver's TIM at set-up powers the chip up.
const std::vector<Sequence>& Sequences() {
  // Built on the first call and shared by the parameterized suite and the coverage test, so a new
  // row is checked for its codes and also counts towards the rows of the driver table reached.
  static const std::vector<Sequence> table{
      // Activation by the terminal.
      {"TerminalAnsweredAtOnce", With(A::Direct, A::Full), {{Do::DriverActivate}, Wait(10)}, {PU, AI8}, {ON}, 6},
      {"TerminalThroughResync", With(A::Resync, A::Full), {{Do::DriverActivate}, Wait(10)}, {PU, RSY, AI8}, {ON}, 6},
      {"TerminalThroughResyncAndAr", With(A::Full, A::Full), {{Do::DriverActivate}, Wait(10)},
       {PU, RSY, AR, AI8}, {ON}, 6},
      {"TerminalNotAnsweredUntilT1", With(A::Silent, A::Full), {{Do::DriverActivate}, Wait(8000)}, {PU}, {OFF}, 0},
      {"TerminalAskingPriority10AtOnce", With(A::Direct, A::Full), {{Do::DriverActivate}, {Do::Ar10}, Wait(10)},
       {PU, AI10}, {ON}, 6},
      // The driver re-asserts AR8 on RSY, so the packet link asks again after it.
      {"TerminalAskingPriority10ThroughResync", With(A::Resync, A::Full),
       {{Do::DriverActivate}, Wait(1), {Do::Ar10}, Wait(10)}, {PU, RSY, AI10}, {ON}, 6},
      {"TerminalAskingPriority10ThroughAr", With(A::Full, A::Full),
       {{Do::DriverActivate}, Wait(1), {Do::Ar10}, Wait(10)}, {PU, RSY, AR, AI10}, {ON}, 6},
      {"PacketLinkAr10OnAnIdleDriver", With(A::Direct, A::Full), {{Do::Ar10}, Wait(10)}, {PU, AI10}, {ON}, 6},
      // Activation by the network.
      {"NetworkThroughResyncAndAr", With(A::Direct, A::Full), {{Do::NetworkActivate}, Wait(10)},
       {PU, RSY, AR, AI8}, {ON}, 6},
      {"NetworkThroughResync", With(A::Direct, A::Resync), {{Do::NetworkActivate}, Wait(10)}, {PU, RSY, AI8}, {ON}, 6},
      {"NetworkAtOnce", With(A::Direct, A::Direct), {{Do::NetworkActivate}, Wait(10)}, {PU, AI8}, {ON}, 6},
      // Deactivation by the network: the report goes out when T2 expires.
      {"NetworkDeactivatesWithDrThenDi", With(A::Direct, A::Full),
       {{Do::DriverActivate}, Wait(10), {Do::Deactivate}, Wait(600)}, {PU, AI8, DR, PU}, {ON, OFF}, 0},
      {"NetworkDropsTheSignal", With(A::Direct, A::Full, D::Abrupt),
       {{Do::DriverActivate}, Wait(10), {Do::Deactivate}, Wait(600)}, {PU, AI8, PU}, {ON, OFF}, 0},
      // Framing loss while active.
      {"FramingLostAndRegained", With(A::Direct, A::Full),
       {{Do::DriverActivate}, Wait(10), {Do::LoseFraming}, Wait(200)}, {PU, AI8, RSY, AI8}, {ON, ON}, 6},
      {"FramingLostAndRegainedAtPriority10", With(A::Direct, A::Full),
       {{Do::DriverActivate}, {Do::Ar10}, Wait(10), {Do::LoseFraming}, Wait(200)}, {PU, AI10, RSY, AI10}, {ON, ON}, 6},
      {"FramingLostThenInfo2Again", With(A::Direct, A::Full, D::Announced, L::Resynchronise),
       {{Do::DriverActivate}, Wait(10), {Do::LoseFraming}, Wait(200)}, {PU, AI8, RSY, AR, AI8}, {ON, ON}, 6},
      {"FramingLostThenDrAndDi", With(A::Direct, A::Full, D::Announced, L::Deactivate),
       {{Do::DriverActivate}, Wait(10), {Do::LoseFraming}, Wait(800)}, {PU, AI8, RSY, DR, PU}, {ON, OFF}, 0},
      {"FramingLostThenSignalGone", With(A::Direct, A::Full, D::Abrupt, L::Deactivate),
       {{Do::DriverActivate}, Wait(10), {Do::LoseFraming}, Wait(800)}, {PU, AI8, RSY, PU}, {ON, OFF}, 0},
      {"NetworkLosesTheTerminalsFraming", With(A::Direct, A::Full),
       {{Do::DriverActivate}, Wait(10), {Do::LoseTerminalFraming}, Wait(10)}, {PU, AI8, AR, AI8}, {ON, ON}, 6},
      // Interruptions of a sequence under way.
      {"FramingLostWhileAwaitingInfo4", With(A::Direct, A::Full),
       {{Do::NetworkActivate}, Wait(3), {Do::LoseFraming}, Wait(200)}, {PU, RSY, AR, RSY, AI8}, {ON}, 6},
      {"DeactivatedWhileAwaitingInfo4", With(A::Direct, A::Full),
       {{Do::NetworkActivate}, Wait(3), {Do::Deactivate}, Wait(10)}, {PU, RSY, AR, DR, PU}, {OFF}, 0},
      {"SignalGoneWhileAwaitingInfo4", With(A::Direct, A::Full, D::Abrupt),
       {{Do::NetworkActivate}, Wait(3), {Do::Deactivate}, Wait(600)}, {PU, RSY, AR, PU}, {OFF}, 0},
      {"DeactivatedWhileTheTerminalSynchronises", With(A::Resync, A::Full),
       {{Do::DriverActivate}, Wait(1), {Do::Deactivate}, Wait(10)}, {PU, RSY, DR, PU, RSY, AI8}, {ON}, 6},
      {"NetworkTakesTheLineBackBeforeDi", With(A::Resync, A::Full),
       {{Do::DriverActivate}, Wait(1), {Do::Deactivate}, Wait(1), {Do::NetworkActivate}, Wait(10)},
       {PU, RSY, DR, RSY, AR, AI8}, {ON}, 6},
      {"DeactivatedAgainWithinT2", With(A::Direct, A::Full),
       {{Do::DriverActivate}, Wait(10), {Do::Deactivate}, Wait(1), {Do::NetworkActivate}, Wait(1), {Do::Deactivate},
        Wait(600)},
       {PU, AI8, DR, RSY, DR, PU}, {ON, OFF}, 0},
      {"NetworkSynchronisingThenDeactivating", With(A::Direct, A::Full),
       {{Do::NetworkActivate}, Wait(1), {Do::Deactivate}, Wait(10)}, {PU, RSY, DR, PU}, {OFF}, 0},
      {"NetworkSynchronisingThenSignalGone", With(A::Direct, A::Full, D::Abrupt),
       {{Do::NetworkActivate}, Wait(1), {Do::Deactivate}, Wait(10)}, {PU, RSY, PU}, {OFF}, 0},
  };
  return table;
}

// One terminal with the driver on a line of an exchange, on a manual clock.
class Layer1Bench {
 public:
  // The set-up order is fixed: the line needs the exchange's port, and the driver needs the line.
  // The last millisecond lets events due from set-up run before the first step, so the waits of a
  // sequence count from 1 ms on the clock.
  explicit Layer1Bench(const LineSettings& settings) {
    network::LineConfig config;
    config.name = "A";
    config.numbers = {"111"};
    port_ = &exchange_.AddLine(config);
    line = std::make_unique<S0Line>(clock, *port_, settings);
    driver = std::make_unique<ChipDriver>(clock, *line, 0x1000);
    clock.AdvanceBy(kMillisecond);
  }
  // The driver goes before the line it refers to, and both go before the exchange. Left to member
  // order, exchange_ would be destroyed first, as it is declared after them, and the line would
  // outlive its port.
  ~Layer1Bench() {
    driver.reset();
    line.reset();
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.what) {
        case Do::DriverActivate: driver->Activate(); break;
        // Writes the command straight to the chip and bypasses Activate(), which is how a row can
        // ask for priority 10 while the driver itself is idle.
        case Do::Ar10: driver->isac.Write(ChipDriver::CIX0, 0x27); break;
        case Do::NetworkActivate: line->ActivateLayer1(); break;
        case Do::Deactivate: line->Deactivate(); break;
        case Do::LoseFraming: line->LoseFraming(); break;
        case Do::LoseTerminalFraming: line->LoseTerminalFraming(); break;
        // Only here do scheduled events run. With {DriverActivate}, {Ar10} the second request is
        // in place before the line answers the first; with Wait(1) between them the
        // resynchronisation has already begun.
        case Do::Wait: clock.AdvanceBy(step.wait); break;
      }
    }
  }

  // Declared first because the exchange, the line and the driver all take a reference to it, so it
  // must be built before them and destroyed after them.
  ManualScheduler clock;
  std::unique_ptr<S0Line> line;
  std::unique_ptr<ChipDriver> driver;

 private:
  network::Exchange exchange_{clock};
  network::LinePort* port_ = nullptr;
};

// Turns codes into text so that a mismatch reads as names: {0x7, 0xC} becomes "PU AI8 ". A code
// with no name here shows as its decimal number, and the mask keeps the index within the sixteen
// entries.
std::string Codes(const std::vector<UCHAR>& codes) {
  static const char* names[16] = {"DR", "1", "2", "3", "RSY", "5", "6", "PU", "AR", "9", "10", "11", "AI8", "AI10",
                                  "14", "DI"};
  std::string out;
  for (UCHAR code : codes) out += std::string(names[code & 0xF]) + " ";
  return out;
}

class Layer1Sequence : public ::testing::TestWithParam<Sequence> {};

// Each row gets a fresh bench, so no state carries over. The three checks are EXPECTs, so a
// failing row shows its codes, reports and final state together.
TEST_P(Layer1Sequence, ShowsItsCodesAndMovesTheDriverTable) {
  const Sequence& sequence = GetParam();
  Layer1Bench bench(sequence.settings);
  bench.Run(sequence.steps);
  EXPECT_EQ(Codes(bench.driver->codes), Codes(sequence.codes)) << "CIR0 codes read by the driver";
  EXPECT_EQ(bench.driver->reports, sequence.reports) << "layer-1 reports to the users";
  EXPECT_EQ(bench.driver->L1State(), sequence.finalState) << "driver layer-1 state at the end";
}

INSTANTIATE_TEST_SUITE_P(Line, Layer1Sequence, ::testing::ValuesIn(Sequences()),
                         testsupport::RowName());

TEST(Layer1Coverage, TheSequencesReachEveryRowOfTheDriverTableThatAnIndicationDrives) {
  // Collects the (state, event) pairs over all sequences, since one sequence passes through only a
  // few rows of the driver table.
  std::set<std::pair<int, std::uint16_t>> visited;
  for (const Sequence& sequence : Sequences()) {
    Layer1Bench bench(sequence.settings);
    bench.Run(sequence.steps);
    visited.insert(bench.driver->L1().Visited().begin(), bench.driver->L1().Visited().end());
  }
  // DI shows only at a chip its host has powered down, which the driver
  // never does; the line's DI reaches a powered chip as PU.
  const std::set<std::uint16_t> lineEvents{EV_DR, EV_RSY, EV_PU, EV_AR, EV_AI8, EV_AI10, EV_DR_T1, EV_DR_NO_T2};
  // Goes from the table to the visits, so a row added to kL1Rows for one of these events fails
  // until some sequence reaches it. Rows for other events are skipped.
  for (const L1Row& row : kL1Rows) {
    if (!lineEvents.contains(row.event)) continue;
    EXPECT_TRUE(visited.contains({row.state, row.event}))
        << "no sequence reaches state " << row.state << " with event 0x" << std::hex << row.event;
  }
}

TEST(Layer1Timing, DeactivationReportWaitsForT2) {
  Layer1Bench bench(With(A::Direct, A::Full));
  // Ten milliseconds after the deactivation the bus is already down, yet the driver sits in state
  // 1 and has reported only ON. The further 500 ms below carry it past T2, and OFF follows.
  bench.Run({{Do::DriverActivate}, Wait(10), {Do::Deactivate}, Wait(10)});
  EXPECT_EQ(bench.driver->reports, (std::vector<std::uint16_t>{ON})) << "0x101 before T2 expired";
  EXPECT_EQ(bench.driver->L1State(), 1);
  EXPECT_EQ(bench.line->State(), BusState::Deactivated);
  bench.Run({Wait(500)});
  EXPECT_EQ(bench.driver->reports, (std::vector<std::uint16_t>{ON, OFF}));
}

TEST(Layer1Timing, UnansweredActivationGivesUpAfterT1Only) {
  Layer1Bench bench(With(A::Silent, A::Full));
  // The two waits bracket T1: 7899 ms after the request the driver is still in state 3 with
  // nothing reported, and at 7901 ms it is back in state 0.
  bench.Run({{Do::DriverActivate}, Wait(7899)});
  EXPECT_EQ(bench.driver->L1State(), 3);
  EXPECT_TRUE(bench.driver->reports.empty());
  bench.Run({Wait(2)});
  EXPECT_EQ(bench.driver->L1State(), 0);
  EXPECT_EQ(bench.line->State(), BusState::Deactivated);
}

TEST(Layer1Frames, FramesMeetingAnInactiveBusAreLost) {
  Layer1Bench bench(With(A::Silent, A::Full));
  // Nothing has activated the line, so the frame is counted as lost. The bus must still be
  // deactivated afterwards: sending a frame does not bring layer 1 up.
  bench.line->TransmitFrame({0x02, 0xFF, 0x03}, ReceiveFault::None);
  bench.Run({Wait(10)});
  EXPECT_EQ(bench.line->FramesLost(), 1u);
  EXPECT_EQ(bench.line->State(), BusState::Deactivated);
}

}  // namespace
}  // namespace sim::line

// The activation machine driven by the line: the C/I sequences a simulated
// S0 line shows at the board's ISAC, through the board's interrupt, into
// the driver's own table; what the users and the trace user are told, and
// when.
#include "l1_state_machine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chips/isac_s.h"
#include "l1_test_support.h"
#include "l1_timers.h"
#include "layer1_line_fixture.h"
#include "testsupport/row_name.h"

namespace l1test {
namespace {

using sim::line::LineSettings;
using A = sim::line::ActivationSequence;
using D = sim::line::DeactivationSequence;
using L = sim::line::FramingLossEnd;

const hwtest::BoardCase& PcCardBoard() { return hwtest::kBoards[5]; }

enum class Do {
  Activate,         // a user's activation request (layer 2's event)
  ActivateQueued,   // the same, left in the stack ring for the next kick
  AskPriority10,    // AR10 written to the chip by hand: layer 1 itself asks for it only at a frame's start
  SendPriority10,   // a user's frame of priority class 2
  NetworkActivate,  // the network brings the line up
  Deactivate,       // the network lets it go
  LoseFraming,      // the terminal loses framing
  LoseTerminalFraming,  // the network loses the terminal's framing
  Wait,
};

struct Step {
  Do what;
  ULONG ms = 0;
};

Step Wait(ULONG ms) { return {Do::Wait, ms}; }

constexpr UCHAR DR = 0x0, RSY = 0x4, PU = 0x7, AR = 0x8, AI8 = 0xC, AI10 = 0xD;

struct Sequence {
  const char* name;
  LineSettings settings;
  std::vector<Step> steps;
  std::vector<UCHAR> codes;  // C/I codes the machine was handed, in order
  std::vector<USHORT> reports;
  USHORT finalState;
};
void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

LineSettings With(A te, A net, D off = D::Announced, L loss = L::Regain) {
  LineSettings settings;
  settings.terminalActivation = te;
  settings.networkActivation = net;
  settings.deactivation = off;
  settings.framingLossEnd = loss;
  return settings;
}

// Each runs once the chip set-up has been taken in (its PU is not listed).
const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> table{
      // Activation by the terminal.
      {"TerminalAnsweredAtOnce", With(A::Direct, A::Full), {{Do::Activate}, Wait(10)}, {AI8}, {ON}, 6},
      {"TerminalThroughResync", With(A::Resync, A::Full), {{Do::Activate}, Wait(10)}, {RSY, AI8}, {ON}, 6},
      {"TerminalThroughResyncAndAr", With(A::Full, A::Full), {{Do::Activate}, Wait(10)}, {RSY, AR, AI8}, {ON}, 6},
      {"TerminalNotAnsweredUntilT1", With(A::Silent, A::Full), {{Do::Activate}, Wait(8000)}, {}, {OFF}, 0},
      // The request still waits in the stack ring when priority 10 is asked.
      {"TerminalAskingPriority10AtOnce", With(A::Direct, A::Full),
       {{Do::ActivateQueued}, {Do::AskPriority10}, Wait(10)}, {AI10}, {ON}, 6},
      // Layer 1 re-asserts AR8 on RSY, so priority 10 is asked again after it.
      {"TerminalAskingPriority10ThroughResync", With(A::Resync, A::Full),
       {{Do::Activate}, Wait(1), {Do::AskPriority10}, Wait(10)}, {RSY, AI10}, {ON}, 6},
      {"TerminalAskingPriority10ThroughAr", With(A::Full, A::Full),
       {{Do::Activate}, Wait(1), {Do::AskPriority10}, Wait(10)}, {RSY, AR, AI10}, {ON}, 6},
      {"Priority10AskedOnAnIdleLine", With(A::Direct, A::Full), {{Do::AskPriority10}, Wait(10)}, {AI10}, {ON}, 6},
      // Activation by the network.
      {"NetworkThroughResyncAndAr", With(A::Direct, A::Full), {{Do::NetworkActivate}, Wait(10)},
       {RSY, AR, AI8}, {ON}, 6},
      {"NetworkThroughResync", With(A::Direct, A::Resync), {{Do::NetworkActivate}, Wait(10)}, {RSY, AI8}, {ON}, 6},
      {"NetworkAtOnce", With(A::Direct, A::Direct), {{Do::NetworkActivate}, Wait(10)}, {AI8}, {ON}, 6},
      // A frame of priority class 2 leaves the line at priority 10 for the
      // next activation by the network.
      {"NetworkActivatesAgainAtPriority10", With(A::Direct, A::Direct),
       {{Do::Activate}, Wait(100), {Do::SendPriority10}, Wait(100), {Do::Deactivate}, Wait(700),
        {Do::NetworkActivate}, Wait(10)},
       {AI8, DR, PU, AI10}, {ON, OFF, ON}, 6},
      // Deactivation by the network: the report goes out when timer 2 expires.
      {"NetworkDeactivatesWithDrThenDi", With(A::Direct, A::Full),
       {{Do::Activate}, Wait(100), {Do::Deactivate}, Wait(600)}, {AI8, DR, PU}, {ON, OFF}, 0},
      {"NetworkDropsTheSignal", With(A::Direct, A::Full, D::Abrupt),
       {{Do::Activate}, Wait(100), {Do::Deactivate}, Wait(600)}, {AI8, PU}, {ON, OFF}, 0},
      // Framing loss while active.
      {"FramingLostAndRegained", With(A::Direct, A::Full),
       {{Do::Activate}, Wait(100), {Do::LoseFraming}, Wait(200)}, {AI8, RSY, AI8}, {ON, ON}, 6},
      {"FramingLostAndRegainedAtPriority10", With(A::Direct, A::Full),
       {{Do::Activate}, Wait(100), {Do::SendPriority10}, Wait(100), {Do::LoseFraming}, Wait(200)},
       {AI8, RSY, AI10}, {ON, ON}, 6},
      {"FramingLostThenInfo2Again", With(A::Direct, A::Full, D::Announced, L::Resynchronise),
       {{Do::Activate}, Wait(100), {Do::LoseFraming}, Wait(200)}, {AI8, RSY, AR, AI8}, {ON, ON}, 6},
      {"FramingLostThenDrAndDi", With(A::Direct, A::Full, D::Announced, L::Deactivate),
       {{Do::Activate}, Wait(100), {Do::LoseFraming}, Wait(800)}, {AI8, RSY, DR, PU}, {ON, OFF}, 0},
      {"FramingLostThenSignalGone", With(A::Direct, A::Full, D::Abrupt, L::Deactivate),
       {{Do::Activate}, Wait(100), {Do::LoseFraming}, Wait(800)}, {AI8, RSY, PU}, {ON, OFF}, 0},
      {"NetworkLosesTheTerminalsFraming", With(A::Direct, A::Full),
       {{Do::Activate}, Wait(100), {Do::LoseTerminalFraming}, Wait(10)}, {AI8, AR, AI8}, {ON, ON}, 6},
      // Interruptions of a sequence under way.
      {"FramingLostWhileAwaitingInfo4", With(A::Direct, A::Full),
       {{Do::NetworkActivate}, Wait(3), {Do::LoseFraming}, Wait(200)}, {RSY, AR, RSY, AI8}, {ON}, 6},
      {"DeactivatedWhileAwaitingInfo4", With(A::Direct, A::Full),
       {{Do::NetworkActivate}, Wait(3), {Do::Deactivate}, Wait(10)}, {RSY, AR, DR, PU}, {OFF}, 0},
      {"SignalGoneWhileAwaitingInfo4", With(A::Direct, A::Full, D::Abrupt),
       {{Do::NetworkActivate}, Wait(3), {Do::Deactivate}, Wait(600)}, {RSY, AR, PU}, {OFF}, 0},
      {"DeactivatedWhileTheTerminalSynchronises", With(A::Resync, A::Full),
       {{Do::Activate}, Wait(1), {Do::Deactivate}, Wait(10)}, {RSY, DR, PU, RSY, AI8}, {ON}, 6},
      {"NetworkTakesTheLineBackBeforeDi", With(A::Resync, A::Full),
       {{Do::Activate}, Wait(1), {Do::Deactivate}, Wait(1), {Do::NetworkActivate}, Wait(10)},
       {RSY, DR, RSY, AR, AI8}, {ON}, 6},
      {"DeactivatedAgainWithinT2", With(A::Direct, A::Full),
       {{Do::Activate}, Wait(100), {Do::Deactivate}, Wait(1), {Do::NetworkActivate}, Wait(1), {Do::Deactivate},
        Wait(600)},
       {AI8, DR, RSY, DR, PU}, {ON, OFF}, 0},
      {"NetworkSynchronisingThenDeactivating", With(A::Direct, A::Full),
       {{Do::NetworkActivate}, Wait(1), {Do::Deactivate}, Wait(10)}, {RSY, DR, PU}, {OFF}, 0},
      {"NetworkSynchronisingThenSignalGone", With(A::Direct, A::Full, D::Abrupt),
       {{Do::NetworkActivate}, Wait(1), {Do::Deactivate}, Wait(10)}, {RSY, PU}, {OFF}, 0},
  };
  return table;
}

void RunSteps(Layer1Line& l1, USHORT link, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.what) {
      case Do::Activate: l1.Activate(); break;
      case Do::ActivateQueued: l1.Queue(L1_EVENT, L1_EVENT_ACTIVATE); break;
      case Do::AskPriority10:
        l1.WithIsac([](sim::IsacS& isac) { isac.Write(ISAC_CIX0, 0x27); });
        break;
      case Do::SendPriority10: l1.Send(link, {0x42, 0xFF, 0x03}, {0x01}, 1); break;
      case Do::NetworkActivate: l1.line().ActivateLayer1(); break;
      case Do::Deactivate: l1.line().Deactivate(); break;
      case Do::LoseFraming: l1.line().LoseFraming(); break;
      case Do::LoseTerminalFraming: l1.line().LoseTerminalFraming(); break;
      case Do::Wait: l1.Run(step.ms); break;
    }
    ntctl::RunUntilIdle();
  }
  // Chip events wait in the stack ring for the next timer pass's kick.
  l1.Run(Layer1Line::SETTLE_MS);
}

std::string Codes(const std::vector<UCHAR>& codes) {
  static const char* names[16] = {"DR", "1", "2", "3", "RSY", "5", "6", "PU", "AR", "9", "10", "11", "AI8", "AI10",
                                  "14", "DI"};
  std::string out;
  for (UCHAR code : codes) out += std::string(names[code & 0xF]) + " ";
  return out;
}

std::vector<USHORT> Reports(USHORT user) {
  std::vector<USHORT> reports;
  for (const Heard& h : TestLayerUsers::Of(user, L1_ACTIVATION_IND)) reports.push_back(static_cast<USHORT>(h.data));
  return reports;
}

// Rows of the driver's table, walked section by section.
std::vector<std::pair<USHORT, USHORT>> TableRows() {
  std::vector<std::pair<USHORT, USHORT>> rows;
  for (const StateTableRow* section = L1ActivationTable(); section->event != 0; section += 1 + section->event) {
    for (USHORT i = 1; i <= section->event; ++i) rows.emplace_back(section->nextState, section[i].event);
  }
  return rows;
}

// The rows a run went through, follow-ups included: a run that ends in
// another state than its row names went on through a follow-up.
std::set<std::pair<USHORT, USHORT>> RowsRun() {
  std::set<std::pair<USHORT, USHORT>> rows;
  for (const MachineLog::Run& run : MachineLog::Runs()) {
    const StateTableRow* row = StateTableFind(L1ActivationTable(), run.before, run.event);
    if (row == nullptr) continue;
    rows.insert({run.before, run.event});
    if (row->nextState == run.after) continue;
    for (USHORT followUp : {L1_EVENT_DR_T1_RUNNING, L1_EVENT_DR_T2_STOPPED, L1_EVENT_NOT_READY}) {
      const StateTableRow* next = StateTableFind(L1ActivationTable(), run.before, followUp);
      if (next != nullptr && next->nextState == run.after) rows.insert({run.before, followUp});
    }
  }
  return rows;
}

class Layer1Sequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(Layer1Sequence, MovesTheDriversTableAndTellsTheUsers) {
  const Sequence& sequence = GetParam();
  Layer1Line l1(IndexPortBoard(), {sequence.settings});
  const USHORT user = l1.AddUser();
  RunSteps(l1, user, sequence.steps);
  EXPECT_EQ(Codes(MachineLog::Codes()), Codes(sequence.codes)) << "C/I codes handed to the machine";
  EXPECT_EQ(Reports(user), sequence.reports) << "activation reports to the user";
  EXPECT_EQ(l1.layer1().state, sequence.finalState) << "layer-1 state at the end";
  EXPECT_EQ(l1.Shutdown(), 0u) << "stack-pool blocks left at unload";
}

INSTANTIATE_TEST_SUITE_P(Line, Layer1Sequence, ::testing::ValuesIn(Sequences()), testsupport::RowName());

TEST(Layer1Coverage, TheSequencesReachEveryRowOfTheTableThatAnIndicationDrives) {
  std::set<std::pair<USHORT, USHORT>> reached;
  for (const Sequence& sequence : Sequences()) {
    Layer1Line l1(IndexPortBoard(), {sequence.settings});
    const USHORT user = l1.AddUser();
    RunSteps(l1, user, sequence.steps);
    const std::set<std::pair<USHORT, USHORT>> rows = RowsRun();
    reached.insert(rows.begin(), rows.end());
  }
  // DI shows only at a chip its host has powered down, which layer 1 never
  // does; the line's DI reaches a powered chip as PU.
  const std::set<USHORT> lineEvents{L1_EVENT_DR,  L1_EVENT_RSY, L1_EVENT_PU,           L1_EVENT_AR,
                                    L1_EVENT_AI8, L1_EVENT_AI10, L1_EVENT_DR_T1_RUNNING, L1_EVENT_DR_T2_STOPPED};
  int rows = 0;
  for (const auto& [state, event] : TableRows()) {
    if (!lineEvents.contains(event)) continue;
    ++rows;
    EXPECT_TRUE(reached.contains({state, event}))
        << "no sequence reaches state " << state << " with event 0x" << std::hex << event;
  }
  EXPECT_EQ(rows, 30) << "rows driven by a line indication";
}

TEST(Layer1Table, HoldsEverySectionAndRowOfTheMachine) {
  const std::vector<std::pair<USHORT, USHORT>> rows = TableRows();
  EXPECT_EQ(rows.size(), 64u);
  std::vector<USHORT> states;
  for (const StateTableRow* section = L1ActivationTable(); section->event != 0; section += 1 + section->event) {
    states.push_back(section->nextState);
  }
  EXPECT_EQ(states, (std::vector<USHORT>{0, 3, 4, 2, 5, 6, 7, 1}));
}

// Whole stories on the line, each told to the users and the trace user.
TEST(Layer1Activation, AUsersRequestActivatesTheLineAndEveryoneHearsIt) {
  Layer1Line l1(IndexPortBoard());
  const USHORT first = l1.AddUser();
  const USHORT second = l1.AddUser();
  const USHORT trace = l1.AddTraceUser();
  l1.Activate();
  l1.Run(Layer1Line::SETTLE_MS);
  for (USHORT user : {first, second}) {
    const std::vector<Heard> heard = TestLayerUsers::Of(user, L1_ACTIVATION_IND);
    ASSERT_EQ(heard.size(), 1u) << "user " << user;
    EXPECT_EQ(heard[0].parameter, l1.layer1Id);
    EXPECT_EQ(heard[0].data, L1_ACTIVATED);
  }
  const std::vector<Heard> traced = TestLayerUsers::Of(trace, L1_TRACE_IND);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].parameter, Layer1Line::CONTROLLER);
  EXPECT_EQ(traced[0].traceKind, L1_TRACE_TEXT);
  EXPECT_EQ(traced[0].traceFlags, 1u);
  EXPECT_EQ(std::string(traced[0].octets.begin(), traced[0].octets.end()), std::string("layer 1 activated", 18));
  EXPECT_EQ(l1.layer1().state, L1_STATE_ACTIVATED);
  EXPECT_TRUE(l1.port().Layer1Active());
  EXPECT_FALSE(L1TimerRunning(&l1.layer1(), L1_TIMER_ACTIVATION));
  EXPECT_EQ(l1.Shutdown(), 0u);
}

TEST(Layer1Activation, ASilentNetworkIsGivenUpAfterTimer1AndTheQueueWithIt) {
  Layer1Line l1(IndexPortBoard(), {With(A::Silent, A::Full)});
  const USHORT user = l1.AddUser();
  const USHORT trace = l1.AddTraceUser();
  l1.Activate();
  l1.Send(user, {0x02, 0xFF, 0x03}, {0x08, 0x01});
  l1.Run(7850);
  EXPECT_EQ(l1.layer1().state, L1_STATE_REQUESTED);
  EXPECT_TRUE(Reports(user).empty());
  ASSERT_NE(l1.layer1().queueHead, nullptr) << "the frame waits for the activation";
  l1.Run(150);
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{OFF}));
  EXPECT_EQ(l1.layer1().state, L1_STATE_DEACTIVATED);
  EXPECT_EQ(l1.layer1().queueHead, nullptr) << "the queue was not flushed";
  const std::vector<Heard> traced = TestLayerUsers::Of(trace, L1_TRACE_IND);
  ASSERT_EQ(traced.size(), 1u) << "a flushed frame is not traced as sent";
  EXPECT_EQ(traced[0].traceFlags, 0u);
  EXPECT_TRUE(l1.watch.received.empty());
  EXPECT_EQ(l1.Shutdown(), 0u);
}

TEST(Layer1Activation, TimerOneExpiresOnlyAfterItsDuration) {
  Layer1Line l1(IndexPortBoard(), {With(A::Silent, A::Full)});
  const USHORT user = l1.AddUser();
  l1.Activate();
  // Seen on the first timer pass after 7,900 ms, at most one 50 ms pass late.
  l1.Run(L1_TIMER_ACTIVATION_MS);
  EXPECT_EQ(l1.layer1().state, L1_STATE_REQUESTED) << "timer 1 expired early";
  l1.Run(60);
  EXPECT_EQ(l1.layer1().state, L1_STATE_DEACTIVATED);
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{OFF}));
}

TEST(Layer1Activation, NetworkDeactivationIsReportedWhenTimer2HasRunOut) {
  Layer1Line l1(IndexPortBoard());
  const USHORT user = l1.AddUser();
  l1.Activate();
  l1.Run(Layer1Line::SETTLE_MS);
  l1.line().Deactivate();
  l1.Run(L1_TIMER_DEACTIVATION_MS - 50);
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON})) << "0x101 before timer 2 ran out";
  EXPECT_EQ(l1.layer1().state, L1_STATE_DEACTIVATING);
  EXPECT_FALSE(l1.port().Layer1Active());
  l1.Run(150);
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON, OFF}));
  EXPECT_EQ(l1.layer1().state, L1_STATE_DEACTIVATED);
}

TEST(Layer1Activation, AFramingLossThatEndsIsNoDeactivation) {
  Layer1Line l1(IndexPortBoard());
  const USHORT user = l1.AddUser();
  l1.Activate();
  l1.Run(Layer1Line::SETTLE_MS);
  l1.line().LoseFraming();
  l1.Run(50);
  EXPECT_EQ(l1.layer1().state, L1_STATE_FRAMING_LOST);
  l1.Activate();
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON, OFF})) << "a request while framing is lost is answered 0x101";
  l1.Run(150);
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON, OFF, ON}));
  EXPECT_EQ(l1.layer1().state, L1_STATE_ACTIVATED);
  l1.Activate();
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON, OFF, ON, ON})) << "a request while active is answered at once";
}

TEST(Layer1Activation, APulledPcCardIsReportedLostAndStaysDown) {
  Layer1Line l1(PcCardBoard());
  const USHORT user = l1.AddUser();
  const USHORT trace = l1.AddTraceUser();
  l1.StartPresencePoll();
  l1.Activate();
  l1.Run(Layer1Line::SETTLE_MS);
  ASSERT_EQ(l1.layer1().state, L1_STATE_ACTIVATED);
  l1.board().PullOut();
  l1.Run(100);
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON, OFF}));
  EXPECT_EQ(l1.layer1().state, L1_STATE_DEACTIVATED);
  EXPECT_EQ(l1.record().ChipsActive, 0u);
  const std::vector<Heard> traced = TestLayerUsers::Of(trace, L1_TRACE_IND);
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(std::string(traced[1].octets.begin(), traced[1].octets.end()), std::string("layer 1 deactivated", 20));
  // Asked again while the card is out: refused at once, no timer.
  l1.Activate();
  EXPECT_EQ(Reports(user), (std::vector<USHORT>{ON, OFF, OFF}));
  EXPECT_EQ(l1.layer1().state, L1_STATE_DEACTIVATED);
  EXPECT_FALSE(L1TimerRunning(&l1.layer1(), L1_TIMER_ACTIVATION));
  EXPECT_EQ(l1.Shutdown(), 0u);
}

}  // namespace
}  // namespace l1test

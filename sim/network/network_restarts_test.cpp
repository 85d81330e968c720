// The network's own RESTART and STATUS ENQUIRY against a frame-level
// terminal: the restart of one B channel or of the interface, repeated
// under T316 while unanswered, and a call whose state the network asks for.
#include "network_restarts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_fixture.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Types = std::vector<std::string>;

// An absent field stays empty instead of failing in stol, which is why a restart of the interface
// reads "7/".
std::string Decimal(const std::string& text) {
  return text.empty() ? text : std::to_string(std::stol(text, nullptr, 0));
}

// Adds to the line fixture a far end at 901 that answers and holds, so that calls stay active
// while restarts and enquiries are tried on them.
class Restarts : public LineFixture {
 protected:
  void SetUp() override {
    LineFixture::SetUp();
    exchange.AddFarEnd("901", {FarEndScript::Kind::AnswerAndHold, 0});
    Ready(t);
  }
  // An active call to the holding far end on the B channel it returns.
  std::uint8_t ActiveCall(std::uint16_t cr) {
    t.SendQ931(UserSetup(cr, "901"));
    Run(1 * kSecond);
    auto channel = ChannelOf(t.Last(MT_CALL_PROCEEDING));
    EXPECT_TRUE(channel);
    // Forgets the messages of the call set-up, so that later checks see only what follows.
    t.heard.clear();
    return channel ? channel->selection : 0;
  }
  // What tshark reads of the network's RESTARTs: restart class and channel per message.
  std::vector<std::string> RestartsOnTheWire() const {
    // Message type 0x46 is RESTART, and direction 2 keeps the frames the network sent.
    std::vector<std::string> out;
    for (const auto& row : file.Fields({"q931.restart_indicator", "q931.channel.selection"},
                                       "q931.message_type == 0x46 && frame.packet_flags_direction == 2"))
      out.push_back(Decimal(row[0]) + "/" + Decimal(row[1]));
    return out;
  }
  Q931Message Acknowledge(const Q931Message& restart) {
    Q931Message acknowledge = MakeMessage(MT_RESTART_ACKNOWLEDGE, 0, true);
    // Repeats the RESTART's own elements, so the answer names the same class and channel and
    // matches the pending entry.
    acknowledge.elements = restart.elements;
    return acknowledge;
  }
};

struct RestartCase {
  const char* name;
  std::uint8_t channel;  // 0: the interface
  std::vector<std::uint8_t> contents;  // of the RESTART, after its message type
  std::vector<bool> callsCleared;     // of the calls on B1 and B2
  std::string onTheWire;             // tshark's restart class and channel selection
};

// In the channel rows, 89 is 0x80 for the last octet, 0x08 for exclusive and channel 1; 8A is the
// same for channel 2. The interface row carries only the restart indicator, 79 01 87.
const RestartCase RESTART_CASES[] = {
    {"channel 1", 1, {0x18, 0x01, 0x89, 0x79, 0x01, 0x80}, {true, false}, "0/1"},
    {"channel 2", 2, {0x18, 0x01, 0x8A, 0x79, 0x01, 0x80}, {false, true}, "0/2"},
    {"the interface", 0, {0x79, 0x01, 0x87}, {true, true}, "7/"},
};

class RestartOf : public Restarts, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartOf, ReleasesItsCallsAndEndsOnTheAcknowledgement) {
  const RestartCase& c = GetParam();
  // Two calls fill both B channels in order, so each row can show which of them its restart clears
  // and which it leaves alone.
  std::uint8_t first = ActiveCall(1), second = ActiveCall(2);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  line.Calls().SendRestart(*t.tei, c.channel);
  Settle();
  const Heard* restart = t.Last(MT_RESTART);
  ASSERT_NE(restart, nullptr) << "no RESTART heard";
  std::vector<std::uint8_t> sent = EncodeQ931(restart->message);
  // Skips four octets: protocol discriminator, call reference length, the one-octet call reference
  // and message type.
  EXPECT_EQ(testsupport::Hex(std::vector<std::uint8_t>(sent.begin() + 4, sent.end())), testsupport::Hex(c.contents));
  EXPECT_EQ(restart->message.crValue, 0) << "the global call reference";
  // Checked before the acknowledgement goes out: the calls are released by the RESTART itself, not
  // by its answer.
  for (std::uint8_t channel = 1; channel <= 2; ++channel)
    EXPECT_EQ(!line.Calls().ChannelBusy(channel), c.callsCleared[channel - 1]) << "B" << int{channel};

  t.SendQ931(Acknowledge(restart->message));
  Settle();
  EXPECT_EQ(line.Calls().Restarts().Pending(), 0u);
  t.heard.clear();
  // Three T316 periods would bring at least one repeat if the timer were still running.
  Run(3 * line.Config().timers.t316);
  EXPECT_EQ(t.Last(MT_RESTART), nullptr) << "an acknowledged RESTART is not repeated";

  // Returns instead of skipping, since the checks above have already tested the behaviour without
  // tshark.
  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  EXPECT_EQ(RestartsOnTheWire(), std::vector<std::string>{c.onTheWire});
}

INSTANTIATE_TEST_SUITE_P(Network, RestartOf, ::testing::ValuesIn(RESTART_CASES), testsupport::RowName{});

TEST_F(Restarts, RepeatsAnUnansweredRestartUnderT316ThenGivesUp) {
  const SimTime t316 = line.Config().timers.t316;
  line.Calls().SendRestart(*t.tei, 0);
  std::vector<SimTime> heardAt;
  // Three rounds hear the RESTART and its repeats, and the fourth passes the last expiry, at which
  // the restart is given up.
  for (int step = 0; step < 4; ++step) {
    Settle();
    if (t.Last(MT_RESTART) != nullptr) heardAt.push_back(scheduler.Now());
    t.heard.clear();
    // Together with the millisecond that Settle takes, each round lasts exactly one T316. The
    // heard list is cleared before this wait, so a repeat that arrives during it is counted in the
    // next round.
    Run(t316 - 1 * kMillisecond);
  }
  ASSERT_EQ(heardAt.size(), 3u) << "the RESTART and its two repeats";
  EXPECT_EQ(heardAt[1] - heardAt[0], t316);
  EXPECT_EQ(heardAt[2] - heardAt[1], t316);
  EXPECT_EQ(line.Calls().Restarts().GivenUp(), 1);
  EXPECT_EQ(line.Calls().Restarts().Pending(), 0u);
  if (testsupport::TsharkAvailable()) {
    EXPECT_EQ(RestartsOnTheWire(), (std::vector<std::string>{"7/", "7/", "7/"}));
  }
}

TEST_F(Restarts, AnAcknowledgementForAnotherChannelLeavesTheRestartRunning) {
  line.Calls().SendRestart(*t.tei, 1);
  Settle();
  // The answer is well formed but names channel 2, so it matches no entry and the restart of
  // channel 1 stays pending.
  t.SendQ931(Acknowledge(RestartMessage(2)));
  Settle();
  EXPECT_EQ(line.Calls().Restarts().Pending(), 1u);
}

// Puts two terminals with links of their own on one line, to show that the interval restart goes
// to each link and not just to one.
TEST(RestartsByConfiguration, RestartTheInterfaceOfEveryLinkAtTheirInterval) {
  LineConfig config = LineA();
  config.restartInterval = 60 * kSecond;
  ManualScheduler scheduler;
  Exchange exchange{scheduler};
  LinePort& line = exchange.AddLine(config);
  TestBus bus{scheduler, line};
  TestTerminal& first = bus.AddTerminal();
  TestTerminal& second = bus.AddTerminal();
  line.Layer1Activated();
  for (TestTerminal* terminal : {&first, &second}) {
    terminal->RequestTei();
    scheduler.AdvanceBy(1 * kMillisecond);
    terminal->Establish();
    scheduler.AdvanceBy(1 * kMillisecond);
  }
  // Bringing up the links took 4 ms, so this stops at 59.004 s, before the interval ends. The next
  // second reaches 60.004 s, past 60 s even when counted from the second link's start at 3 ms.
  scheduler.AdvanceBy(59 * kSecond);
  EXPECT_EQ(first.Last(MT_RESTART), nullptr);
  scheduler.AdvanceBy(1 * kSecond);
  EXPECT_NE(first.Last(MT_RESTART), nullptr);
  EXPECT_NE(second.Last(MT_RESTART), nullptr);
}

// STATUS ENQUIRY ------------------------------------------------------------

struct EnquiryCase {
  const char* name;
  int reportedState;   // in the terminal's STATUS; -1: no answer
  SimTime within;
  Types heardAfter;    // by the terminal, after the STATUS ENQUIRY
  std::uint8_t cause;  // of the RELEASE; 0: none
  bool callRemains;
};

// The call is active, state 10, so a reported 10 agrees and 7 does not, while 0 means the terminal
// no longer knows the call. The silent case runs for 9 s to leave time for the second enquiry and
// the release after it.
const EnquiryCase ENQUIRIES[] = {
    {"a compatible state keeps the call", 10, 3 * kSecond, {}, 0, true},
    {"an incompatible state releases with cause 101", 7, 3 * kSecond, {"RELEASE"}, CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE, false},
    {"a forgotten call is freed at once", 0, 3 * kSecond, {}, 0, false},
    {"no answer is asked again then released with cause 41", -1, 9 * kSecond, {"STATUS ENQUIRY", "RELEASE"},
     CAUSE_TEMPORARY_FAILURE, false},
};

class StatusEnquiry : public Restarts, public ::testing::WithParamInterface<EnquiryCase> {};

TEST_P(StatusEnquiry, ChecksTheAnswersCallState) {
  const EnquiryCase& c = GetParam();
  ActiveCall(1);
  ASSERT_EQ(line.Calls().Calls().size(), 1u);
  line.Calls().Calls().front()->EnquireStatus();
  Settle();
  // Taking the types also empties the list, so heardAfter leaves out this first enquiry.
  EXPECT_EQ(t.TakeTypes(), Types{"STATUS ENQUIRY"});
  if (c.reportedState >= 0) {
    // Call reference 1 with the flag clear belongs to the call the terminal itself set up in
    // ActiveCall.
    Q931Message status = MakeMessage(MT_STATUS, 1, false);
    status.Add(IE_CAUSE, EncodeCause({LOCATION_USER, CAUSE_RESPONSE_TO_STATUS_ENQUIRY, {}}));
    status.Add(IE_CALL_STATE, EncodeCallState(static_cast<std::uint8_t>(c.reportedState)));
    t.SendQ931(status);
  }
  Run(c.within);
  // Read before TakeTypes empties the heard list. Rows that expect no RELEASE compare a missing
  // cause as 0.
  auto cause = CauseOf(t.Last(MT_RELEASE));
  EXPECT_EQ(t.TakeTypes(), c.heardAfter);
  EXPECT_EQ(cause ? int{cause->value} : 0, int{c.cause});
  // A call that is still listed but being released does not count as kept; it must also be in the
  // active state.
  bool active = !line.Calls().Calls().empty() && line.Calls().Calls().front()->State() == CallState::N10_Active;
  EXPECT_EQ(active, c.callRemains);
  if (testsupport::TsharkAvailable()) {
    EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Network, StatusEnquiry, ::testing::ValuesIn(ENQUIRIES), testsupport::RowName{});

}  // namespace
}  // namespace sim::network

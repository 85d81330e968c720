/*
 * Drives one LapdLink by hand and compares what it sends and reports with expected text. The
 * fixture plays both neighbours of the link: it hands in frames as the terminal would, and as
 * LapdLinkUser it records the reports. Outgoing frames collect in a shared list that Take empties,
 * so each expectation covers just the frames since the previous Take. Time moves only when a test
 * advances the manual scheduler, which makes timer expiry exact. Tests of data transfer call
 * Establish first, since a released link would answer differently.
 */
#include "lapd_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim::network {
namespace {

constexpr std::uint8_t TEI = 64;

std::string Describe(const LapdFrame& f) {
  std::string out(FrameTypeName(f.type));
  out += f.cr ? " cmd" : " resp";
  if (f.type == FrameType::I) out += " ns=" + std::to_string(f.ns);
  if (f.type == FrameType::I || f.type == FrameType::RR || f.type == FrameType::RNR || f.type == FrameType::REJ)
    out += " nr=" + std::to_string(f.nr);
  if (f.pf) out += " pf";
  return out;
}

// Each frame is followed by a space, the last one too, so expected strings must end in a space.
std::string Describe(const std::vector<LapdFrame>& frames) {
  std::string out;
  for (const auto& f : frames) out += "[" + Describe(f) + "] ";
  return out;
}

class LinkFixture : public ::testing::Test, public LapdLinkUser {
 protected:
  // Replaces the link that SetUp made with k = 1. The new link starts released, so a test calls
  // this before Establish.
  void Make(int k) {
    LapdParameters parameters;
    parameters.k = k;
    link = std::make_unique<LapdLink>(
        scheduler, 0, TEI, parameters, [this](const LapdFrame& f) { sent.push_back(f); }, *this);
  }
  void SetUp() override { Make(1); }

  void DlEstablished(std::uint8_t, std::uint8_t) override { events.push_back("established"); }
  void DlReleased(std::uint8_t, std::uint8_t) override { events.push_back("released"); }
  void DlData(std::uint8_t, std::uint8_t, std::span<const std::uint8_t> m) override {
    // The span is only a view, so the bytes are copied to be compared after the report has
    // returned.
    received.emplace_back(m.begin(), m.end());
  }
  void MdlError(std::uint8_t, std::uint8_t, char code) override { errors += code; }

  // Frames as the user sends them: commands with C/R 0, responses with C/R 1.
  void UserCommand(FrameType type, bool p, std::uint8_t nr = 0) {
    LapdFrame f{0, false, TEI, type, p, 0, nr, {}};
    link->Receive(f);
  }
  void UserResponse(FrameType type, bool f, std::uint8_t nr = 0) {
    LapdFrame frame{0, true, TEI, type, f, 0, nr, {}};
    link->Receive(frame);
  }
  void UserI(std::uint8_t ns, std::uint8_t nr, std::vector<std::uint8_t> info, bool p = false) {
    LapdFrame f{0, false, TEI, FrameType::I, p, ns, nr, std::move(info)};
    link->Receive(f);
  }
  std::vector<LapdFrame> Take() { return std::exchange(sent, {}); }
  // The terminal sets up the link, then the UA and the "established" report are dropped so that a
  // test sees only what follows.
  void Establish() {
    UserCommand(FrameType::SABME, true);
    Take();
    events.clear();
  }

  // Declared ahead of the link, which keeps a reference to it, so that it is destroyed after the
  // link.
  ManualScheduler scheduler;
  std::unique_ptr<LapdLink> link;
  std::vector<LapdFrame> sent;
  std::vector<std::string> events;
  std::vector<std::vector<std::uint8_t>> received;
  std::string errors;
};

TEST_F(LinkFixture, AnswersSabmeWithUaFinalAndReportsEstablishment) {
  UserCommand(FrameType::SABME, true);
  auto frames = Take();
  ASSERT_EQ(frames.size(), 1u) << Describe(frames);
  // Octet by octet: SAPI 0 with C/R 0, as this is a response from the network; TEI 64 shifted left
  // by one plus the address extension bit, 0x81; UA, 0x63, with the final bit 0x10 added.
  EXPECT_EQ(EncodeLapdFrame(frames[0]), (std::vector<std::uint8_t>{0x00, 0x81, 0x73}));
  EXPECT_EQ(link->State(), LinkState::MultipleFrameEstablished);
  EXPECT_EQ(events, std::vector<std::string>{"established"});
}

TEST_F(LinkFixture, AnswersDiscWithUaWhenUpAndDmWhenDown) {
  UserCommand(FrameType::DISC, true);
  EXPECT_EQ(Describe(Take()), "[DM resp pf] ");
  Establish();
  UserCommand(FrameType::DISC, true);
  EXPECT_EQ(Describe(Take()), "[UA resp pf] ");
  EXPECT_EQ(link->State(), LinkState::TeiAssigned);
  EXPECT_EQ(events, std::vector<std::string>{"released"});
}

TEST_F(LinkFixture, DeliversInSequenceIFramesAndAcknowledgesThem) {
  Establish();
  UserI(0, 0, {0x08, 0x01});
  UserI(1, 0, {0x08, 0x02}, true);
  EXPECT_EQ(Describe(Take()), "[RR resp nr=1] [RR resp nr=2 pf] ");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], (std::vector<std::uint8_t>{0x08, 0x02}));
}

TEST_F(LinkFixture, RejectsAFrameOutOfSequenceOnlyOnce) {
  Establish();
  // The link expects N(S) 0, so frame 1 draws a REJ and frame 2 is dropped silently while that REJ
  // is outstanding. Frame 0 then fits, but the answer is nr=1 and not nr=3, because the early
  // frames were not kept.
  UserI(1, 0, {0x01});
  UserI(2, 0, {0x02});
  UserI(0, 0, {0x00});
  EXPECT_EQ(Describe(Take()), "[REJ resp nr=0] [RR resp nr=1] ");
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(LinkFixture, AnswersAPollWithRrFinal) {
  Establish();
  UserCommand(FrameType::RR, true);
  EXPECT_EQ(Describe(Take()), "[RR resp nr=0 pf] ");
}

TEST_F(LinkFixture, KeepsToItsWindowAndSendsTheRestWhenAcknowledged) {
  Make(3);
  Establish();
  for (std::uint8_t i = 0; i < 5; ++i) link->DataRequest({i});
  EXPECT_EQ(Describe(Take()), "[I cmd ns=0 nr=0] [I cmd ns=1 nr=0] [I cmd ns=2 nr=0] ");
  // Acknowledges frames 0 and 1. Frame 2 stays outstanding, so a window of three has room for
  // exactly the two queued messages.
  UserResponse(FrameType::RR, false, 2);
  EXPECT_EQ(Describe(Take()), "[I cmd ns=3 nr=0] [I cmd ns=4 nr=0] ");
  EXPECT_EQ(link->VA(), 2);
}

TEST_F(LinkFixture, HoldsBackWhilePeerIsBusy) {
  Make(3);
  Establish();
  UserResponse(FrameType::RNR, false, 0);
  link->DataRequest({1});
  EXPECT_TRUE(Take().empty());
  UserResponse(FrameType::RR, false, 0);
  EXPECT_EQ(Describe(Take()), "[I cmd ns=0 nr=0] ");
}

TEST_F(LinkFixture, RetransmitsFromTheRejectedFrame) {
  Make(3);
  Establish();
  for (std::uint8_t i = 0; i < 3; ++i) link->DataRequest({i});
  Take();
  // N(R) 1 acknowledges frame 0 and asks for everything from frame 1 on. The repeats keep their
  // old numbers and contents.
  UserResponse(FrameType::REJ, false, 1);
  auto frames = Take();
  EXPECT_EQ(Describe(frames), "[I cmd ns=1 nr=0] [I cmd ns=2 nr=0] ");
  EXPECT_EQ(frames[0].info, std::vector<std::uint8_t>{1});
}

TEST_F(LinkFixture, RetransmitsWithPollOnT200AndResumesOnTheFinalAnswer) {
  Establish();
  link->DataRequest({0xAA});
  // Waits in the queue, as the default window of one is filled by the first message.
  link->DataRequest({0xBB});
  EXPECT_EQ(Describe(Take()), "[I cmd ns=0 nr=0] ");
  scheduler.AdvanceBy(1 * kSecond);
  EXPECT_EQ(Describe(Take()), "[I cmd ns=0 nr=0 pf] ");
  EXPECT_EQ(link->State(), LinkState::TimerRecovery);
  UserResponse(FrameType::RR, true, 1);
  EXPECT_EQ(link->State(), LinkState::MultipleFrameEstablished);
  EXPECT_EQ(Describe(Take()), "[I cmd ns=1 nr=0] ");
}

TEST_F(LinkFixture, ReestablishesAfterN200UnansweredPolls) {
  Establish();
  link->DataRequest({0xAA});
  Take();
  for (int i = 0; i < 3; ++i) scheduler.AdvanceBy(1 * kSecond);
  EXPECT_EQ(Describe(Take()), "[I cmd ns=0 nr=0 pf] [I cmd ns=0 nr=0 pf] [I cmd ns=0 nr=0 pf] ");
  scheduler.AdvanceBy(1 * kSecond);
  EXPECT_EQ(Describe(Take()), "[SABME cmd pf] ");
  EXPECT_EQ(link->State(), LinkState::AwaitingEstablishment);
  EXPECT_EQ(errors, "I");
}

TEST_F(LinkFixture, PollsAnIdleLinkOnT203) {
  Establish();
  // One tick short of T203, to show that the poll does not come early.
  scheduler.AdvanceBy(10 * kSecond - 1);
  EXPECT_TRUE(Take().empty());
  scheduler.AdvanceBy(1);
  EXPECT_EQ(Describe(Take()), "[RR cmd nr=0 pf] ");
  UserResponse(FrameType::RR, true, 0);
  EXPECT_EQ(link->State(), LinkState::MultipleFrameEstablished);
}

TEST_F(LinkFixture, EstablishesOnDemandAndGivesUpAfterN200Retries) {
  link->DataRequest({0x42});
  EXPECT_EQ(Describe(Take()), "[SABME cmd pf] ");
  // The first three expiries repeat the SABME and the fourth gives up, so four steps yield three
  // frames.
  for (int i = 0; i < 4; ++i) scheduler.AdvanceBy(1 * kSecond);
  EXPECT_EQ(Describe(Take()), "[SABME cmd pf] [SABME cmd pf] [SABME cmd pf] ");
  EXPECT_EQ(link->State(), LinkState::TeiAssigned);
  EXPECT_EQ(events, std::vector<std::string>{"released"});
  EXPECT_EQ(errors, "G");
}

TEST_F(LinkFixture, SendsQueuedDataOnceTheUserAnswersSabme) {
  link->DataRequest({0x42});
  Take();
  UserResponse(FrameType::UA, true);
  auto frames = Take();
  ASSERT_EQ(Describe(frames), "[I cmd ns=0 nr=0] ");
  EXPECT_EQ(frames[0].info, std::vector<std::uint8_t>{0x42});
  EXPECT_EQ(events, std::vector<std::string>{"established"});
}

TEST_F(LinkFixture, ReestablishesOnAnAcknowledgementOfUnsentFrames) {
  Establish();
  // Nothing has been sent, so V(A) and V(S) are both 0 and the only valid N(R) is 0.
  UserResponse(FrameType::RR, false, 3);
  EXPECT_EQ(Describe(Take()), "[SABME cmd pf] ");
  EXPECT_EQ(errors, "J");
}

// A frame acknowledging I frames that were never sent: an N(R) error, which
// the link answers by re-establishing, in every state and frame that carries
// an N(R).
struct NrErrorCase {
  const char* name;
  bool inTimerRecovery;  // one I frame out and T200 run out; else idle and established
  FrameType type;
  bool isCommand;
};

// GoogleTest finds this by argument type and prints the case's name on failure instead of its raw
// bytes.
void PrintTo(const NrErrorCase& c, std::ostream* out) { *out << c.name; }

class NrErrors : public LinkFixture, public ::testing::WithParamInterface<NrErrorCase> {};

TEST_P(NrErrors, ReestablishTheLinkAndReportErrorJ) {
  const NrErrorCase& c = GetParam();
  Establish();
  if (c.inTimerRecovery) {
    link->DataRequest({0xAA});
    scheduler.AdvanceBy(1 * kSecond);
    ASSERT_EQ(link->State(), LinkState::TimerRecovery);
    Take();
  }
  constexpr std::uint8_t kUnsent = 3;
  if (c.type == FrameType::I) {
    UserI(0, kUnsent, {0x01});
  } else if (c.isCommand) {
    UserCommand(c.type, false, kUnsent);
  } else {
    // In timer recovery the response carries the final bit, as the answer to the link's
    // outstanding poll; otherwise it is unsolicited.
    UserResponse(c.type, c.inTimerRecovery, kUnsent);
  }
  const std::vector<LapdFrame> frames = Take();
  ASSERT_FALSE(frames.empty());
  // Only the last frame is compared, so an answer sent ahead of the SABME does not fail the case.
  EXPECT_EQ(Describe(frames.back()), "SABME cmd pf") << Describe(frames);
  EXPECT_EQ(link->State(), LinkState::AwaitingEstablishment);
  EXPECT_EQ(errors, "J");
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    UnsentFramesAcknowledged, NrErrors,
    ::testing::Values(NrErrorCase{"IFrameWhileEstablished", false, FrameType::I, true},
                      NrErrorCase{"RrResponseWhileEstablished", false, FrameType::RR, false},
                      NrErrorCase{"IFrameInTimerRecovery", true, FrameType::I, true},
                      NrErrorCase{"RrFinalResponseInTimerRecovery", true, FrameType::RR, false},
                      NrErrorCase{"RrCommandInTimerRecovery", true, FrameType::RR, true}),
    [](const ::testing::TestParamInfo<NrErrorCase>& info) { return std::string(info.param.name); });

TEST_F(LinkFixture, ReleasesOnRequestWhenTheUserAnswersUa) {
  Establish();
  link->ReleaseRequest();
  EXPECT_EQ(Describe(Take()), "[DISC cmd pf] ");
  UserResponse(FrameType::UA, true);
  EXPECT_EQ(link->State(), LinkState::TeiAssigned);
  EXPECT_EQ(events, std::vector<std::string>{"released"});
}

TEST_F(LinkFixture, LetsTheUserAnswerFromInsideADataReport) {
  // Sends each message straight back from inside DlData, re-entering the link during its own
  // report.
  struct Echo : LapdLinkUser {
    LapdLink* link = nullptr;
    void DlEstablished(std::uint8_t, std::uint8_t) override {}
    void DlReleased(std::uint8_t, std::uint8_t) override {}
    void DlData(std::uint8_t, std::uint8_t, std::span<const std::uint8_t> m) override {
      link->DataRequest({m.begin(), m.end()});
    }
    void MdlError(std::uint8_t, std::uint8_t, char) override {}
  } echo;
  LapdLink echoing(scheduler, 0, TEI, {}, [this](const LapdFrame& f) { sent.push_back(f); }, echo);
  echo.link = &echoing;
  echoing.Receive(LapdFrame{0, false, TEI, FrameType::SABME, true, 0, 0, {}});
  echoing.Receive(LapdFrame{0, false, TEI, FrameType::I, false, 0, 0, {0x77}});
  EXPECT_EQ(Describe(Take()), "[UA resp pf] [RR resp nr=1] [I cmd ns=0 nr=1] ");
}

}  // namespace
}  // namespace sim::network

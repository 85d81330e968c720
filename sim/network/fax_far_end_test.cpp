// A fax far end answers a call from a line whose terminal runs a fax
// terminal of its own on the B channel, 20 ms of octets at a time on the
// manual clock: pages go across as the roles say, intact as images.
#include "fax_far_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "exchange_fixture.h"
#include "fax_far_end_text.h"
#include "testsupport/fax_image_check.h"
#include "testsupport/row_name.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using modem::CodingLaw;
using modem::FaxTerminal;
using modem::G3Page;

// Holds the far end and plays the line's side of a call. A test calls Attach, Call and Run in that
// order: Attach makes the far end that Call dials, and Call sets the channel that Run exchanges
// octets on.
class FaxFarEndCall : public ExchangeFixture {
 protected:
  void Attach(const FaxFarEndConfig& config) {
    far = std::make_unique<FaxFarEnd>(scheduler, config);
    exchange.AttachFarEnd("700", *far);
  }
  // Detaches while `far` still exists, since the members are destroyed only after TearDown.
  void TearDown() override { exchange.DetachFarEnd("700"); }

  void Call() {
    channel = Dial(a, "700");
    ASSERT_NE(channel, 0);
    // The far end answers only after its delay on the manual clock, so the call can be Active only
    // once the clock has moved past it; SETTLE leaves room for the messages that follow.
    scheduler.AdvanceBy(far->Config().answerDelay + SETTLE);
    ASSERT_EQ(far->Calls().size(), 1u);
    ASSERT_EQ(far->Calls()[0]->GetStage(), FarEndCall::Stage::Active);
  }

  // The terminal on line A: one block each way per 20 ms, until the far end
  // cleared the call or the limit.
  void Run(FaxTerminal& terminal, CodingLaw law, int seconds) {
    std::array<std::int16_t, BLOCK> samples{};
    std::array<std::uint8_t, BLOCK> octets{};
    // Fifty blocks of 20 ms make a second, so a limit of 120 seconds is 6000 steps. The far end's
    // call list running empty is the sign that it cleared the call.
    for (int step = 0; step < seconds * 50 && !far->Calls().empty(); ++step) {
      terminal.Transmit(samples);
      modem::LinearToG711(law, samples, octets);
      lineA.BChannel(channel).FromTerminal(octets);
      scheduler.AdvanceBy(BLOCK_TIME);
      // The line may hand over less than a block. Only the first `got` octets are converted and
      // received, as the rest of the buffer still holds what the terminal sent.
      std::size_t got = lineA.BChannel(channel).ToTerminal(octets);
      modem::G711ToLinear(law, std::span(octets).first(got), samples);
      terminal.Receive(std::span(samples).first(got));
    }
    // A sending terminal ends a second after its DCN, which the far end
    // took as the end: its time on the quiet line is the samples it takes.
    for (int step = 0; step < 250 && !terminal.Finished(); ++step) {
      terminal.Transmit(samples);
      samples.fill(0);
      terminal.Receive(samples);
    }
  }

  static void ExpectSamePages(const std::vector<G3Page>& expected, const std::vector<G3Page>& actual, int lpi) {
    // The sizes must match before the loop, which indexes both lists by the expected count.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
      EXPECT_EQ(testsupport::CompareFaxPages(expected[n].data, actual[n].data, lpi), "") << "page " << n + 1;
  }

  std::unique_ptr<FaxFarEnd> far;
  // 0 stands for no channel, which Call treats as a failed dial.
  std::uint8_t channel = 0;
};

// One row of the role test: the far end's text, and what both sides should have agreed on and
// carried when the call is over.
struct FaxCase {
  std::string name;
  std::string farEnd;      // its configuration text
  bool terminalSends;      // the line's terminal has pages
  // Counts the pages of whichever side sends. When the far end sends, its own text must ask for
  // the same number.
  int pages;               // that go across
  int rate;
  bool ecm;
  CodingLaw law;
};

class FaxFarEndRoles : public FaxFarEndCall, public ::testing::WithParamInterface<FaxCase> {};

TEST_P(FaxFarEndRoles, TakesOrSendsThePagesAsItsRoleSays) {
  const FaxCase& c = GetParam();
  FaxFarEndConfig config;
  // The configuration goes through the real text reader, so each row also checks that its wording
  // is accepted.
  ASSERT_EQ(ReadFaxFarEnd(c.farEnd, config), "");
  Attach(config);
  Call();
  std::vector<G3Page> linePages;
  // These pages have 80 rows and the far end's 96, so pages from the wrong side would not pass for
  // the right ones.
  for (int n = 0; n < (c.terminalSends ? c.pages : 0); ++n) linePages.push_back(modem::DrawPage(80, static_cast<unsigned>(n + 1)));
  modem::ScratchFile sendFile, receiveFile;
  if (!linePages.empty()) {
    ASSERT_TRUE(modem::WriteG3Tiff(sendFile.Path(), linePages, false));
  }
  // The line's terminal takes the role opposite to the far end's, as T.30 needs one calling and
  // one answering side. It allows ECM and 14400 bit/s in every row, so a lower rate or missing ECM
  // can only come from the far end's text.
  FaxTerminal terminal({!config.fax.calling, true, 14400, "LINE A", ""}, linePages.empty() ? "" : sendFile.Path(),
                       receiveFile.Path());
  Run(terminal, config.law, 120);

  // Run also ends at its time limit; an empty call list shows that it was the clearing that ended
  // it.
  ASSERT_TRUE(far->Calls().empty()) << "the far end did not clear the call";
  // Comparing the whole list also checks that the one call left exactly one result.
  ASSERT_EQ(far->Results(), std::vector<int>{T30_ERR_OK});
  EXPECT_TRUE(terminal.Finished());
  EXPECT_EQ(terminal.Result(), T30_ERR_OK);
  modem::FaxLinkStatus status = terminal.Status();
  EXPECT_EQ(status.bitRate, c.rate);
  EXPECT_EQ(status.errorCorrection, c.ecm);
  if (c.terminalSends) {
    ExpectSamePages(linePages, far->ReceivedPages(), 98);
  } else {
    std::vector<G3Page> got;
    for (int n = 0; n < terminal.PagesReceived(); ++n) got.push_back(*modem::ReadG3TiffPage(receiveFile.Path(), n));
    // The resolution in lines per inch: 7.7 lines/mm times 25.4 is about 196, and the standard
    // 3.85 lines/mm gives about 98.
    ExpectSamePages(far->PagesToSend(), got, config.fineResolution ? 196 : 98);
    EXPECT_EQ(status.remoteIdent, config.fax.localIdent);
  }
  // The far end clears the call itself, so the caller must be told by a DISCONNECT with the normal
  // cause.
  auto cause = CauseOf(a.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause) << "the caller heard no DISCONNECT";
  EXPECT_EQ(int{cause->value}, int{CAUSE_NORMAL_CLEARING});
}

// The rows cover pages going each way with the far end in either role. In "polled" the far end
// answers and yet sends: the calling terminal has no pages and fetches the one on offer.
INSTANTIATE_TEST_SUITE_P(
    Roles, FaxFarEndRoles,
    ::testing::Values(FaxCase{"answering receiver", "fax", true, 1, 14400, true, CodingLaw::ALaw},
                      FaxCase{"answering receiver no ECM mu law three pages", "fax no-ecm ulaw rate 9600", true, 3,
                              9600, false, CodingLaw::MuLaw},
                      FaxCase{"calling sender", "fax calling send 2 fine ident SENDER", false, 2, 14400, true,
                              CodingLaw::ALaw},
                      FaxCase{"polled", "fax answering send 1 ident POLLED rate 9600", false, 1, 9600, true,
                              CodingLaw::ALaw}),
    testsupport::RowName());

TEST(FaxFarEndText, ReadsEveryOptionAndDefaults) {
  FaxFarEndConfig config;
  // The capitals and the double space are deliberate: the keyword is matched without regard to
  // case, and extra spaces make no empty words.
  ASSERT_EQ(ReadFaxFarEnd("FAX  calling send 3 fine no-ecm rate 4800 ulaw ident +4930 answer-after 2000", config), "");
  EXPECT_TRUE(config.fax.calling);
  EXPECT_EQ(config.pagesToSend, 3);
  EXPECT_TRUE(config.fineResolution);
  EXPECT_FALSE(config.fax.errorCorrection);
  EXPECT_EQ(config.fax.maxBitRate, 4800);
  EXPECT_EQ(config.law, CodingLaw::MuLaw);
  EXPECT_EQ(config.fax.localIdent, "+4930");
  EXPECT_EQ(config.answerDelay, 2000 * kMillisecond);
  // Reading into the same object shows that options left out go back to their defaults instead of
  // keeping the values of the text before.
  ASSERT_EQ(ReadFaxFarEnd("fax", config), "");
  EXPECT_EQ(config, FaxFarEndConfig{}) << "an answering receiver with ECM at 14400 unless told otherwise";
  EXPECT_TRUE(IsFaxFarEnd(" Fax send 1"));
  EXPECT_FALSE(IsFaxFarEnd("modem v21"));
}

struct FaxRefusal {
  std::string name;
  std::string text;
  std::string why;
};

class FaxFarEndRefusals : public ::testing::TestWithParam<FaxRefusal> {};

TEST_P(FaxFarEndRefusals, RefusesAndKeepsTheConfiguration) {
  FaxFarEndConfig config;
  // A count that is not the default makes both mistakes visible: a refusal that stores half-read
  // options and one that resets the configuration.
  config.pagesToSend = 4;
  EXPECT_EQ(ReadFaxFarEnd(GetParam().text, config), GetParam().why);
  EXPECT_EQ(config, (FaxFarEndConfig{.pagesToSend = 4}));
}

// Each text breaks one rule. In "fax send" the argument is missing, which reads as an empty word
// and is quoted as such in the message.
INSTANTIATE_TEST_SUITE_P(
    Texts, FaxFarEndRefusals,
    ::testing::Values(
        FaxRefusal{"not a fax", "modem v22", "\"modem v22\" is no fax far end"},
        FaxRefusal{"unknown option", "fax loud", "\"loud\" is no fax far-end option"},
        FaxRefusal{"no page count", "fax send", "send \"\" is not from 1 to 20 pages"},
        FaxRefusal{"too many pages", "fax send 21", "send \"21\" is not from 1 to 20 pages"},
        FaxRefusal{"rate not a modem's", "fax rate 9000",
                   "rate \"9000\" is none of 2400, 4800, 7200, 9600, 12000, 14400"},
        FaxRefusal{"ident too long", "fax ident 123456789012345678901",
                   "ident \"123456789012345678901\" is not 1 to 20 printable characters"},
        FaxRefusal{"answer delay zero", "fax answer-after 0", "answer-after \"0\" is not from 1 to 3600000"}),
    testsupport::RowName());

}  // namespace
}  // namespace sim::network

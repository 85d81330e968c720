// Two fax terminals joined through a G.711 line: pages go across intact
// (decoded and compared by libtiff's own tools), at the rate both can do.
#include "fax_terminal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "g3_pages.h"
#include "g711_samples.h"
#include "testsupport/row_name.h"

namespace sim::modem {
namespace {

constexpr std::size_t FAX_BLOCK = 160;  // 20 ms of line

// Runs the line in 20 ms steps until both terminals finished or the limit.
int RunLine(FaxTerminal& a, FaxTerminal& b, CodingLaw law, int limitSeconds) {
  std::array<std::int16_t, FAX_BLOCK> samples{};
  std::array<std::uint8_t, FAX_BLOCK> octets{};
  int steps = 0;
  // Each second is 50 steps, so a limit of 180 allows 9000. The loop goes on after one side
  // finishes, because the other may still need its last signals.
  for (; steps < limitSeconds * 50 && !(a.Finished() && b.Finished()); ++steps) {
    // b hears a's block before making its own, so b can answer within the step while a answers in
    // the next.
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      from->Transmit(samples);
      LinearToG711(law, samples, octets);
      // Decoded back into the same buffer, so the receiver gets the samples with the G.711
      // rounding in them.
      G711ToLinear(law, octets, samples);
      to->Receive(samples);
    }
  }
  return steps;
}

struct FaxCase {
  std::string name;
  bool callerSends;  // else the caller polls the answerer
  int pages;
  bool ecm;
  int callerRate, answererRate;
  bool fine;
  CodingLaw law;
  // The lower of the two rates: 14400 against 9600 gives 9600.
  int expectedRate;
};

class FaxTerminals : public ::testing::TestWithParam<FaxCase> {};

TEST_P(FaxTerminals, CarryEveryPageUnchangedAtTheRateBothHave) {
  const FaxCase& c = GetParam();
  std::vector<G3Page> pages;
  // Each page has its own seed, so a page that is repeated or out of order does not match.
  for (int n = 0; n < c.pages; ++n) pages.push_back(DrawPage(64, static_cast<unsigned>(n + 1)));
  ScratchFile sent, received;
  ASSERT_TRUE(WriteG3Tiff(sent.Path(), pages, c.fine));
  // The page header stays empty because a printed one would change the image and fail the
  // comparison below.
  FaxTerminal caller({true, c.ecm, c.callerRate, "CALLER", ""}, c.callerSends ? sent.Path() : "",
                     c.callerSends ? "" : received.Path());
  FaxTerminal answerer({false, c.ecm, c.answererRate, "ANSWERER", ""}, c.callerSends ? "" : sent.Path(),
                       c.callerSends ? received.Path() : "");
  RunLine(caller, answerer, c.law, 180);

  // Checked first, as the result codes mean something only after the end of the call.
  ASSERT_TRUE(caller.Finished() && answerer.Finished());
  EXPECT_EQ(caller.Result(), T30_ERR_OK);
  EXPECT_EQ(answerer.Result(), T30_ERR_OK);
  FaxTerminal& receiver = c.callerSends ? answerer : caller;
  FaxTerminal& sender = c.callerSends ? caller : answerer;
  EXPECT_EQ(receiver.PagesReceived(), c.pages);
  FaxLinkStatus status = receiver.Status();
  EXPECT_EQ(status.bitRate, c.expectedRate);
  EXPECT_EQ(status.errorCorrection, c.ecm);
  EXPECT_EQ(status.fineResolution, c.fine);
  EXPECT_EQ(status.remoteIdent, c.callerSends ? "CALLER" : "ANSWERER");
  EXPECT_EQ(sender.Status().pagesSent, c.pages);
  ASSERT_EQ(CountTiffPages(received.Path()), c.pages);
  for (int n = 0; n < c.pages; ++n) {
    std::optional<G3Page> page = ReadG3TiffPage(received.Path(), n);
    ASSERT_TRUE(page);
    // Only the row counts are compared here; the pixels are left to tiffcmp.
    EXPECT_EQ(page->rows, pages[static_cast<std::size_t>(n)].rows);
  }
  // libtiff's tools: the received file holds the sent images.
  std::string command = "tiffcmp -t " + sent.Path() + " " + received.Path() + " > /dev/null 2>&1";
  // The -t option ignores differing tags, so only image data counts. A missing tool also gives a
  // nonzero status and fails the test.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FaxTerminals,
    ::testing::Values(FaxCase{"one page V17 ECM", true, 1, true, 14400, 14400, false, CodingLaw::ALaw, 14400},
                      FaxCase{"one page V29 no ECM mu law", true, 1, false, 14400, 9600, true, CodingLaw::MuLaw, 9600},
                      FaxCase{"three pages V17 no ECM", true, 3, false, 14400, 14400, false, CodingLaw::ALaw, 14400},
                      FaxCase{"polling two pages", false, 2, true, 14400, 14400, false, CodingLaw::ALaw, 14400}),
    testsupport::RowName());

TEST(G3Pages, SplitsADocumentAtEachRtcAndKeepsTheRowCounts) {
  std::vector<std::uint8_t> document;
  // The heights differ, so a split at the wrong place shows in the row counts as well as in the
  // bytes.
  std::vector<G3Page> drawn{DrawPage(10, 1), DrawPage(33, 2)};
  for (const G3Page& page : drawn) document.insert(document.end(), page.data.begin(), page.data.end());
  std::vector<G3Page> pages = SplitG3Document(document);
  EXPECT_EQ(pages, drawn);
  // No RTC after the last page: still a page.
  document.resize(document.size() - drawn[1].data.size() + 20);
  // The document now ends 20 bytes into the second page, so its RTC and most of its rows are gone.
  pages = SplitG3Document(document);
  ASSERT_EQ(pages.size(), 2u);
  // How many rows fit into 20 bytes depends on the coding, so the test asks only that some were
  // counted.
  EXPECT_GT(pages[1].rows, 0);
  EXPECT_TRUE(SplitG3Document({}).empty());
}

}  // namespace
}  // namespace sim::modem

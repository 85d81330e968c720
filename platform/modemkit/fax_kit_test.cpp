// Two fax kits joined through a G.711 sample pipe, as two B channels would
// join them: the line's time is the count of samples it carried.
#include "modemkit/fax_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "modem/g3_pages.h"
#include "kit_memory_test_support.h"
#include "modem/g711_samples.h"
#include "testsupport/fax_image_check.h"
#include "testsupport/row_name.h"

namespace {

using sim::modem::G3Page;

// Given to both kits as the maximum data length, and checked against the largest piece delivered.
constexpr USHORT MAX_DATA = 2048;

// One side's fax adapter and B channel.
struct FaxSide {
  FaxKit* kit = nullptr;
  ULONG handle = 0;
  // Blocks on their way to the other side, oldest first. The pointers are the kit's own, and they
  // are what fax_TransmitDone must be given back.
  std::deque<std::pair<UCHAR*, USHORT>> line;
  std::vector<UCHAR> received;
  int connected = 0;
  // Makes Deliver answer as an adapter without a free buffer would.
  bool refuseDelivery = false;
  std::size_t largestPiece = 0;
  // The status read inside the connected hook, which shows what was already negotiated at that
  // moment.
  FaxCallStatus atConnect{};
  USHORT ended = 0;  // the kit's result once the call is over

  static FaxSide& Of(PVOID context) { return *static_cast<FaxSide*>(context); }
  // Calls back into the kit from within its own hook, so the kit must be ready for fax_GetStatus
  // while it reports the connection.
  static void Connected(PVOID context) {
    FaxSide& side = Of(context);
    ++side.connected;
    fax_GetStatus(side.kit, &side.atConnect);
  }
  // Always accepts and keeps the pointer without copying; the kit leaves the block untouched until
  // Step confirms it.
  static USHORT SendSamples(PVOID context, UCHAR* data, USHORT length) {
    Of(context).line.emplace_back(data, length);
    return 0;
  }
  static void Resume(PVOID) {}
  static USHORT Deliver(PVOID context, const UCHAR* data, USHORT length) {
    FaxSide& side = Of(context);
    // Refuses before recording anything, so a piece offered again later is not counted twice.
    if (side.refuseDelivery) return 1;
    side.largestPiece = std::max<std::size_t>(side.largestPiece, length);
    side.received.insert(side.received.end(), data, data + length);
    return 0;
  }
};

constexpr FaxKitHooks FAX_HOOKS{KitMemory::Alloc, KitMemory::Free, FaxSide::Connected, FaxSide::SendSamples,
                                FaxSide::Resume, FaxSide::Deliver};

// Joins the pages into one stream with nothing added between them, as the kit expects a document.
std::vector<UCHAR> Document(const std::vector<G3Page>& pages) {
  std::vector<UCHAR> document;
  for (const G3Page& page : pages) document.insert(document.end(), page.data.begin(), page.data.end());
  return document;
}

// Joins a calling and an answering kit through their line queues. A test opens both, writes the
// sender's document and then steps the line until both calls have ended, so no real time is
// involved. After each test the open kits are closed, and the shared memory record and the call
// count must be back at zero.
class FaxKitPair : public ::testing::Test {
 protected:
  // The flag is static and would otherwise stay set after the test that refuses memory.
  void SetUp() override { KitMemory::refuse = false; }
  void TearDown() override {
    for (FaxSide* side : {&caller, &answerer})
      if (side->kit != nullptr) fax_CloseConnection(side->kit);
    EXPECT_TRUE(KitMemory::blocks.empty()) << "the kits kept memory after close";
    EXPECT_EQ(fax_OpenCalls(), 0);
  }

  // Configures before starting, the one order the kit accepts. A failed assertion leaves this
  // helper but not the test that called it.
  void Open(FaxSide& side, bool answering, const FaxB3Config& config, USHORT mode) {
    ASSERT_EQ(fax_OpenConnection(&side.kit, &FAX_HOOKS, &side, answering, MAX_DATA, &side.handle), FAX_OK);
    ASSERT_EQ(fax_ApplyB3Config(side.kit, &config), FAX_OK);
    ASSERT_EQ(fax_StartFaxModem(side.kit, static_cast<USHORT>(mode | (answering ? FAX_MODE_ANSWER : 0)), 10, 1024),
              FAX_OK);
  }
  // Writes the document as the adapter would, 2,048 bytes a request.
  static void WriteDocument(FaxSide& side, const std::vector<UCHAR>& document) {
    for (std::size_t done = 0; done < document.size();) {
      auto piece = static_cast<USHORT>(std::min<std::size_t>(2048, document.size() - done));
      USHORT taken = fax_Write(side.kit, document.data() + done, piece);
      // A kit that took nothing would keep this loop running for ever.
      ASSERT_GT(taken, 0);
      // Advances by what was taken, not by what was offered, since the kit may take less.
      done += taken;
    }
    ASSERT_EQ(fax_EndOfDocument(side.kit), FAX_OK);
  }

  // One block time (20 ms) of line each way.
  void Step() {
    for (auto [from, to] : {std::pair{&caller, &answerer}, std::pair{&answerer, &caller}}) {
      // Silence fills the block time when the sender has nothing queued, so the receiver's clock
      // still advances by 160 samples.
      std::vector<UCHAR> octets(FAX_SAMPLE_BLOCK, sim::modem::G711Silence(law));
      if (!from->line.empty()) {
        auto [data, length] = from->line.front();
        from->line.pop_front();
        // Copied before the confirmation, because fax_TransmitDone lets the kit refill the same
        // block.
        octets.assign(data, data + length);
        ASSERT_EQ(fax_TransmitDone(from->kit, data, length), FAX_OK);
      }
      // An ended side gets no more samples, yet its queued blocks are still carried and confirmed,
      // so the other side can finish.
      if (to->ended != 0) continue;
      USHORT result = fax_ReceiveSamples(to->kit, octets.data(), static_cast<USHORT>(octets.size()));
      if (result == FAX_CALL_ENDED) to->ended = result;
      else ASSERT_EQ(result, FAX_OK);
    }
    ++steps;
  }
  void RunUntilBothEnded(int seconds) {
    // Fifty steps of 20 ms make a second, so 240 seconds allow at most 12000 steps. Reaching the
    // limit is not a failure here; the tests check who ended.
    for (int limit = steps + seconds * 50; steps < limit && !(caller.ended && answerer.ended);) Step();
  }

  // Must match the mode both kits are started with, since it chooses the silence put on an idle
  // line.
  sim::modem::CodingLaw law = sim::modem::CodingLaw::ALaw;
  FaxSide caller, answerer;
  int steps = 0;
};

// One call to run: its options for both sides, the rate limit of each, and the rate index both
// must report.
struct FaxCase {
  std::string name;
  int pages;
  bool ecm;
  bool mu;
  bool polling;
  bool fine;
  // In bit/s; 0 sets no limit.
  USHORT callerRate, answererRate;
  USHORT rateIndex;
};

class FaxKitCalls : public FaxKitPair, public ::testing::WithParamInterface<FaxCase> {};

// Runs a whole call and checks three things: what each side knew when it was reported connected,
// what both report at the end, and that the pages arrive with the same image.
TEST_P(FaxKitCalls, SendEveryPageUnchangedAndReportTheNegotiatedCall) {
  const FaxCase& c = GetParam();
  law = c.mu ? sim::modem::CodingLaw::MuLaw : sim::modem::CodingLaw::ALaw;
  USHORT mode = c.mu ? FAX_MODE_MU_LAW : 0;
  // The options are the same on both sides, but the station numbers differ, so the identity
  // received shows which side it came from.
  FaxB3Config callerConfig{c.callerRate, c.fine, c.ecm, 0, c.polling, "+49 30 1234", "", ""};
  FaxB3Config answererConfig{c.answererRate, c.fine, c.ecm, 0, c.polling, "+49 89 5678", "", ""};
  Open(caller, false, callerConfig, mode);
  Open(answerer, true, answererConfig, mode);
  // Polling turns the roles round: the answerer holds the document and the caller fetches it.
  FaxSide& sender = c.polling ? answerer : caller;
  FaxSide& receiver = c.polling ? caller : answerer;
  std::vector<G3Page> pages;
  // Varies the drawing argument from page to page: 5, 6 and 7 for three pages.
  for (int n = 0; n < c.pages; ++n) pages.push_back(sim::modem::DrawPage(96, static_cast<unsigned>(n + 5)));
  WriteDocument(sender, Document(pages));
  RunUntilBothEnded(240);

  ASSERT_EQ(sender.ended, FAX_CALL_ENDED);
  ASSERT_EQ(receiver.ended, FAX_CALL_ENDED);
  EXPECT_EQ(sender.connected, 1);
  // The sender is told at its first samples, before its terminal exists, so nothing can have been
  // negotiated.
  EXPECT_FALSE(sender.atConnect.capabilitiesExchanged) << "the sender is connected before its document";
  EXPECT_EQ(receiver.connected, 1);
  // The receiver is told at the page transfer, so its rate, resolution and error correction must
  // already be final.
  EXPECT_EQ(receiver.atConnect.rateIndex, c.rateIndex) << "at connect";
  EXPECT_EQ(receiver.atConnect.highResolution, c.fine);
  EXPECT_EQ(receiver.atConnect.errorCorrection, c.ecm);
  EXPECT_TRUE(receiver.atConnect.capabilitiesExchanged);
  for (FaxSide* side : {&caller, &answerer}) {
    FaxCallStatus atEnd{};
    fax_GetStatus(side->kit, &atEnd);
    EXPECT_EQ(atEnd.rateIndex, c.rateIndex) << "at the end";
    EXPECT_EQ(atEnd.highResolution, c.fine);
    EXPECT_EQ(atEnd.errorCorrection, c.ecm);
    EXPECT_EQ(fax_CapiReason(side->kit), FAX_REASON_NORMAL);
    FaxCallStatus status{};
    fax_GetStatus(side->kit, &status);
    EXPECT_EQ(status.pages, c.pages);
    EXPECT_EQ(status.sending, side == &sender);
  }
  FaxCallStatus status{};
  fax_GetStatus(receiver.kit, &status);
  // The receiver sees the sender's number: the answerer's when polling, else the caller's.
  EXPECT_STREQ(status.remoteId, c.polling ? "+49 89 5678" : "+49 30 1234");
  EXPECT_LE(receiver.largestPiece, MAX_DATA);

  // Delivery pieces ignore page borders, so the stream is split into pages again before comparing.
  std::vector<G3Page> got = sim::modem::SplitG3Document(receiver.received);
  ASSERT_EQ(got.size(), pages.size());
  for (std::size_t n = 0; n < pages.size(); ++n)
    EXPECT_EQ(testsupport::CompareFaxPages(pages[n].data, got[n].data, c.fine ? 196 : 98), "") << "page " << n + 1;
}

// Where the two limits differ, the lower one decides: 9600 against 14400 gives index 5 whichever
// side holds it, and no limit on either side gives 14400, index 9.
INSTANTIATE_TEST_SUITE_P(
    Calls, FaxKitCalls,
    ::testing::Values(FaxCase{"one page 14400 ECM", 1, true, false, false, false, 14400, 14400, 9},
                      FaxCase{"one page 9600 no ECM fine", 1, false, false, false, true, 9600, 14400, 5},
                      FaxCase{"one page mu law any rate", 1, true, true, false, false, 0, 0, 9},
                      FaxCase{"three pages no ECM", 3, false, false, false, false, 14400, 14400, 9},
                      FaxCase{"three pages ECM mu law", 3, true, true, false, true, 14400, 9600, 5},
                      FaxCase{"polling", 1, true, false, true, false, 14400, 14400, 9},
                      FaxCase{"polling no ECM two pages", 2, false, false, true, false, 9600, 9600, 5}),
    testsupport::RowName());

// Checks that refused pages are kept and hold the receiving call open, then arrive complete once
// the adapter accepts them.
TEST_F(FaxKitPair, ReceivedPagesWaitWhileTheAdapterHasNoBuffer) {
  Open(caller, false, FaxB3Config{}, 0);
  Open(answerer, true, FaxB3Config{}, 0);
  std::vector<G3Page> pages{sim::modem::DrawPage(64, 2), sim::modem::DrawPage(64, 3)};
  WriteDocument(caller, Document(pages));
  answerer.refuseDelivery = true;
  RunUntilBothEnded(120);
  EXPECT_EQ(caller.ended, FAX_CALL_ENDED);
  // The caller is through, but the answerer still has pages in hand and so must not report the
  // end.
  EXPECT_EQ(answerer.ended, 0) << "the call ended before its pages were handed over";
  EXPECT_TRUE(answerer.received.empty());
  answerer.refuseDelivery = false;
  // Two seconds are up to 100 more steps; their silence is what makes the answerer offer its pages
  // again.
  RunUntilBothEnded(2);
  EXPECT_EQ(answerer.ended, FAX_CALL_ENDED);
  std::vector<G3Page> got = sim::modem::SplitG3Document(answerer.received);
  ASSERT_EQ(got.size(), pages.size());
  for (std::size_t n = 0; n < pages.size(); ++n)
    EXPECT_EQ(testsupport::CompareFaxPages(pages[n].data, got[n].data, 98), "") << "page " << n + 1;
}

TEST_F(FaxKitPair, AStationIdFillingItsWholeArrayIsCutToTwentyCharacters) {
  FaxB3Config config{};
  // Fills all 21 bytes, so the kit has to put the final zero over the last one, which leaves 20
  // characters.
  std::memset(config.stationId, 'A', sizeof config.stationId);  // no terminating zero
  Open(caller, false, config, 0);
  Open(answerer, true, FaxB3Config{}, 0);
  WriteDocument(caller, Document({sim::modem::DrawPage(16, 1)}));
  RunUntilBothEnded(120);
  ASSERT_EQ(answerer.ended, FAX_CALL_ENDED);
  FaxCallStatus status{};
  fax_GetStatus(answerer.kit, &status);
  EXPECT_EQ(std::string(status.remoteId), std::string(20, 'A'));
}

// Checks the limit of two calls and that the lowest free handle is the one given out next.
TEST_F(FaxKitPair, AThirdCallIsRefusedAndAClosedCallsHandleIsGivenAgain) {
  Open(caller, false, FaxB3Config{}, 0);
  Open(answerer, true, FaxB3Config{}, 0);
  EXPECT_EQ(caller.handle, 1u);
  EXPECT_EQ(answerer.handle, 2u);
  FaxSide third;
  EXPECT_EQ(fax_OpenConnection(&third.kit, &FAX_HOOKS, &third, FALSE, MAX_DATA, &third.handle), FAX_ERR_CHANNEL_LIMIT);
  // A refused open must clear the pointer and leave the count at two.
  EXPECT_EQ(third.kit, nullptr);
  EXPECT_EQ(fax_OpenCalls(), 2);
  fax_CloseConnection(caller.kit);
  // Keeps TearDown from closing the same kit again.
  caller.kit = nullptr;
  ASSERT_EQ(fax_OpenConnection(&third.kit, &FAX_HOOKS, &third, FALSE, MAX_DATA, &third.handle), FAX_OK);
  // The answerer still holds handle 2, so bit 0 is the lowest one free.
  EXPECT_EQ(third.handle, 1u);
  // This call was never started and has no terminal, which counts as ended from this side.
  EXPECT_EQ(fax_CapiReason(third.kit), FAX_REASON_LOCAL_ABORT);
  // TearDown closes just the fixture's two sides, so this one is closed here.
  fax_CloseConnection(third.kit);
}

// Walks one kit through calls made too early, twice or out of order, then gives it a document
// without pages.
TEST_F(FaxKitPair, RefusesOutOfStepUseAndEndsAnEmptyDocument) {
  ASSERT_EQ(fax_OpenConnection(&caller.kit, &FAX_HOOKS, &caller, FALSE, MAX_DATA, &caller.handle), FAX_OK);
  UCHAR octets[FAX_SAMPLE_BLOCK] = {};
  EXPECT_EQ(fax_ReceiveSamples(caller.kit, octets, FAX_SAMPLE_BLOCK), FAX_ERR_NOT_STARTED);
  ASSERT_EQ(fax_StartFaxModem(caller.kit, 0, 10, 1024), FAX_OK);
  EXPECT_EQ(fax_StartFaxModem(caller.kit, 0, 10, 1024), FAX_ERR_STATE);
  FaxB3Config config{};
  EXPECT_EQ(fax_ApplyB3Config(caller.kit, &config), FAX_ERR_STATE);
  // Starting the modem fills the line with all three blocks at once, which the confirmations below
  // rely on.
  ASSERT_EQ(caller.line.size(), FAX_BLOCKS_IN_FLIGHT);
  // The second block cannot be confirmed before the first.
  EXPECT_EQ(fax_TransmitDone(caller.kit, caller.line[1].first, FAX_SAMPLE_BLOCK), FAX_ERR_SAMPLE_PATH);
  EXPECT_EQ(fax_TransmitDone(caller.kit, caller.line[0].first, FAX_SAMPLE_BLOCK - 1), FAX_ERR_SAMPLE_PATH);
  // Succeeds after two refusals, which shows that a wrong confirmation does not use up the block.
  EXPECT_EQ(fax_TransmitDone(caller.kit, caller.line[0].first, FAX_SAMPLE_BLOCK), FAX_OK);
  // Data without a single row is no document.
  const UCHAR noise[] = {0xFF, 0xFF, 0x00};
  EXPECT_EQ(fax_Write(caller.kit, noise, sizeof noise), sizeof noise);
  // Ending the document reports success even though it has no pages; the failure shows at the next
  // samples.
  EXPECT_EQ(fax_EndOfDocument(caller.kit), FAX_OK);
  // Nothing is taken once the document has ended.
  EXPECT_EQ(fax_Write(caller.kit, noise, sizeof noise), 0);
  EXPECT_EQ(fax_ReceiveSamples(caller.kit, octets, FAX_SAMPLE_BLOCK), FAX_CALL_ENDED);
  EXPECT_EQ(fax_CapiReason(caller.kit), FAX_REASON_SEND_UNDERRUN);
}

TEST_F(FaxKitPair, OpenFailsCleanlyWithoutMemory) {
  KitMemory::refuse = true;
  // Starts as a non-null value, so the check below proves that the failed open cleared it.
  FaxKit* kit = reinterpret_cast<FaxKit*>(1);
  ULONG handle = 0;
  EXPECT_EQ(fax_OpenConnection(&kit, &FAX_HOOKS, &caller, FALSE, MAX_DATA, &handle), FAX_ERR_NO_MEMORY);
  EXPECT_EQ(kit, nullptr);
}

}  // namespace

// The fax adapter driven directly through entity 17, with the entities
// below and above recorded and the kit behind the adapter.
#include "fax_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capi_params.h"
#include "heap.h"
#include "kernel_test_support.h"
#include "kormet_test_double.h"
#include "modem_test_connection.h"
#include "ncci_record.h"
#include "ntctl/clock.h"
#include "swm_entity.h"
#include "swm_test_neighbours.h"
#include "testsupport/row_name.h"

namespace {

constexpr USHORT B1_FAX = 4;

// A fax block as the B protocol's B1 and B3 configurations give it.
struct FaxConfig {
  USHORT rate = 0;
  USHORT resolution = 0;
  USHORT format = 1;
  std::string stationId = "+49 30 1234";
  std::string headLine = "SORVANT";
  std::string pollingId;
};

// Lays out the B3 part as two words, low byte first, then texts that each follow a length byte.
// The defaults give 4 + (1 + 11) + (1 + 7) = 24 bytes, and the block's length counts
// FAX_BLOCK_HEADER on top of them.
FaxBlock BlockOf(const FaxConfig& config) {
  std::vector<UCHAR> b3{static_cast<UCHAR>(config.resolution), static_cast<UCHAR>(config.resolution >> 8),
                        static_cast<UCHAR>(config.format), static_cast<UCHAR>(config.format >> 8)};
  for (const std::string* text : {&config.stationId, &config.headLine}) {
    b3.push_back(static_cast<UCHAR>(text->size()));
    b3.insert(b3.end(), text->begin(), text->end());
  }
  // The polling id lies behind the header mode and the header text, so both need a zero byte to
  // hold their places. Without a polling id the block simply ends after the head line, which also
  // exercises the shorter form.
  if (!config.pollingId.empty()) {
    b3.push_back(0);  // header mode
    b3.push_back(0);  // header text
    b3.push_back(static_cast<UCHAR>(config.pollingId.size()));
    b3.insert(b3.end(), config.pollingId.begin(), config.pollingId.end());
  }
  FaxBlock block{};
  block.length = static_cast<UCHAR>(FAX_BLOCK_HEADER + b3.size());
  block.rate = config.rate;
  std::copy(b3.begin(), b3.end(), block.b3Config);
  return block;
}

USHORT WordAt(const UCHAR* bytes, size_t at) { return static_cast<USHORT>(bytes[at] | bytes[at + 1] << 8); }

// Sets up three fax connections, of which the first two get real channel contexts by activation.
// The third exists to ask for one call more than FAX_CALLS_AT_ONCE, so its tests call the
// adapter's functions directly with `third_`.
class FaxAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    // The trace imports have to be in place before TraceRegister, which is expected to succeed
    // through them.
    kormetImports = {kormetdouble::CaptureRegister, kormetdouble::CaptureDeRegister, kormetdouble::CapturePrintf,
                     kormetdouble::CaptureHexDump};
    ASSERT_EQ(TraceRegister(), KORMET_OK);
    InstallSoftModem();
    SwmNeighbours::Install();
    app_.Init();
    for (USHORT i = 0; i < 3; ++i) {
      NcciRecord& c = connections_[i];
      // The channel numbers come out as 1, 2 and 1 again, so the third connection shares the first
      // one's number.
      app_.Connect(c, static_cast<USHORT>(i % 2 + 1), 0, 0);
      c.bProtocol.b1 = B1_FAX;
      c.bProtocol.modem.length = 0;
      c.bProtocol.fax = BlockOf({});
      ASSERT_EQ(EntityAllocWorker(&c), 1u);
    }
    for (USHORT i = 0; i < 2; ++i) SwmEntity(&connections_[i], BL_ACTIVATE, 0);
    // The third connection has no B channel of its own: its context stands alone.
    third_ = *Context(connections_[0]);
    // The copy still points at the first connection and carries its heap's state. Both are
    // replaced here, or indications for the third call would go to the first connection and the
    // two contexts would work on one heap.
    third_.connection = &connections_[2];
    third_.active = 1;
    HeapInit(third_.heap, SWM_HEAP_SIZE, 1);
  }
  // The count of open fax calls outlives a test, so every context is released, even one whose call
  // has ended or never began. Delivered() then works off what the releases queued before the
  // workers are stopped. The trace imports are cleared only after TraceDeregister has used them.
  void TearDown() override {
    for (SwmChannelContext* context : {Context(connections_[0]), Context(connections_[1]), &third_})
      FaxReleaseRequest(context, 0);
    Delivered();
    EXPECT_EQ(FaxOpenCalls(), 0);
    for (NcciRecord& c : connections_) EXPECT_TRUE(EntityStopWorker(&c));
    TraceDeregister();
    kormetImports = {};
    kormetdouble::calls.clear();
  }

  static SwmChannelContext* Context(NcciRecord& c) { return static_cast<SwmChannelContext*>(c.softModemContext); }
  ULONG_PTR Block(USHORT value) { return reinterpret_cast<ULONG_PTR>(BuildInfoBlock(&app_.record, value, nullptr)); }
  void Establish(NcciRecord& c) { SwmEntity(&c, BL_ESTABLISH_REQ, Block(0)); }

  std::vector<Seen> Delivered() { return SwmNeighbours::Delivered(connections_); }
  static std::vector<Seen> To(const std::vector<Seen>& all, NcciRecord& c, USHORT entity) {
    return SwmNeighbours::To(all, c, entity);
  }

  ModemTestApplication app_;
  NcciRecord connections_[3]{};
  SwmChannelContext third_{};
};

TEST_F(FaxAdapterTest, AThirdFaxConnectionIsRefusedAloneAndTheOpenCallsGoOn) {
  Establish(connections_[0]);
  Establish(connections_[1]);
  std::vector<Seen> all = Delivered();
  EXPECT_TRUE(To(all, connections_[0], ENTITY_NCCI).empty());
  EXPECT_FALSE(To(all, connections_[1], ENTITY_BCH_CONTROLLER).empty()) << "the fax modem sends its samples";
  ASSERT_EQ(FaxOpenCalls(), 2);

  const FaxBlock block = BlockOf({});
  EXPECT_EQ(FaxConnectRequest(&third_, 0, MODEM_TEST_DATA_LENGTH, &block), 0x2802);
  const std::vector<std::string>& lines = kormetdouble::calls;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "printf 0x1000000 'Channel limit exceed '"), lines.end());
  // The refusal itself leaves the connection standing; this release ends it. As no call is open on
  // this context, the code passed in comes up unchanged as the reason, with a shutdown as the last
  // message to the B channel.
  FaxReleaseRequest(&third_, 0x2802);
  all = Delivered();
  const std::vector<Seen> refused = To(all, connections_[2], ENTITY_NCCI);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].primitive, BL_RELEASE_IND);
  EXPECT_EQ(InfoOf(refused[0])->value, 0x2802);
  ASSERT_FALSE(To(all, connections_[2], ENTITY_BCH_CONTROLLER).empty());
  EXPECT_EQ(To(all, connections_[2], ENTITY_BCH_CONTROLLER).back().primitive, BL_SHUTDOWN);
  // Looks at the same deliveries as above, so a message to either open connection caused by the
  // refusal or its release would show here.
  for (NcciRecord* open : {&connections_[0], &connections_[1]}) {
    EXPECT_TRUE(To(all, *open, ENTITY_NCCI).empty()) << "an open call was disturbed";
    EXPECT_EQ(Context(*open)->fax.flags & FAX_CALL_OPEN, FAX_CALL_OPEN);
  }
  EXPECT_EQ(FaxOpenCalls(), 2);

  // A release with nothing ever queued ends the first call at once; its place is free again.
  SwmEntity(&connections_[0], BL_RELEASE_REQ, Block(0));
  all = Delivered();
  const std::vector<Seen> ended = To(all, connections_[0], ENTITY_NCCI);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].primitive, BL_RELEASE_IND);
  // The request carried 0, yet the reason is the kit's own: for an open call the value passed to
  // the release is not what gets reported.
  EXPECT_EQ(InfoOf(ended[0])->value, FAX_REASON_LOCAL_ABORT);
  EXPECT_EQ(FaxOpenCalls(), 1);
  // The context went through a release above, so it is marked active by hand again before it is
  // used for a new call.
  third_.active = 1;
  EXPECT_EQ(FaxConnectRequest(&third_, 0, MODEM_TEST_DATA_LENGTH, &block), 0);
  EXPECT_EQ(FaxOpenCalls(), 2);
}

TEST_F(FaxAdapterTest, TheNcpiAtTheStartCarriesTheConfiguredLawEcmAndPolling) {
  NcciRecord& c = connections_[0];
  // Polling, µ-law and no ECM are configured together, with format 3, an empty head line and a
  // polling id, so that each shows up in its own place in the NCPI.
  c.bProtocol.fax = BlockOf({0, FAX_RESOLUTION_POLLING | FAX_RESOLUTION_MU_LAW | FAX_RESOLUTION_NO_ECM, 3,
                             "+49 30 1234", "", "POLL-ID"});
  Establish(c);
  Delivered();
  UCHAR ncpi[FAX_NCPI_BUFFER] = {};
  EXPECT_EQ(FaxBuildNcpi(Context(c), ncpi, 0x1234), 0x1234);
  // The length is 32: four words (8), three empty fields of one length byte each (3), a 12-byte
  // struct with its length byte (13) and "POLL-ID" with its length byte (8). The option word is
  // 0xE082, that is 0x0082 | 0x2000 | 0x4000 | 0x8000. The reason 0x1234 sits at offset 8 of the
  // struct, low byte first.
  const UCHAR expected[] = {8 + 3 + 13 + 8,  // length
                            0, 0,            // rate: none yet
                            0x82, 0xE0,      // polling, µ-law, no ECM, no capabilities exchanged
                            3, 0,            // format
                            0, 0,            // pages
                            0, 0, 0,         // remote id, NSF, word list
                            12, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0,
                            7, 'P', 'O', 'L', 'L', '-', 'I', 'D'};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), ncpi))
      << testing::PrintToString(std::vector<UCHAR>(ncpi, ncpi + sizeof expected));
}

TEST_F(FaxAdapterTest, ABlockCutShortIsReadOnlyAsFarAsItsLength) {
  NcciRecord& c = connections_[0];
  FaxBlock block = BlockOf({0, FAX_RESOLUTION_POLLING, 0, "STATION", "", "POLL-ID"});
  // The cut falls inside the station id: 4 bytes of resolution and format, the length byte, then
  // "STA". The polling id's bytes are still in the array behind it, so reading past the length
  // would find them.
  block.length = FAX_BLOCK_HEADER + 4 + 1 + 3;  // the station id's length byte says 7, three bytes follow
  c.bProtocol.fax = block;
  Establish(c);
  Delivered();
  UCHAR ncpi[FAX_NCPI_BUFFER] = {};
  FaxBuildNcpi(Context(c), ncpi, 0);
  EXPECT_EQ(WordAt(ncpi, 3) & FAX_NCPI_POLLING, FAX_NCPI_POLLING);
  // The resolution word lies before the cut, so the call still polls, but the polling id shrinks
  // to its bare length byte: 8 + 3 + 13 + 1 = 25.
  EXPECT_EQ(ncpi[0], 8 + 3 + 13 + 1) << "a polling call without a polling id";
}

TEST(FaxNcpi, EveryFieldTheRemoteChoseIsCutSoThatTheNcpiReachesTheApplication) {
  FaxCallState fax{};
  fax.flags = FAX_CALL_OPEN | FAX_CALL_POLLING;
  // Fills 20 of the 21 bytes; the zero left by the initialisation ends the text.
  std::memset(fax.pollingId, 'P', FAX_ID_CHARS);
  FaxCallStatus status{};
  status.rateIndex = 9;
  status.highResolution = TRUE;
  status.errorCorrection = TRUE;
  status.capabilitiesExchanged = TRUE;
  status.pages = 3;
  std::memset(status.remoteId, 'R', sizeof status.remoteId);  // no terminating zero
  std::memset(status.nonStandardFacilities, 0x4E, sizeof status.nonStandardFacilities);
  // A length far beyond the array, so the copy has to be bounded by the array as well as by the
  // room in the NCPI.
  status.nonStandardFacilitiesLength = 0xFFFF;
  UCHAR ncpi[FAX_NCPI_BUFFER];
  // The pattern makes a write behind the NCPI visible: the last check expects the first byte after
  // it to be 0xEE still.
  std::memset(ncpi, 0xEE, sizeof ncpi);
  FaxFillNcpi(fax, status, ncpi, 0x3311);

  ASSERT_EQ(ncpi[0], SWM_NCPI_MAX);
  EXPECT_EQ(WordAt(ncpi, 1), 14400);
  // Only these two options remain: error correction and exchanged capabilities are both set in the
  // status, so neither of the "no" bits may appear, and the call has no µ-law flag.
  EXPECT_EQ(WordAt(ncpi, 3), FAX_NCPI_HIGH_RESOLUTION | FAX_NCPI_POLLING);
  EXPECT_EQ(WordAt(ncpi, 7), 3);
  ASSERT_EQ(ncpi[9], sizeof status.remoteId) << "the remote id is kept whole";
  // From here on the fields have variable lengths, so `at` walks over them: each step adds a
  // field's length byte and its content.
  size_t at = 10 + ncpi[9];
  const UCHAR nsf = ncpi[at];
  EXPECT_LT(nsf, sizeof status.nonStandardFacilities) << "the NSF is what is cut";
  at += 1 + nsf;
  EXPECT_EQ(ncpi[at], 0) << "word list";
  EXPECT_EQ(ncpi[at + 1], 12);
  EXPECT_EQ(WordAt(ncpi, at + 2 + 8), 0x3311) << "reason";
  at += 2 + 12;
  ASSERT_EQ(ncpi[at], FAX_ID_CHARS) << "the polling id";
  // The polling id ends exactly on the last content byte, so the NSF was cut by no more than was
  // needed to fit the fields after it.
  EXPECT_EQ(at + 1 + FAX_ID_CHARS, 1U + SWM_NCPI_MAX);
  EXPECT_EQ(ncpi[1 + SWM_NCPI_MAX], 0xEE) << "written past the NCPI";
}

TEST_F(FaxAdapterTest, ConfirmationsOutOfStepEndTheCall) {
  NcciRecord& c = connections_[0];
  Establish(c);
  Delivered();
  SwmChannelContext* context = Context(c);
  const ULONG outstanding = context->fax.unconfirmedSamples;
  ASSERT_GT(outstanding, 0u);
  UCHAR samples[FAX_SAMPLE_BLOCK] = {};
  // Three ways to be out of step: no samples at all, one more than are outstanding, and a
  // plausible length with a pointer that is not the oldest copy. None of them may use up a slot,
  // since the proper confirmation below is still accepted.
  EXPECT_EQ(FaxDataConfirm(context, 0, samples), 0x1601);
  EXPECT_EQ(FaxDataConfirm(context, static_cast<USHORT>(outstanding + 1), samples), 0x1601);
  EXPECT_EQ(FaxDataConfirm(context, FAX_SAMPLE_BLOCK, samples), 0x1601) << "not the block sent first";
  EXPECT_EQ(FaxDataConfirm(context, FAX_SAMPLE_BLOCK, context->fax.sampleSlots[context->fax.firstSlot]), 0);
  // One block has been confirmed but others are still on their way, so the end of transmission
  // comes too early.
  EXPECT_EQ(BchEndOfTransmission(context), 0x1604);
  EXPECT_EQ(FaxDataIndication(&third_, FAX_SAMPLE_BLOCK, samples), 0x1808) << "no fax call there";
  // Starts at 1 so that the zero checked below must have been written by the refused request.
  USHORT taken = 1;
  EXPECT_EQ(FaxDataRequest(&third_, 1, samples, &taken), 0x2802);
  EXPECT_EQ(taken, 0);
}

struct LevelCase {
  const char* name;
  SHORT configured;
  USHORT level;
};

class FaxTransmitLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FaxTransmitLevels, AreTheMagnitudeWithin4To31And10ForNone) {
  EXPECT_EQ(FaxTransmitLevel(static_cast<USHORT>(GetParam().configured)), GetParam().level);
}

// The rows cover the sign being dropped (-10 gives 10), zero standing for the default 10, and both
// limits (40 gives 31, 2 gives 4). -32768 is there because its magnitude does not fit a SHORT; it
// must still end at 31.
INSTANTIATE_TEST_SUITE_P(Levels, FaxTransmitLevels,
                         ::testing::Values(LevelCase{"minus 10", -10, 10}, LevelCase{"none", 0, 10},
                                           LevelCase{"40", 40, 31}, LevelCase{"2", 2, 4},
                                           LevelCase{"minus 32768", -32768, 31}),
                         testsupport::RowName());

}  // namespace

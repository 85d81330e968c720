// Entity 17 and the data-modem adapter driven directly, with the entities
// below and above recorded and the kit behind the adapter.
#include "swm_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "app_table.h"
#include "capi_params.h"
#include "heap.h"
#include "kernel_test_support.h"
#include "mdm_adapter.h"
#include "modem_test_connection.h"
#include "modemkit/mdm_kit.h"
#include "ncci_record.h"
#include "ntctl/clock.h"
#include "swm_test_neighbours.h"
#include "testsupport/row_name.h"

namespace {

// The A-law code of the smallest positive sample: 0x80 with its even bits inverted, 0x80 ^ 0x55 =
// 0xD5.
constexpr UCHAR A_LAW_SILENCE = 0xD5;
// One byte per sample at 8000 samples a second: 160 bytes last 20 ms.
constexpr USHORT SAMPLE_BLOCK = 160;

// Two activated connections of one application, on B channels 1 and 2. Tests pass messages to
// SwmEntity directly and read what it posted with Delivered, which starts anew on each call.
class SwmEntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    InstallSoftModem();
    SwmNeighbours::Install();
    app_.Init();
    for (USHORT i = 0; i < 2; ++i) {
      NcciRecord& c = connections_[i];
      app_.Connect(c, static_cast<USHORT>(i + 1), 2400, 0);
      ASSERT_EQ(EntityAllocWorker(&c), 1u);
      SwmEntity(&c, BL_ACTIVATE, 0);
    }
    std::fill(std::begin(samples_), std::end(samples_), A_LAW_SILENCE);
  }
  void TearDown() override {
    for (NcciRecord& c : connections_) {
      // Frees the one data modem for the next test. A connection that has already ended has active
      // cleared and posts no second end.
      MDM_ReleaseRequest(Context(c), 0);
      EXPECT_TRUE(EntityStopWorker(&c));
    }
  }

  static SwmChannelContext* Context(NcciRecord& c) { return static_cast<SwmChannelContext*>(c.softModemContext); }
  // The entity frees the info block of a request, so each request takes a new one from the
  // application's heap.
  ULONG_PTR Block(USHORT value) { return reinterpret_cast<ULONG_PTR>(BuildInfoBlock(&application_, value, nullptr)); }

  // What the entities posted since the last call.
  std::vector<Seen> Delivered() { return SwmNeighbours::Delivered(connections_); }
  static std::vector<Seen> To(const std::vector<Seen>& all, NcciRecord& c, USHORT entity) {
    return SwmNeighbours::To(all, c, entity);
  }
  void Establish(NcciRecord& c) { SwmEntity(&c, BL_ESTABLISH_REQ, Block(0)); }
  // 20 ms of silence from the line.
  void Samples(NcciRecord& c) {
    // One descriptor serves every sample block, as the entity is done with it when the call
    // returns.
    sampleDescriptor_ = {1, &c, samples_, SAMPLE_BLOCK, 0, samples_, SAMPLE_BLOCK, 0, 0, 0};
    SwmEntity(&c, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(&sampleDescriptor_));
  }
  // The block itself is linked into the send queue, not a copy, so the caller keeps it alive until
  // it is confirmed or the connection ends. Its address is what BL_DATA_CONF brings back.
  ULONG_PTR Send(NcciRecord& c, SendBlock& block, UCHAR* data, USHORT length) {
    SendBlockClear(&block);
    block.data = data;
    block.length = length;
    SwmEntity(&c, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(&block));
    return reinterpret_cast<ULONG_PTR>(&block);
  }

  ModemTestApplication app_;
  AppRecord& application_ = app_.record;
  NcciRecord connections_[2]{};
  UCHAR samples_[SAMPLE_BLOCK];
  BufferDescriptor sampleDescriptor_{};
};

struct NcpiCase {
  const char* name;
  UCHAR length;
  USHORT structLength;  // as the application gets it, its length byte included
};

class SwmNcpiTest : public SwmEntityTest, public ::testing::WithParamInterface<NcpiCase> {};

// Ends the connection straight through the callback. With 112 content bytes structLength is 113,
// length byte included; with 113 ReasonBlock drops the NCPI and the application gets 1, a lone
// zero length byte.
TEST_P(SwmNcpiTest, AnNcpiLongerThan112BytesReachesTheApplicationEmpty) {
  NcciRecord& c = connections_[0];
  Establish(c);
  // Discards what establishing posted, so the counts below cover the disconnect alone.
  Delivered();
  std::vector<UCHAR> ncpi(GetParam().length + 1U, 0x5A);
  ncpi[0] = GetParam().length;
  BchDisconnectIndication(Context(c), 0x3301, ncpi.data());
  const std::vector<Seen> all = Delivered();
  const std::vector<Seen> up = To(all, c, ENTITY_NCCI);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].primitive, BL_RELEASE_IND);
  EXPECT_EQ(InfoOf(up[0])->value, 0x3301);
  EXPECT_EQ(InfoOf(up[0])->structLength, GetParam().structLength);
  EXPECT_EQ(InfoOf(up[0])->structBytes[0], GetParam().structLength - 1);
  ASSERT_EQ(To(all, c, ENTITY_BCH_CONTROLLER).size(), 1u);
  EXPECT_EQ(To(all, c, ENTITY_BCH_CONTROLLER)[0].primitive, BL_SHUTDOWN);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SwmNcpiTest,
                         ::testing::Values(NcpiCase{"none", 0, 1}, NcpiCase{"four bytes", 4, 5},
                                           NcpiCase{"112 bytes", 112, 113}, NcpiCase{"113 bytes", 113, 1},
                                           NcpiCase{"200 bytes", 200, 1}),
                         testsupport::RowName());

TEST_F(SwmEntityTest, DataWhileNotAllowedIsConfirmedAtOnceAsNotSentAndAllowedDataAsSent) {
  NcciRecord& c = connections_[0];
  UCHAR bytes[100] = {1, 2, 3};
  SendBlock early;
  // After activation both active and dataAllowed are 0, so this block skips the queue and comes
  // straight back.
  const ULONG_PTR refused = Send(c, early, bytes, sizeof bytes);
  Establish(c);
  Samples(c);
  SendBlock later;
  const ULONG_PTR taken = Send(c, later, bytes, sizeof bytes);
  const std::vector<Seen> up = To(Delivered(), c, ENTITY_NCCI);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].primitive, BL_DATA_CONF);
  EXPECT_EQ(up[0].data, refused);
  EXPECT_EQ(early.info, CAPI_WRONG_STATE) << "a block not sent must not look sent";
  EXPECT_EQ(up[1].primitive, BL_DATA_CONF);
  EXPECT_EQ(up[1].data, taken);
  EXPECT_EQ(later.info, 0);
}

TEST_F(SwmEntityTest, DataQueuedBeforeTheFirstSamplesGoesOnceTheModemStarts) {
  NcciRecord& c = connections_[0];
  Establish(c);
  UCHAR bytes[100] = {1, 2, 3};
  SendBlock block;
  const ULONG_PTR sent = Send(c, block, bytes, sizeof bytes);
  EXPECT_TRUE(To(Delivered(), c, ENTITY_NCCI).empty()) << "no modem runs before the line's first samples";
  // The sample message lifts the transmit block, and the pump at its end hands over the waiting
  // data.
  Samples(c);
  const std::vector<Seen> up = To(Delivered(), c, ENTITY_NCCI);
  ASSERT_EQ(up.size(), 1u) << "the send queue stays blocked";
  EXPECT_EQ(up[0].primitive, BL_DATA_CONF);
  EXPECT_EQ(up[0].data, sent);
  EXPECT_EQ(block.info, 0);
}

TEST_F(SwmEntityTest, AReleaseWithNothingQueuedEndsTheConnectionAtOnceAndFreesTheModem) {
  NcciRecord& c = connections_[0];
  Establish(c);
  // The empty queue makes ReleaseReq return SWM_ERR_STATE, yet the application sees the kit's
  // reason, since MDM_ReleaseRequest uses the passed error only for a connection that is not the
  // open one.
  SwmEntity(&c, BL_RELEASE_REQ, Block(0));
  const std::vector<Seen> all = Delivered();
  const std::vector<Seen> up = To(all, c, ENTITY_NCCI);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].primitive, BL_RELEASE_IND);
  EXPECT_EQ(InfoOf(up[0])->value, MDM_REASON_NO_CONNECT) << "the modems never connected";
  // One length byte and four content bytes; this has to hold before the comparison reads all five.
  ASSERT_EQ(InfoOf(up[0])->structLength, 5);
  const UCHAR noConnection[] = {4, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(noConnection), std::end(noConnection), InfoOf(up[0])->structBytes));
  EXPECT_FALSE(To(all, c, ENTITY_BCH_CONTROLLER).empty());
  EXPECT_EQ(To(all, c, ENTITY_BCH_CONTROLLER).back().primitive, BL_SHUTDOWN);

  Establish(connections_[1]);
  EXPECT_TRUE(To(Delivered(), connections_[1], ENTITY_NCCI).empty()) << "the modem is free for the next connection";
}

TEST_F(SwmEntityTest, ASecondModemConnectionIsRefusedAndTheFirstGoesOn) {
  NcciRecord& first = connections_[0];
  NcciRecord& second = connections_[1];
  Establish(first);
  Samples(first);
  // The connect call fails with MDM_ERR_ALREADY_OPEN, which comes back as the reason because the
  // second connection never became the open one.
  Establish(second);
  const std::vector<Seen> all = Delivered();
  const std::vector<Seen> refused = To(all, second, ENTITY_NCCI);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].primitive, BL_RELEASE_IND);
  EXPECT_EQ(InfoOf(refused[0])->value, MDM_ERR_ALREADY_OPEN);
  EXPECT_TRUE(To(all, first, ENTITY_NCCI).empty());

  UCHAR bytes[10] = {};
  SendBlock block;
  const ULONG_PTR sent = Send(first, block, bytes, sizeof bytes);
  const std::vector<Seen> up = To(Delivered(), first, ENTITY_NCCI);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].primitive, BL_DATA_CONF);
  EXPECT_EQ(up[0].data, sent);
  EXPECT_EQ(block.info, 0);
}

TEST_F(SwmEntityTest, TricklingCharactersGoUpOnceMoreThan400MsOfSamplesHavePassed) {
  NcciRecord& c = connections_[0];
  Establish(c);
  const UCHAR bytes[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  EXPECT_EQ(MdmQueueReceivedBlock(bytes, sizeof bytes), 0);
  // Each block is 160 / 8 = 20 units, so 20 blocks make exactly MDM_DELIVERY_UNITS, 400, which is
  // not yet enough; block 21 makes 420.
  for (int block = 0; block < 20; ++block) Samples(c);  // 400 ms
  EXPECT_TRUE(To(Delivered(), c, ENTITY_NCCI).empty());
  Samples(c);
  const std::vector<Seen> up = To(Delivered(), c, ENTITY_NCCI);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].primitive, BL_DATA_IND);
  const auto* descriptor = reinterpret_cast<const BufferDescriptor*>(up[0].data);
  ASSERT_EQ(descriptor->length, sizeof bytes);
  EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), descriptor->current));
}

TEST_F(SwmEntityTest, TheKitIsHeldBackAbove4096WaitingBytesAndAFullRingRefusesABlock) {
  application_.descriptorCount = 1;  // only the spare: nothing can go up
  NcciRecord& c = connections_[0];
  Establish(c);
  std::vector<UCHAR> bytes(MDM_RING_SIZE, 0x33);
  // 4096 waiting bytes do not exceed the limit, and 4097 do. The next 6144 - 4097 = 2047 bytes
  // fill the ring, after which a single byte is refused and the count stays at 6144.
  EXPECT_EQ(MdmQueueReceivedBlock(bytes.data(), 4096), 0);
  EXPECT_EQ(MdmQueueReceivedBlock(bytes.data(), 1), 1);
  EXPECT_EQ(MdmQueueReceivedBlock(bytes.data(), MDM_RING_SIZE - 4097), 1) << "exactly full";
  EXPECT_EQ(MdmQueueReceivedBlock(bytes.data(), 1), -1);
  EXPECT_EQ(MdmReceiveWaiting(), MDM_RING_SIZE);
}

TEST(MdmAdapter, RatesMapToTheFirstKitCodeAtLeastAsHigh) {
  // 1201 goes up to the code after 1200's, and 2000 shares 2400's. Both 0 and a rate above 33600
  // give 33600's code, 25.
  const std::pair<USHORT, ULONG> rates[] = {{300, 1},  {1200, 3},  {1201, 4},  {2000, 5},
                                            {2400, 5}, {33600, 25}, {40000, 25}, {0, 25}};
  for (auto [rate, code] : rates) EXPECT_EQ(MdmRateCode(rate), code) << rate;
}

TEST(MdmAdapter, CharacterFormatPacksBitsParityAndStopBits) {
  // The low four bits hold the bits per character, with 0 giving 8. Parity 2 alone adds 0x80;
  // parity 1 with stop bits 1 adds 0x60.
  EXPECT_EQ(MdmCharacterFormat(0, 1, 1), 0x68u);
  EXPECT_EQ(MdmCharacterFormat(7, 2, 0), 0x87u);
  EXPECT_EQ(MdmCharacterFormat(8, 0, 0), 0x08u);
}

}  // namespace

/*
 * Puts manufacturer requests of the trace and line classes through CAL_PutMessage and compares
 * what the application then drains, in hex, as well as the records the requests change. Put builds
 * the message and Bodies empties the queue and strips the headers, so a test that wants only later
 * messages calls Bodies or Drain once beforehand. Notifications with no request behind them are
 * raised by calling MfrSendTraceInd, MfrNotifyAll or MfrSendCallNotification directly. The adapter
 * is one static record, set anew before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapter_record.h"
#include "capi_layer_test_support.h"
#include "l3_descriptor.h"
#include "l3_spid.h"
#include "l3_variant.h"
#include "mfr_line.h"
#include "mfr_request.h"
#include "mfr_trace.h"
#include "testsupport/hex.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Outside the fixture because the seam is a lambda without captures, which can reach only static
// storage.
AdapterRecord adapter;

// A North American controller: endpoint 1 with SPID "0123" and number
// 5551234, initialised; endpoint 2 empty.
class ManufacturerTest : public CapiLayerTest {
 protected:
  void SetUp() override {
    CapiLayerTest::SetUp();
    adapter = {};
    adapter.ControllerNumber = 1;
    adapter.ControllerPresent = 1;
    adapter.DProtocol = L3_PROTOCOL_NI1;
    std::strcpy(adapter.Endpoint[0].Spid, "0123");
    // The first octet is the number's type; the digits follow from index 1 and are what a report
    // shows.
    adapter.Endpoint[0].Numbers[0][0] = 0xC1;
    std::strcpy(reinterpret_cast<char*>(adapter.Endpoint[0].Numbers[0] + 1), "5551234");
    adapter.Endpoint[0].SpidProperty = 4;
    adapter.Endpoint[0].SpidState = SPID_STATE_INITIALISED;
    adapter.Endpoint[1].SpidProperty = 2;
    capiLayerSeams.controllerRecord = [](ULONG controller) -> AdapterRecord* {
      return controller == 1 ? &adapter : nullptr;
    };
    applId = Register();
  }

  // From the fixture's application, or from `from`.
  USHORT Put(USHORT mfrClass, const Bytes& classData, USHORT from = 0) {
    Bytes message(18, 0);
    CapiByteWriter writer(message);
    writer.Word(CAPI_MSG_APPL_ID, from != 0 ? from : applId);
    writer.Word(CAPI_MSG_COMMAND, CAPI_MANUFACTURER_REQ);
    writer.Word(CAPI_MSG_NUMBER, 9);
    writer.Dword(8, 1);
    writer.Bytes(12, std::span<const UCHAR>(reinterpret_cast<const UCHAR*>("Rax_"), 4));
    writer.Word(16, mfrClass);
    message.insert(message.end(), classData.begin(), classData.end());
    // A new writer is needed: the insert can move the vector's storage, and the full length is
    // known only now.
    CapiByteWriter(message).Word(CAPI_MSG_LENGTH, static_cast<USHORT>(message.size()));
    return CAL_PutMessage(&context, message.data(), static_cast<USHORT>(message.size()), nullptr, TRUE);
  }

  // The messages after their header (controller, id, class, data), in hex.
  std::vector<std::string> Bodies() {
    std::vector<std::string> bodies;
    for (const Bytes& message : Drain(applId)) {
      bodies.push_back(testsupport::Hex(std::span(message).subspan(CAPI_MSG_HEADER_SIZE)));
    }
    return bodies;
  }

  USHORT applId = 0;
};

// Controller 1 as a double word, then the maker id's four characters.
const std::string kHead = "01 00 00 00 52 61 78 5F";

TEST_F(ManufacturerTest, LineReportHoldsStatesServicesAndTwelveStructs) {
  ASSERT_EQ(Put(MFR_CLASS_LINE, {1, 0, 0, 0}), 0);
  // After class 32: sub-kind 1, the fixed 1, states 6 and 0, services 4 and 2, SPID "0123", number
  // "5551234", then ten empty structs, four for endpoint 1's other numbers and six for endpoint 2.
  // The confirmation with info 0 comes last.
  EXPECT_EQ(Bodies(), (std::vector<std::string>{
                          kHead + " 20 00 01 00 01 00 06 00 00 00 04 00 02 00 04 30 31 32 33 07 35 35 35 31 32 33 34 "
                                  "00 00 00 00 00 00 00 00 00 00",
                          kHead + " 20 00 00 00 00 00"}));
}

TEST_F(ManufacturerTest, LineRewriteTooShortChangesNothing) {
  // Sub-operation 3, value, four words, then only two of the twelve structs.
  ASSERT_EQ(Put(MFR_CLASS_LINE, {3, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, '9', '9', 0}), 0);
  // The confirmation's info is 0x2007, low byte first.
  EXPECT_EQ(Bodies(), (std::vector<std::string>{kHead + " 20 00 07 20 00 00"}));
  EXPECT_STREQ(adapter.Endpoint[0].Spid, "0123");
  EXPECT_EQ(adapter.Endpoint[0].SpidState, SPID_STATE_INITIALISED);
}

TEST_F(ManufacturerTest, LineRewriteCutsLongTextsAndMarksNumbersUnknown) {
  // Sub-operation 3, value 1, both states 0, services 1 and 2. The 25-character SPID, the number
  // and ten empty structs make up the twelve.
  Bytes data{3, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0};
  const std::string longSpid = "0123456789012345678901234";
  data.push_back(static_cast<UCHAR>(longSpid.size()));
  data.insert(data.end(), longSpid.begin(), longSpid.end());
  data.insert(data.end(), {3, '7', '7', '7'});
  data.insert(data.end(), 10, 0);
  ASSERT_EQ(Put(MFR_CLASS_LINE, data), 0);
  EXPECT_EQ(std::string(adapter.Endpoint[0].Spid), longSpid.substr(0, kRecordSpidBytes - 1));
  // The old type octet 0xC1 is replaced, as the request carries digits alone.
  EXPECT_EQ(adapter.Endpoint[0].Numbers[0][0], 0x80);
  EXPECT_STREQ(reinterpret_cast<const char*>(adapter.Endpoint[0].Numbers[0] + 1), "777");
  EXPECT_EQ(adapter.Endpoint[0].SpidProperty, 1);
  EXPECT_EQ(adapter.Endpoint[1].SpidProperty, 2);
  EXPECT_EQ(adapter.Endpoint[0].LastNumberIndex, 4);
  EXPECT_EQ(adapter.Endpoint[0].SpidState, SPID_STATE_NEEDED);
  EXPECT_EQ(AppFind(applId)->spidConfiguration, 1);
}

// The struct's 9 octets are 4 of SPID 1, a zero, 2 of SPID 2, a zero and the closing zero.
TEST_F(ManufacturerTest, SpidStateTraceCarriesStatesVariantAndSpids) {
  adapter.Endpoint[1].SpidState = SPID_STATE_SENT;
  std::strcpy(adapter.Endpoint[1].Spid, "45");
  ASSERT_EQ(Put(MFR_CLASS_TRACE, {4, 0}), 0);
  // Endpoint 1 initialised (3), endpoint 2 not (2); variant 10; "0123" 0 "45" 0 0.
  EXPECT_EQ(Bodies(), (std::vector<std::string>{kHead + " 19 00 04 00 03 02 0A 00 09 30 31 32 33 00 34 35 00 00",
                                                kHead + " 19 00 00 00 00 00"}));
}

TEST_F(ManufacturerTest, TraceIndicationsGoOnlyToSubscribersOfTheirKind) {
  const USHORT other = Register();
  ASSERT_EQ(Put(MFR_CLASS_TRACE, {0, 0}), 0);
  // Discards the confirmation of the subscription.
  Bodies();
  const UCHAR frame[] = {0x02, 0x01, 0x7F};
  MfrSendTraceInd(MFR_TRACE_FRAME, MFR_TRACE_SENT, frame);
  MfrSendTraceInd(MFR_TRACE_LAYER1, 1, frame);
  // Only the frame arrives: kind 0, value 0x80, three octets. The layer-1 trace needs bit 2 of the
  // mask, and `other` has subscribed to nothing.
  EXPECT_EQ(Bodies(), (std::vector<std::string>{kHead + " 19 00 00 00 80 00 03 02 01 7F"}));
  EXPECT_TRUE(Drain(other).empty());
}

TEST_F(ManufacturerTest, TraceOfAFrameFrom255OctetsUsesTheLongStruct) {
  ASSERT_EQ(Put(MFR_CLASS_TRACE, {0, 0}), 0);
  Bodies();
  const Bytes frame(300, 0x5A);
  MfrSendTraceInd(MFR_TRACE_FRAME, MFR_TRACE_RECEIVED, frame);
  const std::vector<Bytes> messages = Drain(applId);
  ASSERT_EQ(messages.size(), 1u);
  const Bytes& m = messages[0];
  // 18 octets up to the class data, 4 for kind and value, 3 for 0xFF and the word length, then the
  // frame; so the mark stands at 22 and the length at 23.
  ASSERT_EQ(m.size(), 25u + 300);
  EXPECT_EQ(CapiByteReader(m).Word(CAPI_MSG_LENGTH), m.size());
  EXPECT_EQ(m[22], 0xFF);
  EXPECT_EQ(CapiByteReader(m).Word(23), 300);
}

TEST_F(ManufacturerTest, LineNotificationFollowsTheFlag) {
  const USHORT watcher = Register();
  ASSERT_EQ(Put(MFR_CLASS_LINE, {4, 0, 1, 0}, watcher), 0);
  Drain(watcher);
  MfrNotifyAll(&adapter);
  ASSERT_EQ(Drain(watcher).size(), 1u);
  // The fixture's application has not set its flag, so nothing reaches it.
  EXPECT_TRUE(Drain(applId).empty());
  ASSERT_EQ(Put(MFR_CLASS_LINE, {4, 0, 0, 0}, watcher), 0);
  Drain(watcher);
  MfrNotifyAll(&adapter);
  EXPECT_TRUE(Drain(watcher).empty());
}

TEST_F(ManufacturerTest, CallNotificationGoesToTheApplicationsThatConfiguredTheSpids) {
  AppFind(applId)->spidConfiguration = 1;
  const USHORT other = Register();
  const UCHAR spid[] = {'0', '1'};
  const UCHAR speech[] = {0x80, 0x90, 0xA3};
  const UCHAR called[] = {0xC1, '5', '5'};
  L3Descriptor d{};
  d.controller = &adapter;
  d.ies[SLOT_SPID] = {0x3A, sizeof spid, IE_ACCEPTED, spid};
  d.ies[SLOT_BEARER_CAPABILITY] = {0x04, sizeof speech, IE_ACCEPTED, speech};
  d.ies[SLOT_CALLED_NUMBER] = {0x70, sizeof called, IE_ACCEPTED, called};
  // The called number loses its type octet 0xC1 and arrives as two digits.
  MfrSendCallNotification(&d, 6);
  // Voice sets bit 1, and one is added: 3; the word 6; no information request.
  EXPECT_EQ(Bodies(), (std::vector<std::string>{kHead + " 20 00 02 00 01 00 03 00 06 00 00 00 02 30 31 02 35 35"}));
  EXPECT_TRUE(Drain(other).empty());
}

}  // namespace

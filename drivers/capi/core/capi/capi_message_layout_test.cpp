// Every message the layer builds or accepts, against the parameter lists of
// the CAPI 2.0 standard written out here (offset and size of each fixed
// parameter, then the number of struct parameters), so that a wrong layout
// in the shared headers fails here rather than agreeing with itself.
#include <gtest/gtest.h>

#include <string>

#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_layer_test_support.h"

namespace {

struct StandardParameter {
  USHORT offset;
  USHORT size;  // 0: a struct
};

struct StandardMessage {
  USHORT commandWord;
  const char* name;
  std::vector<StandardParameter> parameters;
};

constexpr StandardParameter S{0, 0};

// From the standard's message definitions: Controller/PLCI/NCCI dword at 8.
const std::vector<StandardMessage> kStandard = {
    {0x8001, "ALERT_REQ", {{8, 4}, S}},
    {0x8101, "ALERT_CONF", {{8, 4}, {12, 2}}},
    {0x8002, "CONNECT_REQ", {{8, 4}, {12, 2}, S, S, S, S, S, S, S, S, S}},
    {0x8102, "CONNECT_CONF", {{8, 4}, {12, 2}}},
    {0x8202, "CONNECT_IND", {{8, 4}, {12, 2}, S, S, S, S, S, S, S, S}},
    {0x8302, "CONNECT_RESP", {{8, 4}, {12, 2}, S, S, S, S, S}},
    {0x8203, "CONNECT_ACTIVE_IND", {{8, 4}, S, S, S}},
    {0x8303, "CONNECT_ACTIVE_RESP", {{8, 4}}},
    {0x8004, "DISCONNECT_REQ", {{8, 4}, S}},
    {0x8104, "DISCONNECT_CONF", {{8, 4}, {12, 2}}},
    {0x8204, "DISCONNECT_IND", {{8, 4}, {12, 2}}},
    {0x8304, "DISCONNECT_RESP", {{8, 4}}},
    // Controller, Info mask, CIP mask, CIP mask 2, calling number, calling subaddress.
    {0x8005, "LISTEN_REQ", {{8, 4}, {12, 4}, {16, 4}, {20, 4}, S, S}},
    {0x8105, "LISTEN_CONF", {{8, 4}, {12, 2}}},
    {0x8008, "INFO_REQ", {{8, 4}, S, S}},
    {0x8108, "INFO_CONF", {{8, 4}, {12, 2}}},
    {0x8208, "INFO_IND", {{8, 4}, {12, 2}, S}},
    {0x8308, "INFO_RESP", {{8, 4}}},
    {0x8041, "SELECT_B_PROTOCOL_REQ", {{8, 4}, S}},
    {0x8141, "SELECT_B_PROTOCOL_CONF", {{8, 4}, {12, 2}}},
    {0x8082, "CONNECT_B3_REQ", {{8, 4}, S}},
    {0x8182, "CONNECT_B3_CONF", {{8, 4}, {12, 2}}},
    {0x8282, "CONNECT_B3_IND", {{8, 4}, S}},
    {0x8382, "CONNECT_B3_RESP", {{8, 4}, {12, 2}, S}},
    {0x8283, "CONNECT_B3_ACTIVE_IND", {{8, 4}, S}},
    {0x8383, "CONNECT_B3_ACTIVE_RESP", {{8, 4}}},
    {0x8084, "DISCONNECT_B3_REQ", {{8, 4}, S}},
    {0x8184, "DISCONNECT_B3_CONF", {{8, 4}, {12, 2}}},
    {0x8284, "DISCONNECT_B3_IND", {{8, 4}, {12, 2}, S}},
    {0x8384, "DISCONNECT_B3_RESP", {{8, 4}}},
    // NCCI, Data (32-bit address), DataLength, DataHandle, Flags: 22 bytes.
    {0x8086, "DATA_B3_REQ", {{8, 4}, {12, 4}, {16, 2}, {18, 2}, {20, 2}}},
    {0x8186, "DATA_B3_CONF", {{8, 4}, {12, 2}, {14, 2}}},
    {0x8286, "DATA_B3_IND", {{8, 4}, {12, 4}, {16, 2}, {18, 2}, {20, 2}}},
    {0x8386, "DATA_B3_RESP", {{8, 4}, {12, 2}}},
    {0x8087, "RESET_B3_REQ", {{8, 4}, S}},
    {0x8187, "RESET_B3_CONF", {{8, 4}, {12, 2}}},
    {0x8287, "RESET_B3_IND", {{8, 4}, S}},
    {0x8387, "RESET_B3_RESP", {{8, 4}}},
    {0x8288, "CONNECT_B3_T90_ACTIVE_IND", {{8, 4}, S}},
    {0x8388, "CONNECT_B3_T90_ACTIVE_RESP", {{8, 4}}},
    // Controller and manufacturer id, then the maker's own bytes.
    {0x80FF, "MANUFACTURER_REQ", {{8, 4}, {12, 4}}},
    {0x81FF, "MANUFACTURER_CONF", {{8, 4}, {12, 4}}},
    {0x82FF, "MANUFACTURER_IND", {{8, 4}, {12, 4}}},
    {0x83FF, "MANUFACTURER_RESP", {{8, 4}, {12, 4}}},
};

TEST(CapiMessageLayout, EveryMessageHasTheStandardsParameters) {
  EXPECT_EQ(std::size(kCapiMessages), kStandard.size()) << "messages in the shared table";
  for (const StandardMessage& expected : kStandard) {
    const CapiMessageDefinition* definition = CapiFindMessage(expected.commandWord);
    ASSERT_NE(definition, nullptr) << expected.name << " is missing";
    EXPECT_STREQ(definition->name, expected.name);
    const std::string letters = definition->parameters;
    ASSERT_EQ(letters.size(), expected.parameters.size()) << expected.name << ": " << letters;
    for (size_t i = 0; i < letters.size(); ++i) {
      EXPECT_EQ(CapiParameterWidth(letters[i]), expected.parameters[i].size) << expected.name << " parameter " << i;
      if (expected.parameters[i].size != 0) {
        EXPECT_EQ(CapiFixedOffset(*definition, i), expected.parameters[i].offset)
            << expected.name << " parameter " << i;
      }
    }
  }
}

TEST(CapiMessageLayout, DataB3FieldsSitWhereTheStandardPutsThem) {
  EXPECT_EQ(CAPI_DATA_B3_NCCI, 8u);
  EXPECT_EQ(CAPI_DATA_B3_DATA, 12u);
  EXPECT_EQ(CAPI_DATA_B3_DATA_LENGTH, 16u);
  EXPECT_EQ(CAPI_DATA_B3_DATA_HANDLE, 18u);
  EXPECT_EQ(CAPI_DATA_B3_FLAGS, 20u);
  EXPECT_EQ(CAPI_DATA_B3_MESSAGE_SIZE, 22u);
  EXPECT_EQ(CAPI_DATA_B3_CONF_DATA_HANDLE, 12u);
  EXPECT_EQ(CAPI_DATA_B3_CONF_INFO, 14u);
}

class BuiltMessages : public CapiLayerTest {};

using Bytes = std::vector<UCHAR>;

TEST_F(BuiltMessages, MatchTheStandardByteForByte) {
  const USHORT id = Register();
  AppRecord* app = AppFind(id);
  const UCHAR called[] = {0x81, '5', '6'};
  const UCHAR calling[] = {0x81, '1', '2', '3'};
  const UCHAR bc[] = {0x80, 0x90, 0xA3};
  const UCHAR ncpi[] = {0xAA, 0xBB};
  const StructRef ncpiRef{2, ncpi};
  InfoBlock* block = BuildInfoBlock(app, 0x3301, &ncpiRef);
  ASSERT_NE(block, nullptr);
  // Data addresses travel as 32 bits: the block comes from the pool.
  auto* data = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 4, MakePoolTag("Test")));

  CapiSendConf(app, 0x1234, CAPI_LISTEN_CONF, 1, 0x2002);
  CapiSendConnectInd(app, 0x101, 1, {{3, called}, {4, calling}, {}, {}, {3, bc}, {}, {}});
  CapiSendConnectActiveInd(app, 0x101, nullptr);
  CapiSendDisconnectInd(app, 0x101, 0x10);
  CapiSendB3Ind(app, CAPI_CONNECT_B3_IND, 0x10101, block);
  CapiSendDisconnectB3Ind(app, 0x10101, block);
  CapiSendDataB3Conf(app, 0x10101, 0x77, 5, 0);
  CapiSendDataB3Ind(app, 0x10101, data, 4, 1, 0);
  HeapFree(block);
  ExFreePoolWithTag(data, MakePoolTag("Test"));

  const auto data32 = PtrToUlongChecked(data);
  const Bytes expected[] = {
      // LISTEN_CONF: Controller dword, Info word; the request's number.
      {14, 0, 1, 0, 0x05, 0x81, 0x34, 0x12, 1, 0, 0, 0, 0x02, 0x20},
      // CONNECT_IND: PLCI, CIP, called number, calling number with octet
      // 3a added, called and calling subaddress, BC, LLC, HLC, additional info.
      {33, 0, 1, 0, 0x02, 0x82, 0, 0, 0x01, 0x01, 0, 0, 1, 0,                 //
       3, 0x81, '5', '6', 5, 0x01, 0x80, '1', '2', '3', 0, 0, 3, 0x80, 0x90, 0xA3, 0, 0, 0},
      // CONNECT_ACTIVE_IND: PLCI, three empty structs.
      {15, 0, 1, 0, 0x03, 0x82, 1, 0, 0x01, 0x01, 0, 0, 0, 0, 0},
      // DISCONNECT_IND: the bare cause 0x10 as 0x3410.
      {14, 0, 1, 0, 0x04, 0x82, 2, 0, 0x01, 0x01, 0, 0, 0x10, 0x34},
      // CONNECT_B3_IND: NCCI, NCPI.
      {15, 0, 1, 0, 0x82, 0x82, 3, 0, 0x01, 0x01, 0x01, 0, 2, 0xAA, 0xBB},
      // DISCONNECT_B3_IND: NCCI, Reason_B3, NCPI.
      {17, 0, 1, 0, 0x84, 0x82, 4, 0, 0x01, 0x01, 0x01, 0, 0x01, 0x33, 2, 0xAA, 0xBB},
      // DATA_B3_CONF: NCCI, DataHandle, Info; the request's number.
      {16, 0, 1, 0, 0x86, 0x81, 0x77, 0, 0x01, 0x01, 0x01, 0, 5, 0, 0, 0},
      // DATA_B3_IND: NCCI, Data as a 32-bit address, DataLength, DataHandle, Flags.
      {22, 0, 1, 0, 0x86, 0x82, 5, 0, 0x01, 0x01, 0x01, 0, static_cast<UCHAR>(data32),
       static_cast<UCHAR>(data32 >> 8), static_cast<UCHAR>(data32 >> 16), static_cast<UCHAR>(data32 >> 24), 4, 0, 1,
       0, 0, 0},
  };
  const auto built = Drain(id);
  ASSERT_EQ(built.size(), std::size(expected));
  for (size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(built[i], expected[i]) << "message " << i;
  }
}

TEST_F(BuiltMessages, PartyNumberWithOctet3aIsCopiedUnchanged) {
  const UCHAR withOctet3a[] = {0x01, 0x80, '1', '2', '3'};
  UCHAR out[8] = {};
  EXPECT_EQ(CopyPartyNumber(out, withOctet3a, 5), out + 6);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{5, 0x01, 0x80, '1', '2', '3'}));
  EXPECT_EQ(PartyNumberSize({5, withOctet3a}), 5);
}

TEST_F(BuiltMessages, DisconnectReasonsOtherThanBareCausesPassUnchanged) {
  const USHORT id = Register();
  CapiSendDisconnectInd(AppFind(id), 1, CAPI_REASON_L1_DEACTIVATED);
  CapiSendDisconnectInd(AppFind(id), 1, 0);
  const auto built = Drain(id);
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(WordAt(built[0], 12), 0x3301);
  EXPECT_EQ(WordAt(built[1], 12), 0);
}

TEST(CapiGetStructs, AnswersCodingErrorWhenTheListIsShort) {
  const UCHAR list[] = {0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0};  // eight structs
  StructRef refs[9];
  EXPECT_EQ(CapiGetStructs(list, sizeof(list), refs, 8), 0);
  EXPECT_EQ(refs[2].length, 2);
  EXPECT_EQ(refs[2].content, list + 3);
  EXPECT_EQ(CapiGetStructs(list, sizeof(list), refs, 9), 0x2007);
  const UCHAR longForm[] = {0xFF, 2, 0, 'x', 'y'};
  EXPECT_EQ(CapiGetStructs(longForm, sizeof(longForm), refs, 1), 0);
  EXPECT_EQ(refs[0].length, 2);
  const UCHAR overlong[] = {5, 'x'};
  EXPECT_EQ(CapiGetStructs(overlong, sizeof(overlong), refs, 1), 0x2007);
}

}  // namespace

// Putting and getting messages over two devices of 2 and 1 controllers.
#include <gtest/gtest.h>

#include "capi/capi_info.h"
#include "capi2032_test_fixture.h"
#include "testsupport/row_name.h"

namespace {

using capitest::Capi2032Test;
using capitest::DataB3;
using capitest::ListenReq;

using capi2032::CAPI_CHECK_MESSAGE_PENDING;
using capi2032::CAPI_GET_MESSAGE;
using capi2032::CAPI_GET_MESSAGE_COPY;
using capi2032::CAPI_PUT_MESSAGE;
using capi2032::CAPI_WAIT_FOR_SIGNAL;

// Device 1 owns global controllers 1 and 2, so global 3 is device 2's local 1. The number has to
// be translated down on the way out and up again on the way back, and this test follows one
// message through both.
TEST_F(Capi2032Test, ListenForThirdControllerReachesSecondDeviceAsItsFirstAndComesBackAsThird) {
  const DWORD applId = Register();
  ASSERT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(ListenReq(3))), 0u);
  const auto writes = WritesTo(2);
  ASSERT_EQ(writes.size(), 1u) << "the LISTEN_REQ did not reach device 2";
  EXPECT_EQ(writes[0].bytes[8], 1) << "controller byte as device 2 sees it";
  // A message goes to the device of its controller only, not to both.
  EXPECT_TRUE(WritesTo(1).empty());

  // The test indicates nothing itself, so the confirmation fetched here is the device's answer to
  // the put above.
  LPVOID message = nullptr;
  ASSERT_EQ(CAPI_GET_MESSAGE(applId, &message), 0u);
  const auto* conf = static_cast<const BYTE*>(message);
  // Message words are little-endian: the command at offset 4 and the subcommand at offset 5
  // together form the value compared here.
  EXPECT_EQ(conf[4] | conf[5] << 8, CAPI_LISTEN_CONF);
  EXPECT_EQ(conf[8], 3) << "controller byte of the LISTEN_CONF";
  EXPECT_EQ(conf[2] | conf[3] << 8, static_cast<int>(applId)) << "the caller's ApplID";
}

// Where a message goes and what its controller byte becomes there.
struct RouteCase {
  const char* name;
  // The byte as the application sends it, with the global number.
  BYTE controller;
  BYTE subcommand;
  ULONG device;
  // The byte expected at offset 8 of the write, with the device's local number.
  BYTE written;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RouteCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const RouteCase& row, std::ostream* out) { *out << row.name; }

class ControllerRouting : public Capi2032Test, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ControllerRouting, WritesToTheControllersDeviceWithItsLocalNumber) {
  const RouteCase& route = GetParam();
  const DWORD applId = Register();
  ASSERT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(ListenReq(route.controller, route.subcommand))), 0u);
  const auto writes = WritesTo(route.device);
  // Stops the test before writes[0] is read from an empty list.
  ASSERT_EQ(writes.size(), 1u) << "controller byte 0x" << std::hex << int{route.controller} << " subcommand 0x"
                               << int{route.subcommand};
  EXPECT_EQ(writes[0].bytes[8], route.written) << "controller byte 0x" << std::hex << int{route.controller};
}

// The local number is the global one less the controllers of the devices before it: 3 - 2 = 1. For
// 0x83 only the low bits change, 3 to 1, and 0x80 is kept, giving 0x81. Counted from 0, old
// controller 2 is the third one, so it becomes 2 - 2 = 0 on device 2.
INSTANTIATE_TEST_SUITE_P(
    TwoDevices, ControllerRouting,
    ::testing::Values(RouteCase{"Controller1", 1, CAPI_REQ, 1, 1}, RouteCase{"Controller2", 2, CAPI_REQ, 1, 2},
                      RouteCase{"Controller3", 3, CAPI_REQ, 2, 1},
                      // The external-equipment bit travels with the number.
                      RouteCase{"ExternalEquipmentBit", 0x83, CAPI_REQ, 2, 0x81},
                      // Above the count: the first device, no such controller.
                      RouteCase{"Controller4", 4, CAPI_REQ, 1, 0xFF}, RouteCase{"Controller5", 5, CAPI_REQ, 1, 0xFF},
                      // Old messages count controllers from 0.
                      RouteCase{"OldMessageController0", 0, 0x00, 1, 0},
                      RouteCase{"OldMessageController2", 2, 0x00, 2, 0}),
    testsupport::RowName());

TEST_F(Capi2032Test, DataB3ReqWritesItsDataBehindTheMessage) {
  const DWORD applId = Register();
  std::vector<BYTE> data(100);
  // Multiples of 7 stay distinct modulo 256 over these 100 bytes, so a shifted or repeated copy
  // can't compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  const BYTE* block = HeapBytes(data);
  ASSERT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(DataB3(CAPI_REQ, capi2032::LowAddress(block), 100))), 0u);
  const auto writes = WritesTo(1);
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(writes[0].bytes.size(), 122u) << "22 bytes of message and 100 of data";
  EXPECT_EQ(std::vector<BYTE>(writes[0].bytes.begin() + 22, writes[0].bytes.end()), data);
  // The Data field is the little-endian DWORD at offset 12. The last byte is cast before its shift
  // because a BYTE promotes to int, where a set top bit would land in the sign.
  const DWORD dataField = writes[0].bytes[12] | writes[0].bytes[13] << 8 | writes[0].bytes[14] << 16 |
                          static_cast<DWORD>(writes[0].bytes[15]) << 24;
  EXPECT_NE(dataField, capi2032::LowAddress(block)) << "the Data field must point at the copy behind the message";
}

// With a Data field of 0 there is nothing to compare, but the write still has 22 + 10 = 32 bytes.
// Only the size is checked, not what the last 10 bytes hold.
TEST_F(Capi2032Test, DataB3ReqWithoutDataPointerStillCountsItsLength) {
  const DWORD applId = Register();
  ASSERT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(DataB3(CAPI_REQ, 0, 10))), 0u);
  const auto writes = WritesTo(1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes.size(), 32u);
}

// Messages that do not fit the 2,072-byte write buffer, whose data do not
// lie below 4 GiB, or that end inside their data fields, are refused before
// anything is written.
struct RefusedCase {
  const char* what;
  std::vector<BYTE> message;
};
void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.what; }

class RefusedMessages : public Capi2032Test, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedMessages, GiveIllegalParameterCodingAndWriteNothing) {
  const DWORD applId = Register();
  EXPECT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(GetParam().message)), static_cast<DWORD>(CAPI_ILLEGAL_PARAMETER_CODING))
      << GetParam().what;
  // Writes() is used without a device number, so a write to either device fails the test.
  EXPECT_TRUE(capiDevices.Writes().empty()) << GetParam().what;
}

// One byte more than the write buffer takes. The Length field is set to match, 2073 = 0x0819, as
// bytes 0x19 and 0x08, so that the message is consistent and only its size is at fault.
std::vector<BYTE> LongMessage() {
  std::vector<BYTE> message = ListenReq(1);
  message.resize(2073);
  message[0] = static_cast<BYTE>(2073 & 0xFF);
  message[1] = static_cast<BYTE>(2073 >> 8);
  return message;
}

// A message cut to `length` bytes, its Length field saying so.
std::vector<BYTE> Cut(std::vector<BYTE> message, WORD length) {
  message.resize(length);
  message[0] = static_cast<BYTE>(length & 0xFF);
  message[1] = static_cast<BYTE>(length >> 8);
  return message;
}

// Each row breaks one limit. The data row needs 22 + 2,051 = 2,073 bytes. The last row would fit
// the buffer with 22 + 256 = 278 bytes, but 0xFFFFFF80 + 0x100 passes 4 GiB by 0x80.
INSTANTIATE_TEST_SUITE_P(
    Oversize, RefusedMessages,
    ::testing::Values(RefusedCase{"message of 2,073 bytes", LongMessage()},
                      RefusedCase{"DATA_B3_REQ with 2,051 bytes of data", DataB3(CAPI_REQ, 0, 2051)},
                      RefusedCase{"data block crossing 4 GiB", DataB3(CAPI_REQ, 0xFFFFFF80u, 0x100)}),
    testsupport::NameFrom(&RefusedCase::what));

// DataLength of a DATA_B3_REQ starts at offset 16, so a cut to 16 bytes removes it whole. The Data
// field covers offsets 12 to 15, so a cut to 14 leaves half an address. No name generator is
// given, so GoogleTest numbers these rows.
INSTANTIATE_TEST_SUITE_P(
    CutShort, RefusedMessages,
    ::testing::Values(RefusedCase{"DATA_B3_REQ ending before its DataLength", Cut(DataB3(CAPI_REQ, 0, 10), 16)},
                      RefusedCase{"CAPI 1.1 DATA_B3_REQ ending inside its Data field",
                                  Cut(DataB3(0x00, 0, 10), 14)}));

// A data message of `messageLength` bytes to controller 1 whose block of
// `dataLength` bytes is at `block`, its length at `lengthOffset`.
std::vector<BYTE> ShortDataMessage(WORD command, std::size_t messageLength, std::size_t lengthOffset, DWORD block,
                                   std::size_t dataLength) {
  // The message must reach past the Data field, 16 bytes, and past the length word, lengthOffset +
  // 2; the writes below don't check this.
  std::vector<BYTE> message(messageLength, 0);
  // Only the low byte of the Length field is set, so messageLength must stay below 256.
  message[0] = static_cast<BYTE>(messageLength);
  message[4] = static_cast<BYTE>(command);
  message[5] = static_cast<BYTE>(command >> 8);
  // This value selects device 1 under either numbering: its controllers are 1 and 2 counted from
  // 1, or 0 and 1 counted from 0.
  message[8] = 1;
  for (std::size_t i = 0; i < 4; ++i) message[12 + i] = static_cast<BYTE>(block >> (8 * i));
  message[lengthOffset] = static_cast<BYTE>(dataLength);
  message[lengthOffset + 1] = static_cast<BYTE>(dataLength >> 8);
  return message;
}

// The block of a data message shorter than 22 bytes is still written whole
// behind offset 22, where the driver looks for it.
TEST_F(Capi2032Test, ShortDataMessageCarriesItsWholeBlock) {
  const DWORD applId = Register();
  std::vector<BYTE> data(100);
  // The values run from 1 to 100 without a zero, so zero filler in the gap behind the message
  // can't pass for data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i + 1);
  const DWORD block = capi2032::LowAddress(HeapBytes(data));
  ASSERT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(ShortDataMessage(0x0018, 16, 10, block, data.size()))), 0u);
  const auto writes = WritesTo(1);
  ASSERT_EQ(writes.size(), 1u);
  // The size is 22 + 100 and not 16 + 100: the block keeps its fixed offset although the message
  // ends at 16.
  ASSERT_EQ(writes[0].bytes.size(), 122u);
  EXPECT_EQ(std::vector<BYTE>(writes[0].bytes.begin() + 22, writes[0].bytes.end()), data);
}

// A data message shorter than a DATA_B3_REQ with a real data block: the
// block would be copied to offset 22 of the 2,072-byte write buffer, so more
// than 2,050 bytes of it cannot fit there, even where message and data
// together stay within 2,072 bytes.
TEST_F(Capi2032Test, ShortDataMessageWhoseBlockWouldRunPastTheWriteBufferIsRefused) {
  struct Case {
    const char* what;
    WORD command;
    std::size_t messageLength;
    std::size_t lengthOffset;
  };
  const Case cases[] = {
      {"DATA_B3_REQ of 18 bytes", CAPI_DATA_B3_REQ, 18, 16},
      {"CAPI 1.1 DATA_B3_REQ of 16 bytes", CAPI11_DATA_B3_REQ, 16, 10},
      {"old data message 0x0018 of 16 bytes", 0x0018, 16, 10},
  };
  const DWORD applId = Register();
  for (const Case& c : cases) {
    // 2,051 is the first length that doesn't fit, as 22 + 2,051 = 2,073. The second makes message
    // and data exactly 2,072 bytes, for example 18 + 2,054, yet the block would end at 22 + 2,054
    // = 2,076. A check of the plain sum would accept both.
    for (const std::size_t dataLength : {std::size_t{2051}, capi2032::kWriteBufferSize - c.messageLength}) {
      SCOPED_TRACE(testing::Message() << c.what << " with " << dataLength << " bytes of data");
      // The block really exists with its full length and has a 32-bit address, so the refusal
      // can't come from a bad pointer.
      const DWORD block = capi2032::LowAddress(HeapBytes(std::vector<BYTE>(dataLength, 0x5A)));
      const auto message = ShortDataMessage(c.command, c.messageLength, c.lengthOffset, block, dataLength);
      EXPECT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(message)), static_cast<DWORD>(CAPI_ILLEGAL_PARAMETER_CODING));
    }
  }
  // Checked once after the loop, this covers all six refused messages.
  EXPECT_TRUE(capiDevices.Writes().empty());
}

TEST_F(Capi2032Test, CheckMessagePendingDoesNotConsumeTheMessage) {
  const DWORD applId = Register();
  EXPECT_EQ(CAPI_CHECK_MESSAGE_PENDING(applId), static_cast<DWORD>(CAPI_QUEUE_EMPTY));
  ASSERT_EQ(CAPI_PUT_MESSAGE(applId, HeapBytes(ListenReq(1))), 0u);
  EXPECT_EQ(CAPI_CHECK_MESSAGE_PENDING(applId), 0u);
  EXPECT_EQ(CAPI_CHECK_MESSAGE_PENDING(applId), 0u) << "the first check consumed the message";
  LPVOID message = nullptr;
  ASSERT_EQ(CAPI_GET_MESSAGE(applId, &message), 0u);
  EXPECT_EQ(static_cast<const BYTE*>(message)[5], CAPI_CONF);
  EXPECT_EQ(CAPI_CHECK_MESSAGE_PENDING(applId), static_cast<DWORD>(CAPI_QUEUE_EMPTY));
  // A get on the empty queue must also clear the pointer, which still holds the address of the
  // message fetched before.
  EXPECT_EQ(CAPI_GET_MESSAGE(applId, &message), static_cast<DWORD>(CAPI_QUEUE_EMPTY));
  EXPECT_EQ(message, nullptr);
}

TEST_F(Capi2032Test, WaitForSignalThenGetMessageReturnsAtOnce) {
  const DWORD applId = Register();
  // The reads are outstanding before the indication arrives.
  ASSERT_EQ(CAPI_CHECK_MESSAGE_PENDING(applId), static_cast<DWORD>(CAPI_QUEUE_EMPTY));
  // Byte 8 is the local controller number, 1. The indication is queued before the wait starts, so
  // the wait has something to return for, and it must leave the message for the get that follows.
  capiDevices.Indicate(2, {14, 0, 0, 0, CAPI_CONNECT, CAPI_IND, 9, 0, 1, 1, 0, 0, 0, 0});
  ASSERT_EQ(CAPI_WAIT_FOR_SIGNAL(applId), 0u);
  LPVOID message = nullptr;
  ASSERT_EQ(CAPI_GET_MESSAGE(applId, &message), 0u);
  const auto* ind = static_cast<const BYTE*>(message);
  EXPECT_EQ(ind[4] | ind[5] << 8, CAPI_CONNECT_IND);
  EXPECT_EQ(ind[8], 3) << "local controller 1 of device 2 is global controller 3";
}

TEST_F(Capi2032Test, OldMessagesGetTheirSecondControllerByteMadeGlobalToo) {
  const DWORD applId = Register();
  // Offsets 8 and 10 both hold local controller 1. Each has to be raised by the two controllers of
  // device 1, 1 + 2 = 3; translating only offset 8 would leave the two disagreeing.
  capiDevices.Indicate(2, {12, 0, 0, 0, 0x82, 0x01, 9, 0, 1, 0, 1, 0});
  LPVOID message = nullptr;
  ASSERT_EQ(CAPI_GET_MESSAGE(applId, &message), 0u);
  const auto* ind = static_cast<const BYTE*>(message);
  EXPECT_EQ(ind[8], 3);
  EXPECT_EQ(ind[10], 3) << "command word 0x0182 names the controller at offset 10 too";
}

TEST_F(Capi2032Test, GetMessageCopyCopiesDataB3IndAndItsData) {
  const DWORD applId = Register();
  std::vector<BYTE> ind = DataB3(CAPI_IND, 0, 5);
  // The data follow the message directly and the Data field is 0, so the copy has to find them by
  // position and take their count, 5, from the message.
  ind.insert(ind.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
  capiDevices.Indicate(1, ind);
  // The call is given no buffer sizes, so the caller must provide enough room; 64 bytes each is
  // ample for 22 bytes of message and 5 of data.
  BYTE* message = program->Allocate<BYTE>(64);
  BYTE* data = program->Allocate<BYTE>(64);
  ASSERT_EQ(CAPI_GET_MESSAGE_COPY(applId, message, data), 0u);
  EXPECT_EQ(message[4] | message[5] << 8, CAPI_DATA_B3_IND);
  EXPECT_EQ(message[2] | message[3] << 8, static_cast<int>(applId));
  EXPECT_EQ(std::vector<BYTE>(data, data + 5), (std::vector<BYTE>{0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
}

TEST_F(Capi2032Test, CallsWithUnknownApplicationGiveIllegalApplication) {
  // Starts as a non-null value so that the check below proves the failing get cleared it. Nothing
  // is registered in this test, so even plausible numbers such as 1 and 7 find an empty slot,
  // while 0 is turned away before the table is read.
  LPVOID message = reinterpret_cast<LPVOID>(1);
  EXPECT_EQ(CAPI_PUT_MESSAGE(1, HeapBytes(ListenReq(1))), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION));
  EXPECT_EQ(CAPI_GET_MESSAGE(0, &message), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION));
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(CAPI_CHECK_MESSAGE_PENDING(41), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION));
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(7), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION));
  EXPECT_EQ(Release(1), static_cast<DWORD>(CAPI_ILLEGAL_APPLICATION));
}

}  // namespace

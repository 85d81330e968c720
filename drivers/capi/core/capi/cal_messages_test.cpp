/*
 * Drives the message path from put to fetch and watches the DATA_B3 slots on the way. A put with
 * copying takes a slot, and the slot comes back when the put is refused or when the matching
 * confirmation or disconnection is fetched. The tests queue those answers themselves with the
 * CapiSend functions, so they decide when a slot may become free. Further tests cover refused
 * command words, message numbers, the taker's refusal and a full heap.
 */
#include <gtest/gtest.h>

#include <array>

#include "capi_builders.h"
#include "capi_dispatch.h"
#include "capi_layer_test_support.h"
#include "data_b3_slots.h"
#include "ncci.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Builds the 14 parameter bytes that make a 22-byte message with the header. `handle` serves as
// both message number and data handle, which lets a confirmation be matched by either. The NCCI's
// top byte is fixed at 0, so only 24 bits are carried: 0x10101 becomes 01 01 01 00.
Bytes DataB3Req(USHORT applId, USHORT handle, ULONG ncci = 0x10101, USHORT length = 100, ULONG address = 0) {
  return Message(applId, CAPI_DATA_B3_REQ, handle,
                 {static_cast<UCHAR>(ncci), static_cast<UCHAR>(ncci >> 8), static_cast<UCHAR>(ncci >> 16), 0,
                  static_cast<UCHAR>(address), static_cast<UCHAR>(address >> 8), static_cast<UCHAR>(address >> 16),
                  static_cast<UCHAR>(address >> 24), static_cast<UCHAR>(length), static_cast<UCHAR>(length >> 8),
                  static_cast<UCHAR>(handle), static_cast<UCHAR>(handle >> 8), 0, 0});
}

// Each test starts with one registered application, two connections and a data block filled with
// 0x5A. The block is as large as a slot, 2,048 bytes.
class CalMessages : public CapiLayerTest {
 protected:
  void SetUp() override {
    CapiLayerTest::SetUp();
    id = Register();
    data.fill(0x5A);
    // Connections whose DISCONNECT_B3_IND is out: their DATA_B3_REQs are
    // taken without confirmation, so the slots stay busy.
    Connection(NCCI_DISCONNECT_IND_SENT);
    Connection(NCCI_DISCONNECT_IND_SENT);
  }
  // NCCIs 0x10101, 0x20101, ... in the order made.
  NcciCapiRecord* Connection(USHORT state) {
    NcciRecord* record = NcciAlloc(0x101, 0);
    record->application = AppFind(id);
    NcciCapiRecord* capi = nullptr;
    EXPECT_EQ(NcciBuildConfig(record, &capi), CAPI_NOERROR);
    capi->state = state;
    // The record is handed back so that a test can alter it further, such as its count of
    // outstanding blocks.
    return capi;
  }
  // The data a slot's copy points at.
  static Bytes SlotData(const DataB3Slot& slot) {
    CapiByteReader reader(slot.message);
    const auto* bytes = static_cast<const UCHAR*>(UlongToPtr(reader.Dword(CAPI_DATA_B3_DATA)));
    return Bytes(bytes, bytes + reader.Word(CAPI_DATA_B3_DATA_LENGTH));
  }
  // The data pointer is passed separately, so the address inside the message is not used. The copy
  // flag has an effect only on a DATA_B3_REQ; other words go straight to CapiPutMessage.
  USHORT Put(const Bytes& message) {
    return CAL_PutMessage(&context, message.data(), static_cast<USHORT>(message.size()), data.data(), TRUE);
  }
  ULONG SlotsInUse() { return DataB3SlotsInUse(context.dataB3Areas[id - 1]); }

  USHORT id = 0;
  std::array<UCHAR, 2048> data{};
};

// The slot's Data field must hold the address of the slot's own data, while the request stays
// unchanged. That can only be so if the address is patched in the copy.
TEST_F(CalMessages, DataB3ReqIsPutFromTheDriversOwnCopy) {
  Bytes request = DataB3Req(id, 1);
  const Bytes before = request;
  ASSERT_EQ(Put(request), CAPI_NOERROR);
  EXPECT_EQ(request, before) << "the caller's buffer was written";
  EXPECT_EQ(SlotsInUse(), 1u);
  const DataB3Slot& slot = context.dataB3Areas[id - 1]->slots[0];
  EXPECT_EQ(SlotData(slot), Bytes(data.begin(), data.begin() + 100));
  EXPECT_EQ(CapiByteReader(slot.message).Dword(CAPI_DATA_B3_DATA), PtrToUlongChecked(slot.data));
}

// Confirmations are queued after each put but not fetched, and queueing alone frees nothing. So 21
// slots are busy and the next put gets 0x1103; one fetch then makes room for exactly that put.
TEST_F(CalMessages, TwentySecondUnconfirmedDataB3ReqFindsAllSlotsBusy) {
  for (USHORT handle = 1; handle <= 21; ++handle) {
    ASSERT_EQ(Put(DataB3Req(id, handle)), CAPI_NOERROR) << "DATA_B3_REQ " << handle;
    CapiSendDataB3Conf(AppFind(id), 0x10101, handle, handle, 0);
  }
  EXPECT_EQ(Put(DataB3Req(id, 22)), 0x1103);
  const UCHAR* message = nullptr;
  ASSERT_EQ(CAL_GetMessage(&context, id, &message), CAPI_NOERROR);
  EXPECT_EQ(SlotsInUse(), 20u) << "fetching one DATA_B3_CONF frees exactly one slot";
  EXPECT_EQ(Put(DataB3Req(id, 22)), CAPI_NOERROR);
}

// Three slots belong to 0x10101 and one to 0x20101. Fetching the indication for the first
// connection must free its three together and leave the other alone, so 4 becomes 1.
TEST_F(CalMessages, DisconnectB3IndFreesEverySlotOfItsNcci) {
  for (USHORT handle = 1; handle <= 3; ++handle) {
    ASSERT_EQ(Put(DataB3Req(id, handle, 0x10101)), CAPI_NOERROR);
  }
  ASSERT_EQ(Put(DataB3Req(id, 4, 0x20101)), CAPI_NOERROR);
  CapiSendDisconnectB3Ind(AppFind(id), 0x10101, nullptr);
  const UCHAR* message = nullptr;
  ASSERT_EQ(CAL_GetMessage(&context, id, &message), CAPI_NOERROR);
  EXPECT_EQ(SlotsInUse(), 1u);
}

// Data handles are unique only within a connection, so the NCCI must take part in the match. The
// block is refilled with 0x77 between the puts, which makes the surviving slot recognisable by its
// 0x5A.
TEST_F(CalMessages, AConfirmationFreesTheSlotOfItsOwnConnectionNotAnotherWithTheSameHandle) {
  ASSERT_EQ(Put(DataB3Req(id, 5, 0x10101)), CAPI_NOERROR);
  data.fill(0x77);
  ASSERT_EQ(Put(DataB3Req(id, 5, 0x20101)), CAPI_NOERROR);
  CapiSendDataB3Conf(AppFind(id), 0x20101, 2, 5, 0);
  const UCHAR* message = nullptr;
  ASSERT_EQ(CAL_GetMessage(&context, id, &message), CAPI_NOERROR);
  ASSERT_EQ(SlotsInUse(), 1u);
  // The first connection's block is still in flight and must keep its data.
  const DataB3Slot& kept = context.dataB3Areas[id - 1]->slots[0];
  EXPECT_EQ(CapiByteReader(kept.message).Dword(CAPI_DATA_B3_NCCI), 0x10101u);
  EXPECT_EQ(kept.data[0], 0x5A);
}

// The connection's window is already full, so the refusal comes from CapiPutMessage after the slot
// was taken. A missing slot would answer 0x1103 too; the count of 0 shows that the slot was
// returned.
TEST_F(CalMessages, RefusedDataB3ReqGivesItsSlotBack) {
  NcciCapiRecord* full = Connection(NCCI_ACTIVE);
  full->outstanding = NCCI_DATA_WINDOW;
  EXPECT_EQ(Put(DataB3Req(id, 1, full->ncci)), 0x1103);
  EXPECT_EQ(SlotsInUse(), 0u);
}

// 2,049 is one byte above the limit. The source block has only 2,048 bytes, so a copy made before
// the check would read past it.
TEST_F(CalMessages, DataB3ReqLongerThanASlotIsRefusedBeforeTheCopy) {
  EXPECT_EQ(Put(DataB3Req(id, 1, 0x10101, 2049)), 0x300C);
  EXPECT_EQ(SlotsInUse(), 0u);
}

TEST_F(CalMessages, KernelClientsDataIsTakenFromTheMessagesDataField) {
  // The message's Data field is 32 bits wide, so the block comes from the pool and its address
  // goes through the checked conversion.
  auto* low = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 8, MakePoolTag("Test")));
  std::fill(low, low + 8, 0x11);
  const Bytes request = DataB3Req(id, 1, 0x10101, 8, PtrToUlongChecked(low));
  EXPECT_EQ(CAL_PutMessage(&context, request.data(), static_cast<USHORT>(request.size()), nullptr, TRUE), 0);
  EXPECT_EQ(SlotData(context.dataB3Areas[id - 1]->slots[0]), Bytes(8, 0x11));
  ExFreePoolWithTag(low, MakePoolTag("Test"));
}

struct DispatchCase {
  USHORT commandWord;
  USHORT info;
};

// Refused words must not leave a confirmation behind, which the empty queue (0x1104) shows. The
// last put uses an accepted word with an unregistered id, so 0x1101 can only come from the
// application lookup.
TEST_F(CalMessages, WordsOutsideTheDispatchTableAnswerUnknownAndAcceptedOnesZero) {
  const DispatchCase cases[] = {{CAPI11_DATA_B3_REQ, 0x1106}, {CAPI_FACILITY_REQ, 0x1106},
                                {CAPI_FACILITY_RESP, 0x1106}, {CAPI_LISTEN_CONF, 0x1106},
                                {CAPI_INFO_RESP, 0},          {CAPI_CONNECT_B3_T90_ACTIVE_RESP, 0}};
  for (const DispatchCase& c : cases) {
    const Bytes message = Message(id, c.commandWord, 7, {1, 0, 0, 0});
    EXPECT_EQ(Put(message), c.info) << std::hex << "word 0x" << c.commandWord;
  }
  EXPECT_EQ(AppQueueEmpty(id), 0x1104) << "no confirmation for a refused word";
  const Bytes unknownApp = Message(33, CAPI_INFO_RESP, 7, {1, 0, 0, 0});
  EXPECT_EQ(Put(unknownApp), 0x1101);
}

TEST_F(CalMessages, MessageClaimingMoreThanItsBufferIsRefused) {
  Bytes message = Message(id, CAPI_INFO_RESP, 7, {1, 0, 0, 0});
  // Byte 0 is the low byte of the Length field. The message then claims 40 bytes while its buffer
  // has 12.
  message[0] = 40;
  EXPECT_EQ(Put(message), 0x1102);
}

// The confirmation between the two indications carries its request's number and must not use up
// one of the sequence: 0, 0x4444, 1.
TEST_F(CalMessages, IndicationsAreNumberedInSequenceAndConfirmationsAsTheirRequest) {
  CapiSendDisconnectInd(AppFind(id), 1, 0);
  CapiSendConf(AppFind(id), 0x4444, CAPI_LISTEN_CONF, 1, 0);
  CapiSendDisconnectInd(AppFind(id), 1, 0);
  const auto messages = Drain(id);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(WordAt(messages[0], CAPI_MSG_NUMBER), 0);
  EXPECT_EQ(WordAt(messages[1], CAPI_MSG_NUMBER), 0x4444);
  EXPECT_EQ(WordAt(messages[2], CAPI_MSG_NUMBER), 1);
}

// The taker's own answer comes back as the result, and the message is offered again. Byte 8 is the
// first after the header, so the 1 there identifies the first indication.
TEST_F(CalMessages, RefusingTakerLeavesTheMessageFirst) {
  CapiSendDisconnectInd(AppFind(id), 1, 0);
  CapiSendDisconnectInd(AppFind(id), 2, 0);
  const auto refuse = [](PVOID, const UCHAR*) -> USHORT { return 0x1108; };
  EXPECT_EQ(CAL_TakeMessage(&context, id, refuse, nullptr), 0x1108);
  const auto messages = Drain(id);
  ASSERT_EQ(messages.size(), 2u) << "the refused message was consumed";
  EXPECT_EQ(messages[0].at(8), 1);
}

// Two answers must stay apart: 0x1104 for a known application with nothing queued, 0x1101 for an
// id that is not registered.
TEST_F(CalMessages, QueueAnswersForEmptyAndUnknownApplications) {
  EXPECT_EQ(AppQueueEmpty(0), 0x1101);
  EXPECT_EQ(AppQueueEmpty(id), 0x1104);
  const UCHAR* message = nullptr;
  EXPECT_EQ(CAL_GetMessage(&context, id, &message), 0x1104);
  EXPECT_EQ(CAL_GetMessage(&context, 30, &message), 0x1101);
}

TEST_F(CalMessages, FullHeapDropsTheMessageAndSetsTheLostFlag) {
  ULONG sent = 0;
  // The bound ends the loop if the flag is never set, so the test fails instead of hanging. The
  // last send is the one dropped, which is why one fewer is drained.
  while (AppFind(id)->messageLost == 0 && sent < 100000) {
    CapiSendDisconnectInd(AppFind(id), 1, 0);
    ++sent;
  }
  EXPECT_EQ(AppFind(id)->messageLost, 1u);
  EXPECT_EQ(Drain(id).size(), sent - 1);
}

// A queued message does not hold up the release, and afterwards the id is unknown rather than
// merely empty.
TEST_F(CalMessages, ReleaseFreesQueuedMessages) {
  CapiSendDisconnectInd(AppFind(id), 1, 0);
  EXPECT_EQ(CAL_Release(&context, id), CAPI_NOERROR);
  EXPECT_EQ(AppQueueEmpty(id), 0x1101);
}

}  // namespace

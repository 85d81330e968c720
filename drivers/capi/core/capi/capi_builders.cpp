/*
 * Builds the messages that go up to an application and puts them into its queue. A sender works
 * out the length, creates an OutgoingMessage, stops if no block was allocated, fills in the
 * parameters and calls Send, which adds the header and queues the block. Confirmations repeat the
 * number of the request they answer; indications draw theirs from the application's counter. The
 * computed length must match what is written, because the copying helpers work on a bare pointer.
 */
#include "capi_builders.h"

#include <span>

#include "app_table.h"
#include "basetsd.h"
#include "capi/capi_bytes.h"
#include "capi/capi_message.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"

namespace {

// Request takes the number passed to Send, Counter the application's next one.
enum class Numbering { Request, Counter };

// One message under construction: its block and a writer over it.
class OutgoingMessage {
 public:
  // The block comes from the application's own heap. When that is exhausted, the loss is noted in
  // messageLost and the message is given up; the caller must then not touch Writer or At, as both
  // use the block.
  OutgoingMessage(AppRecord* application, USHORT commandWord, USHORT length)
      : application_(application), commandWord_(commandWord), length_(length) {
    block_ = static_cast<MessageBlock*>(SyncHeapAlloc(application->heapBase, MESSAGE_BLOCK_HEADER + length));
    if (block_ == nullptr) {
      application->messageLost = 1;
    }
  }
  bool Allocated() const { return block_ != nullptr; }
  CapiByteWriter Writer() { return CapiByteWriter(std::span(block_->message, length_)); }
  // No bounds are checked here, unlike with a writer over the block's span; the caller's length
  // has to cover what is copied to this place.
  UCHAR* At(USHORT offset) { return block_->message + offset; }

  // Numbers and queues in one step under the stack mutex, so indications
  // reach the queue in the order of their numbers.
  void Send(Numbering numbering, USHORT requestNumber) {
    CapiByteWriter header = Writer();
    header.Word(CAPI_MSG_LENGTH, length_);
    header.Word(CAPI_MSG_APPL_ID, application_->applId);
    header.Word(CAPI_MSG_COMMAND, commandWord_);
    StackMutexAcquire();
    // The counter moves on only for indications, and under the mutex, so two senders cannot draw
    // the same number.
    header.Word(CAPI_MSG_NUMBER, numbering == Numbering::Counter ? application_->messageNumber++ : requestNumber);
    // The queue holds the block from here on. Nothing in this class frees one, so an allocated
    // message has to be sent.
    AppQueuePut(application_, block_);
    StackMutexRelease();
  }

 private:
  AppRecord* application_;
  USHORT commandWord_;
  USHORT length_;
  MessageBlock* block_;
};

constexpr USHORT kHeader = CAPI_MSG_HEADER_SIZE;

// The NCPI of a B3 indication: the block's struct, or an empty one.
USHORT NcpiSize(const InfoBlock* block) {
  // 1 is the zero length octet of an empty struct. A struct from the block is counted and copied
  // as it stands, its own length octet included.
  return block == nullptr || block->structLength == 0 ? 1 : block->structLength;
}

void WriteNcpi(OutgoingMessage& message, USHORT offset, const InfoBlock* block) {
  if (block == nullptr || block->structLength == 0) {
    message.Writer().Byte(offset, 0);
  } else {
    message.Writer().Bytes(offset, std::span(block->structBytes, block->structLength));
  }
}

}  // namespace

void CapiSendConf(AppRecord* application, USHORT messageNumber, USHORT commandWord, ULONG ident, USHORT info) {
  // Six octets after the header: the identifier at 8 and the info word at 12.
  OutgoingMessage message(application, commandWord, kHeader + 6);
  if (!message.Allocated()) return;
  message.Writer().Dword(8, ident);
  message.Writer().Word(12, info);
  message.Send(Numbering::Request, messageNumber);
}

void CapiSendConnectInd(AppRecord* application, ULONG plci, USHORT cip, const ConnectIndElements& e) {
  // The 14 are the PLCI (4), the CIP (2), the length octets of seven structs and the empty
  // additional info. The size helpers count content only. The calling number has its own, since an
  // octet may be inserted into it.
  const auto length = static_cast<USHORT>(
      kHeader + 14 + PartyNumberSize(e.callingNumber) + StructSize(e.calledNumber.length) +
      StructSize(e.calledSubaddress.length) + StructSize(e.callingSubaddress.length) + StructSize(e.bc.length) +
      StructSize(e.llc.length) + StructSize(e.hlc.length));
  OutgoingMessage message(application, CAPI_CONNECT_IND, length);
  if (!message.Allocated()) return;
  message.Writer().Dword(8, plci);
  message.Writer().Word(12, cip);
  // Each copy returns the place behind its struct, so the order of these calls is the order of the
  // parameters in the message.
  UCHAR* p = message.At(14);
  p = CopyStruct(p, e.calledNumber.content, e.calledNumber.length);
  p = CopyPartyNumber(p, e.callingNumber.content, e.callingNumber.length);
  p = CopyStruct(p, e.calledSubaddress.content, e.calledSubaddress.length);
  p = CopyStruct(p, e.callingSubaddress.content, e.callingSubaddress.length);
  p = CopyStruct(p, e.bc.content, e.bc.length);
  p = CopyStruct(p, e.llc.content, e.llc.length);
  p = CopyStruct(p, e.hlc.content, e.hlc.length);
  *p = 0;  // additional info
  message.Send(Numbering::Counter, 0);
}

void CapiSendConnectActiveInd(AppRecord* application, ULONG plci, const ConnectActiveElements* elements) {
  // A null pointer stands for three empty elements, and the message keeps its full form.
  const ConnectActiveElements none{};
  const ConnectActiveElements& e = elements == nullptr ? none : *elements;
  // The 7 are the PLCI and the length octets of the three structs.
  const auto length = static_cast<USHORT>(kHeader + 7 + PartyNumberSize(e.connectedNumber) +
                                          StructSize(e.connectedSubaddress.length) + StructSize(e.llc.length));
  OutgoingMessage message(application, CAPI_CONNECT_ACTIVE_IND, length);
  if (!message.Allocated()) return;
  message.Writer().Dword(8, plci);
  UCHAR* p = message.At(12);
  p = CopyPartyNumber(p, e.connectedNumber.content, e.connectedNumber.length);
  p = CopyStruct(p, e.connectedSubaddress.content, e.connectedSubaddress.length);
  CopyStruct(p, e.llc.content, e.llc.length);
  message.Send(Numbering::Counter, 0);
}

void CapiSendDisconnectInd(AppRecord* application, ULONG plci, USHORT reason) {
  // A bare cause gets the 0x3400 prefix: 0x10 becomes 0x3410. Zero and complete reasons such as
  // 0x3303 pass unchanged.
  if (reason != 0 && (reason & 0xFF00) == 0) {
    reason = static_cast<USHORT>(reason + 0x3400);
  }
  OutgoingMessage message(application, CAPI_DISCONNECT_IND, kHeader + 6);
  if (!message.Allocated()) return;
  message.Writer().Dword(8, plci);
  message.Writer().Word(12, reason);
  message.Send(Numbering::Counter, 0);
}

void CapiSendB3Ind(AppRecord* application, USHORT commandWord, ULONG ncci, const InfoBlock* block) {
  OutgoingMessage message(application, commandWord, static_cast<USHORT>(kHeader + 4 + NcpiSize(block)));
  if (!message.Allocated()) return;
  message.Writer().Dword(8, ncci);
  WriteNcpi(message, 12, block);
  message.Send(Numbering::Counter, 0);
}

void CapiSendDisconnectB3Ind(AppRecord* application, ULONG ncci, const InfoBlock* block) {
  OutgoingMessage message(application, CAPI_DISCONNECT_B3_IND, static_cast<USHORT>(kHeader + 6 + NcpiSize(block)));
  if (!message.Allocated()) return;
  message.Writer().Dword(8, ncci);
  // Without a block the reason is 0 and the NCPI is empty.
  message.Writer().Word(12, block == nullptr ? 0 : block->value);
  WriteNcpi(message, 14, block);
  message.Send(Numbering::Counter, 0);
}

void CapiSendDataB3Conf(AppRecord* application, ULONG ncci, USHORT messageNumber, USHORT dataHandle, USHORT info) {
  OutgoingMessage message(application, CAPI_DATA_B3_CONF, kHeader + 8);
  if (!message.Allocated()) return;
  message.Writer().Dword(8, ncci);
  message.Writer().Word(CAPI_DATA_B3_CONF_DATA_HANDLE, dataHandle);
  message.Writer().Word(CAPI_DATA_B3_CONF_INFO, info);
  message.Send(Numbering::Request, messageNumber);
}

void CapiSendDataB3Ind(AppRecord* application, ULONG ncci, const UCHAR* data, USHORT dataLength, USHORT dataHandle,
                       USHORT flags) {
  OutgoingMessage message(application, CAPI_DATA_B3_IND, CAPI_DATA_B3_MESSAGE_SIZE);
  if (!message.Allocated()) return;
  CapiByteWriter writer = message.Writer();
  writer.Dword(CAPI_DATA_B3_NCCI, ncci);
  // Only the address of the data travels in the message, in a 32-bit field, so the buffer has to
  // stay in place after this call returns.
  writer.Dword(CAPI_DATA_B3_DATA, PtrToUlongChecked(data));
  writer.Word(CAPI_DATA_B3_DATA_LENGTH, dataLength);
  writer.Word(CAPI_DATA_B3_DATA_HANDLE, dataHandle);
  writer.Word(CAPI_DATA_B3_FLAGS, flags);
  message.Send(Numbering::Counter, 0);
}

void CapiSendManufacturerConf(AppRecord* application, USHORT messageNumber, ULONG controller, USHORT mfrClass,
                              const UCHAR* data, USHORT dataLength) {
  OutgoingMessage message(application, CAPI_MANUFACTURER_CONF, static_cast<USHORT>(kHeader + 10 + dataLength));
  if (!message.Allocated()) return;
  CapiByteWriter writer = message.Writer();
  writer.Dword(8, controller);
  writer.Bytes(12, MfrId);
  writer.Word(16, mfrClass);
  // The data follows directly, with no length octet added; the 10 in the length above are
  // controller, manufacturer ID and class.
  writer.Bytes(18, std::span(data, dataLength));
  message.Send(Numbering::Request, messageNumber);
}

void CapiSendManufacturerInd(AppRecord* application, USHORT mfrClass, std::span<const UCHAR> head,
                             std::span<const UCHAR> tail) {
  constexpr std::size_t kFixed = kHeader + 10;
  constexpr std::size_t kController = 1;
  const std::size_t length = kFixed + head.size() + tail.size();
  // The length field is a word. A longer message is dropped before the cast could shorten it and
  // make the block too small for head and tail.
  if (length > 0xFFFF) return;
  OutgoingMessage message(application, CAPI_MANUFACTURER_IND, static_cast<USHORT>(length));
  if (!message.Allocated()) return;
  CapiByteWriter writer = message.Writer();
  writer.Dword(8, kController);
  writer.Bytes(12, MfrId);
  writer.Word(16, mfrClass);
  writer.Bytes(kFixed, head);
  writer.Bytes(kFixed + head.size(), tail);
  message.Send(Numbering::Counter, 0);
}

void CapiSendInfoInd(AppRecord* application, ULONG plci, USHORT infoNumber, const UCHAR* element, USHORT length) {
  // The same reduced length serves the allocation and the copy, so an overlong element is cut to
  // what fits the block. A null element with length 0 becomes an empty struct.
  const USHORT kept = StructSize(length);
  OutgoingMessage message(application, CAPI_INFO_IND, static_cast<USHORT>(kHeader + 7 + kept));
  if (!message.Allocated()) return;
  message.Writer().Dword(8, plci);
  message.Writer().Word(12, infoNumber);
  CopyStruct(message.At(14), element, kept);
  message.Send(Numbering::Counter, 0);
}

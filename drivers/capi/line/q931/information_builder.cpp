/*
 * Sends the digits dialled after SETUP as Q.931 INFORMATION messages. Unless the protocol carries
 * digits as keypad facility, a call that keeps an overflow has later digits appended to it, so
 * that they cannot overtake those still waiting. Once L3SendOverflow has sent and dropped it,
 * L3InfoRequest sends further digits directly. Both work on call->overflow, whose first octet is
 * the type and plan and not a digit.
 */
#include "information_builder.h"

#include <cstring>

#include "adapter_record.h"
#include "l3_call_record.h"
#include "l3_send.h"
#include "l3_variant.h"
#include "message_builder.h"
#include "setup_builder.h"
#include "sync_wrappers.h"

namespace {

constexpr USHORT kStatesWithoutInformation[] = {1, 6, 19};
// The kept type and plan octet with its type of number cleared.
constexpr UCHAR kTypeCleared = 0x8F;

bool StateRefusesInformation(const L3CallRecord* call) {
  for (USHORT state : kStatesWithoutInformation) {
    if (call->callState == state) return true;
  }
  return false;
}

// The kept overflow followed by `characters`, in a new block.
USHORT ExtendOverflow(L3CallRecord* call, const UCHAR* characters, USHORT count) {
  // The length counts the type and plan octet, so it is at least 1 and kept - 1 is the number of
  // characters. With 5 kept and 3 new, four characters go to offset 1 and three to offset 5, 8
  // octets in all.
  const USHORT kept = call->overflowLength;
  if (kept + count > L3_OVERFLOW_MAX) return L3_IE_TOO_LONG;
  auto* extended = static_cast<UCHAR*>(SyncPoolAlloc(kept + count));
  if (extended == nullptr) return L3_NO_OVERFLOW_MEMORY;
  extended[0] = call->overflow[0] & kTypeCleared;
  std::memcpy(extended + 1, call->overflow + 1, kept - 1u);
  std::memcpy(extended + kept, characters, count);
  // The old block goes only once the new one is filled, so a refusal above leaves the overflow as
  // it was.
  L3DropOverflow(call);
  call->overflow = extended;
  call->overflowLength = static_cast<USHORT>(kept + count);
  return L3_OK;
}

}  // namespace

USHORT L3InfoRequest(L3CallRecord* call, const StructRef& calledNumber, const L3AdditionalInfo& info) {
  const L3Variant& variant = L3VariantOf(call->controller->DProtocol);
  MessageBuilder message(call);
  if (!message.HasBuffer()) return L3_NO_BUFFER;
  message.Header(Q931_INFORMATION, call->callReference);
  message.Given(IE_KEYPAD_FACILITY, info.keypadFacility);
  if (!message.Fits()) return L3_IE_TOO_LONG;
  const bool numberGiven = calledNumber.length != 0;
  USHORT result = L3_OK;
  if (variant.infoNumberAsKeypad) {
    if (numberGiven) {
      // Keypad facility has no type and plan octet, so the first octet of the number is left out.
      message.Given(IE_KEYPAD_FACILITY, {static_cast<USHORT>(calledNumber.length - 1), calledNumber.content + 1});
    } else if (StateRefusesInformation(call)) {
      result = L3_NOT_IN_THIS_STATE;
    }
  } else {
    if (numberGiven && call->overflow != nullptr) {
      const USHORT extended =
          ExtendOverflow(call, calledNumber.content + 1, static_cast<USHORT>(calledNumber.length - 1));
      if (extended != L3_OK) return extended;
    } else if (numberGiven) {
      message.Given(IE_CALLED_NUMBER, calledNumber);
    }
    if (StateRefusesInformation(call)) result = L3_NOT_IN_THIS_STATE;
  }
  if (!message.Fits()) return L3_IE_TOO_LONG;
  if (result != L3_OK) return result;
  DlMessage* built = nullptr;
  message.Finish(&built);
  L3SendToLink(call->link, built, call->instanceId, DL_KIND_CALL);
  return L3_OK;
}

void L3SendOverflow(L3CallRecord* call) {
  if (call->overflow == nullptr) return;
  MessageBuilder message(call);
  if (!message.HasBuffer()) return;
  message.Header(Q931_INFORMATION, call->callReference);
  if (L3VariantOf(call->controller->DProtocol).sendingComplete &&
      call->overflowLength <= L3_SETUP_CALLED_NUMBER_MAX) {
    message.SingleOctet(Q931_SENDING_COMPLETE);
  }
  message.Element(IE_CALLED_NUMBER, static_cast<UCHAR>(call->overflowLength), call->overflow);
  DlMessage* built = nullptr;
  if (message.Finish(&built) != L3_OK) return;
  L3SendToLink(call->link, built, call->instanceId, DL_KIND_CALL);
  // Dropped only after sending: when the message cannot be built, the characters stay with the
  // call.
  L3DropOverflow(call);
}

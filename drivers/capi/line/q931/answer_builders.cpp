/*
 * Builds and posts layer 3's own answers. The senders other than L3SendRaw open a MessageBuilder,
 * write header and elements, and hand it to Send, which finishes the message and passes it to the
 * link. Answers without a call record use instance 0; the two that end the link use
 * DL_KIND_BEFORE_RELEASE and then request its release. L3SendRaw skips the builder and copies
 * checked octets straight into a buffer.
 */
#include "answer_builders.h"

#include <cstring>

#include "l3_call_record.h"
#include "l3_send.h"
#include "message_builder.h"

namespace {

constexpr UCHAR kGlobalCallReference = 0x80;
constexpr USHORT kStateModulus = 64;
constexpr UCHAR kCallReferenceLengthMax = 2;

void Send(MessageBuilder& message, USHORT link, USHORT instanceId, USHORT kind) {
  DlMessage* built = nullptr;
  if (message.Finish(&built) != L3_OK) return;
  L3SendToLink(link, built, instanceId, kind);
}

void CopyElement(MessageBuilder& message, const IeSlot& slot) {
  // Identifier 0 marks an element the RESTART did not carry, so the acknowledgement leaves it out.
  if (slot.identifier == 0) return;
  message.Element(static_cast<UCHAR>(slot.identifier), static_cast<UCHAR>(slot.length), slot.contents);
}

}  // namespace

void L3SendRelease(L3CallRecord* call, USHORT cause) {
  MessageBuilder message(call);
  if (!message.HasBuffer()) return;
  message.Header(Q931_RELEASE, call->callReference);
  if (cause != 0) {
    message.Cause(cause);
    call->cause = cause;
  }
  Send(message, call->link, call->instanceId, DL_KIND_CALL);
}

void L3SendReleaseForCallRef(USHORT link, USHORT callReference, USHORT cause) {
  MessageBuilder message(nullptr);
  // Without a buffer the message is lost, but the link's release below must still be requested.
  if (message.HasBuffer()) {
    message.Header(Q931_RELEASE, callReference);
    if (cause != 0) message.Cause(cause);
    Send(message, link, 0, DL_KIND_BEFORE_RELEASE);
  }
  L3RequestLinkRelease(link);
}

void L3SendReleaseComplete(USHORT link, USHORT callReference, USHORT cause) {
  MessageBuilder message(nullptr);
  if (message.HasBuffer()) {
    message.Header(Q931_RELEASE_COMPLETE, callReference);
    message.Cause(cause != 0 ? cause : CAUSE_NORMAL_CLEARING);
    Send(message, link, 0, DL_KIND_BEFORE_RELEASE);
  }
  L3RequestLinkRelease(link);
}

void L3SendStatus(USHORT link, USHORT callReference, USHORT cause, USHORT callState) {
  MessageBuilder message(nullptr);
  if (!message.HasBuffer()) return;
  message.Header(Q931_STATUS, callReference);
  message.Cause(cause);
  message.OneOctetElement(IE_CALL_STATE, static_cast<UCHAR>(callState % kStateModulus));
  Send(message, link, 0, DL_KIND_CALL);
}

void L3SendRestartAck(USHORT link, const L3Descriptor* restart) {
  MessageBuilder message(nullptr);
  if (!message.HasBuffer()) return;
  message.Header(Q931_RESTART_ACKNOWLEDGE, kGlobalCallReference);
  CopyElement(message, restart->ies[SLOT_CHANNEL_IDENTIFICATION]);
  CopyElement(message, restart->ies[SLOT_RESTART_INDICATOR]);
  Send(message, link, 0, DL_KIND_CALL);
}

bool L3SendRaw(std::span<const UCHAR> request, USHORT link) {
  if (request.empty()) return false;
  const std::size_t count = request[0];
  const std::span<const UCHAR> octets = request.subspan(1);
  // Discriminator, reference length, reference octets and type.
  if (count > octets.size() || count < 3) return false;
  // Index 1 is readable here because count is at least 3 and no larger than the octets given.
  const UCHAR referenceLength = octets[1];
  // Three fixed octets plus the reference: with L = 2 a count of 3 or 4 is refused, and 5 is the
  // least that passes.
  if (referenceLength > kCallReferenceLengthMax || count < 3u + referenceLength) return false;
  DlMessage* message = L3MsgAlloc(nullptr);
  if (message == nullptr) return false;
  // count comes from one octet, so at most 255 octets are copied.
  std::memcpy(message->data, octets.data(), count);
  message->end = static_cast<USHORT>(count);
  L3SendToLink(link, message, 0, DL_KIND_BEFORE_RELEASE);
  return true;
}

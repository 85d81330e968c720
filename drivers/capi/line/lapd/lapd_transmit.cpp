/*
 * Builds frames and address requests in pool memory and posts them to the link's lower instance.
 * Each frame goes through NewFrame, a header builder that returns the header length, and
 * PostFrame, which adds the information field. Ownership of the posted blocks passes to the
 * receiver.
 */
#include "lapd_transmit.h"

#include <cstring>

#include "d_frame.h"
#include "l1_entity.h"
#include "lapd_codes.h"
#include "lapd_frame_codec.h"
#include "sync_wrappers.h"

namespace {

inline constexpr USHORT L1_ACTIVATION_REQUEST = 0x301;

bool NetworkSide(const LapdLink& link) { return link.linkFlags == LINK_NETWORK_SIDE; }

DFrameTx* NewFrame(const LapdLink& link) {
  auto* frame = static_cast<DFrameTx*>(SyncPoolAlloc(sizeof(DFrameTx)));
  if (frame != nullptr) {
    // Zeroing leaves data null and dataLength 0, which is how a frame without an information field
    // goes out.
    std::memset(frame, 0, sizeof *frame);
    frame->priority = (link.linkFlags & LINK_PACKET) != 0 ? 1 : 0;
    frame->link = link.instanceId;
  }
  return frame;
}

// With a copy of `length` octets as the information field; the frame is
// dropped when the copy cannot be had.
void PostFrame(const LapdLink& link, DFrameTx* frame, const UCHAR* information, USHORT length) {
  if (length != 0) {
    auto* copy = static_cast<UCHAR*>(SyncPoolAlloc(length));
    if (copy == nullptr) {
      // Nobody else knows the frame yet, so it has to be freed here.
      SyncPoolFree(frame);
      return;
    }
    std::memcpy(copy, information, length);
    frame->data = copy;
    frame->dataLength = length;
  }
  SyncStackPost(link.lowerInstance, L1_SEND_FRAME, 0, reinterpret_cast<ULONG_PTR>(frame));
}

}  // namespace

void L2SendUFrame(LapdLink& link, UCHAR modifier, bool command, USHORT pf) {
  DFrameTx* frame = NewFrame(link);
  if (frame == nullptr) return;
  frame->headerLength =
      LapdBuildU(frame->header, link.sapi, link.tei, LapdCrBit(command, NetworkSide(link)), modifier, pf);
  PostFrame(link, frame, nullptr, 0);
}

void L2SendSFrame(LapdLink& link, UCHAR control, bool command, USHORT pf) {
  DFrameTx* frame = NewFrame(link);
  if (frame == nullptr) return;
  // N(R) is read from V(R) now, so a caller must advance V(R) before acknowledging a received
  // frame.
  frame->headerLength =
      LapdBuildS(frame->header, link.sapi, link.tei, LapdCrBit(command, NetworkSide(link)), control, link.vr, pf);
  PostFrame(link, frame, nullptr, 0);
}

void L2SendIFrame(LapdLink& link, DlMessage* message, USHORT ns, USHORT nr, USHORT p) {
  if (message == nullptr) return;
  // The message stays with the caller and only its octets are copied, so it can be sent again
  // after a REJ. The marks also stand when no frame can be allocated.
  message->ns = ns;
  message->sent = 1;
  DFrameTx* frame = NewFrame(link);
  if (frame == nullptr) return;
  frame->headerLength = LapdBuildI(frame->header, link.sapi, link.tei, LapdCrBit(true, NetworkSide(link)), ns, nr, p);
  // An empty or reversed range counts as length 0, which keeps the unsigned subtraction from
  // wrapping.
  const USHORT length = message->end > message->start ? message->end - message->start : 0;
  PostFrame(link, frame, message->data + message->start, length);
}

void L2SendUiFrame(LapdLink& link, const DlMessage* message) {
  DFrameTx* frame = NewFrame(link);
  if (frame == nullptr) return;
  frame->headerLength =
      LapdBuildU(frame->header, link.sapi, link.tei, LapdCrBit(true, NetworkSide(link)), LAPD_UI, 0);
  const USHORT length = message->end > message->start ? message->end - message->start : 0;
  PostFrame(link, frame, message->data + message->start, length);
}

void TeiSendFrame(LapdLink& link, UCHAR type, USHORT ri, UCHAR ai) {
  DFrameTx* frame = NewFrame(link);
  if (frame == nullptr) return;
  // Overrides the priority of 1 that NewFrame gives a packet link.
  frame->priority = 0;
  frame->headerLength = LapdBuildTei(frame->header, type, ri, ai);
  PostFrame(link, frame, nullptr, 0);
}

void L2PostAddress(LapdLink& link, USHORT sapi, USHORT tei, bool add) {
  auto* address = static_cast<LinkAddress*>(SyncPoolAlloc(sizeof(LinkAddress)));
  if (address == nullptr) return;
  *address = {link.instanceId, sapi, tei};
  SyncStackPost(link.lowerInstance, L1_SET_ADDRESS, add ? 1 : 0, reinterpret_cast<ULONG_PTR>(address));
}

void TeiRegisterAddress(LapdLink& link) {
  if (link.sapi == SAPI_MANAGEMENT) {
    link.sapi = SAPI_SIGNALLING;
  }
  // Remembers what layer 1 was told, because the link's SAPI or TEI may change before the address
  // is removed.
  link.registeredAddress = {link.instanceId, link.sapi, link.tei};
  L2PostAddress(link, link.sapi, link.tei, true);
}

void TeiUnregisterAddress(LapdLink& link) {
  // User 0 means that no address is registered, so a repeated call posts nothing.
  if (link.registeredAddress.user == 0) return;
  L2PostAddress(link, link.registeredAddress.sapi, link.registeredAddress.tei, false);
  link.registeredAddress = {};
}

void L2RequestActivation(LapdLink& link) { SyncStackPost(link.lowerInstance, L1_EVENT, L1_ACTIVATION_REQUEST, 0); }

void L2DiscardQueuedFrames(LapdLink& link) { SyncStackPost(link.lowerInstance, L1_DISCARD_LINK, link.instanceId, 0); }

/*
 * Carries a connection as T.70NL while the instance is undecided about its peer, and switches it
 * to X.25 on a DIAGNOSTIC. The sub-state goes from idle to indicated when the first frame arrives
 * and to data when the user accepts; frames that come too early go back to the front of the link
 * ring. Meanwhile the instance owns a held call request and a copy of the first data, both needed
 * only if the peer speaks X.25. A T.70NL frame or a lost link releases them.
 */
#include "x25_t90.h"

#include <array>
#include <cstring>

#include "x25_core.h"
#include "x25_core_output.h"
#include "x25_instance.h"
#include "x25_ncpi.h"
#include "x25_packet.h"
#include "x25_scheduler.h"

namespace {


X25Instance* Instance() { return x25Current.instance; }

void ReleaseHeldCall() {
  // The pointer is cleared with the release, so a later call finds null and does nothing.
  X25PacketFree(Instance()->heldCallRequest);
  Instance()->heldCallRequest = nullptr;
}

void ReleaseFirstDataCopy() {
  X25PacketFree(Instance()->firstDataCopy);
  Instance()->firstDataCopy = nullptr;
}

// The frame's T.70NL header becomes the DATA_B3 flags word.
void DeliverT70Data(X25Packet* frame) {
  if (frame->length < X25_WORD_SIZE) return X25PacketFree(frame);
  const UCHAR second = frame->data[1];
  const USHORT flags = static_cast<USHORT>(((second & T70NL_M) != 0 ? DATA_B3_FLAG_M : 0) |
                                           ((second & T70NL_Q) != 0 ? DATA_B3_FLAG_Q : 0));
  // Header and flags word are both two octets, so the data need not move: 01 40 41 42 becomes 01
  // 00 41 42, with Q kept.
  X25WriteWord(frame->data, flags);
  frame->type = X25_MSG_DATA_RECEIVED;
  frame->ncciNumber = Instance()->t70Ncci;
  X25PacketSend(X25_PRIM_CORE_TO_USER, frame);
}

}  // namespace

void X25T70Frame(X25Packet* frame) {
  X25Instance* instance = Instance();
  // The peer has answered in T.70NL, so neither the call nor the first data will be sent as X.25.
  ReleaseHeldCall();
  ReleaseFirstDataCopy();
  if (instance->t70ConnectPending != 0) {
    instance->t70ConnectPending = 0;
    const USHORT ncci = X25ConnectionNcci();
    if (ncci == 0) return X25PacketFree(frame);
    instance->t70SubState = X25_T70_INDICATED;
    instance->t70Ncci = ncci;
    const std::array<UCHAR, 1> emptyNcpi{0};
    X25TellUser(X25_MSG_INCOMING, ncci, emptyNcpi);
    // The frame waits at the front of its ring, ahead of later ones, and comes back here at each
    // run until the user has answered. After a refusal the sub-state is idle and the frame is
    // freed.
    return X25Requeue(X25_PRIM_LINK_TO_CORE, frame);
  }
  switch (instance->t70SubState) {
    case X25_T70_INDICATED:
      return X25Requeue(X25_PRIM_LINK_TO_CORE, frame);
    case X25_T70_DATA:
      return DeliverT70Data(frame);
    default:
      return X25PacketFree(frame);
  }
}

void X25T90BecomesX25(X25Packet* diagnostic) {
  X25Instance* instance = Instance();
  instance->configuration.t90State = X25_T90_AS_X25;
  X25PacketFree(diagnostic);
  if (X25Packet* copy = instance->firstDataCopy) {
    // The ring owns the copy from here on; a pointer left behind would let ReleaseFirstDataCopy
    // free a queued packet.
    instance->firstDataCopy = nullptr;
    copy->type = X25_MSG_DATA;
    X25Requeue(X25_PRIM_USER_TO_CORE, copy);
  }
  // The link is already up, so the core is sent a connected message of its own to start X.25 as on
  // a new link.
  instance->state = X25_LINK_REQUESTED;
  if (X25Packet* up = X25NewPacket(X25_MSG_CONNECTED)) X25PacketSend(X25_PRIM_LINK_TO_CORE, up);
}

void X25T70ConnectResponse(X25Packet* packet) {
  // A message too short for the reject word counts as a refusal.
  const USHORT reject = packet->length >= X25_WORD_SIZE ? X25ReadWord(packet->data) : 1;
  const X25Ncpi ncpi = packet->length > X25_WORD_SIZE
                           ? X25ReadNcpi(std::span<const UCHAR>(packet->data + X25_WORD_SIZE, packet->length - X25_WORD_SIZE))
                           : X25Ncpi{};
  // An NCPI is either empty or has its full three-octet head, so lengths 1 and 2 are invalid.
  const bool valid = ncpi.length != 1 && ncpi.length != 2;
  const USHORT ncci = packet->ncciNumber;
  X25PacketFree(packet);
  if (reject == 0 && valid) {
    const std::array<UCHAR, 1> emptyNcpi{0};
    X25TellUser(X25_MSG_CONNECTED, ncci, emptyNcpi);
    Instance()->t70SubState = X25_T70_DATA;
    return;
  }
  X25IndicateUser(X25_MSG_RELEASED, valid ? 0 : X25_CAUSE_INVALID_FACILITY, 0, ncci);
  Instance()->t70SubState = X25_T70_IDLE;
}

void X25T70Disconnect(X25Packet* packet) {
  X25PacketFree(packet);
  X25ReleaseLink();
}

void X25T70Data(X25Packet* packet) {
  X25Instance* instance = Instance();
  if (packet->length < X25_WORD_SIZE) return X25PacketFree(packet);
  if (instance->copyMade == 0) {
    // Set even when no copy can be made, so that a later block is never kept as the first.
    instance->copyMade = 1;
    // A copy of the first block, to send again as X.25 data should the peer
    // turn out to speak X.25.
    if (X25Packet* copy = X25NewPacket(X25_MSG_DATA); copy != nullptr && packet->length <= X25_OWN_HEADROOM) {
      X25PacketPrepend(copy, packet->length);
      // Copied before the T.70NL header replaces the flags word, since the X.25 path reads those
      // flags again.
      std::memcpy(copy->data, packet->data, packet->length);
      copy->ncciNumber = packet->ncciNumber;
      instance->firstDataCopy = copy;
    } else {
      X25PacketFree(copy);
    }
  }
  const USHORT flags = X25ReadWord(packet->data);
  packet->data[0] = T70NL_HEADER_FIRST;
  packet->data[1] = static_cast<UCHAR>(((flags & DATA_B3_FLAG_Q) != 0 ? T70NL_Q : 0) |
                                       ((flags & DATA_B3_FLAG_M) != 0 ? T70NL_M : 0));
  packet->type = X25_MSG_DATA;
  packet->connectionId = x25Current.instanceIndex;
  X25PacketSend(X25_PRIM_CORE_TO_LINK, packet);
}

void X25ResetRestartContext() {
  Instance()->copyMade = 0;
  ReleaseHeldCall();
  ReleaseFirstDataCopy();
}

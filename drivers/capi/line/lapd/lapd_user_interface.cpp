/*
 * Passes link events and received data up to the users and keeps track of who they are. A packet
 * link reports to its one bound connection through the entity queue, other links to each occupied
 * slot through the stack ring. Calls, indications and data all depend on the slots filled at
 * registration.
 */
#include "lapd_user_interface.h"

#include <cstring>

#include "adapter_record.h"
#include "dl_message.h"
#include "entity_worker.h"
#include "lapd_codes.h"
#include "lapd_machine.h"
#include "lapd_transmit.h"
#include "layer_registry.h"
#include "sync_wrappers.h"
#include "tei_management.h"
#include "trace_error.h"

LapdSeams lapdSeams{};

namespace {

bool IsPacketLink(const LapdLink& link) { return (link.linkFlags & LINK_PACKET) != 0; }

}  // namespace

void L2RegisterUser(LapdLink& link, USHORT mode, USHORT id) {
  for (ULONG slot = 0; slot < LAPD_USERS; ++slot) {
    if (mode == 1 && link.userIds[slot] == 0) {
      link.userIds[slot] = id;
      // The context is fetched once and kept; a user whose context is 0 is later not asked about
      // calls.
      link.userContexts[slot] = StackSend(0, LAYER_GET_CONTEXT, id, 0);
      return;
    }
    if (mode != 1 && link.userIds[slot] == id) {
      link.userIds[slot] = 0;
      link.userContexts[slot] = 0;
      return;
    }
  }
}

bool L2AnyUserHasCall(const LapdLink& link) {
  for (ULONG slot = 0; slot < LAPD_USERS; ++slot) {
    if (link.userIds[slot] == 0 || link.userContexts[slot] == 0) {
      continue;
    }
    // Without layer 3 to ask, no call holds the link up: it is let go as
    // an idle one, and the trace says why.
    if (lapdSeams.userHasCall == nullptr) {
      TraceError("L2AnyUserHasCall: no layer 3 answers for the link's users; taken as no call");
      return false;
    }
    if (lapdSeams.userHasCall(link.userContexts[slot])) {
      return true;
    }
  }
  return false;
}

void L2IndicateUsers(LapdLink& link, USHORT code, USHORT info) {
  // The connection learns only of link up or down; the info word and other codes do not reach it.
  if (IsPacketLink(link)) {
    if (link.packetUser == nullptr) return;
    if (code == DL_ESTABLISH_IND || code == DL_ESTABLISH_CONF) {
      SyncEntityPost(ENTITY_DX25, link.packetUser, DX25_LINK_UP, link.instanceId);
    } else if (code == DL_RELEASE_IND || code == DL_RELEASE_CONF) {
      SyncEntityPost(ENTITY_DX25, link.packetUser, DX25_LINK_DOWN, link.instanceId);
    }
    return;
  }
  // The code fills the low 16 bits and the info word the 16 above, matching how the receiver
  // splits them.
  const ULONG_PTR data = (static_cast<ULONG_PTR>(info) << 16) | code;
  for (ULONG slot = 0; slot < LAPD_USERS; ++slot) {
    if (link.userIds[slot] != 0) {
      SyncStackPost(link.userIds[slot], L3_DL_INDICATION, link.instanceId, data);
    }
  }
}

void L2DeliverData(LapdLink& link, const UCHAR* octets, USHORT length, USHORT kind) {
  const USHORT offset = kind == DL_KIND_I_FRAME ? 4 : 3;
  if (length < offset) return;
  const auto payloadLength = static_cast<USHORT>(length - offset);
  const USHORT broadcast = (octets[1] >> 1) == TEI_GROUP ? 1 : 0;
  auto deliverOne = [&]() -> DlMessage* {
    DlMessage* message = DlMessageAlloc(payloadLength);
    if (message == nullptr) return nullptr;
    message->instanceId = link.instanceId;
    message->kind = kind;
    message->broadcast = broadcast;
    message->start = 0;
    message->end = payloadLength;
    std::memcpy(message->data, octets + offset, payloadLength);
    return message;
  };
  if (IsPacketLink(link)) {
    if (link.packetUser == nullptr) return;
    DlMessage* message = deliverOne();
    // A message the connection's queue cannot take would be lost with it.
    if (message != nullptr &&
        !SyncEntityPost(ENTITY_DX25, link.packetUser, DX25_DATA, reinterpret_cast<ULONG_PTR>(message))) {
      L3MsgFree(message);
    }
    return;
  }
  for (ULONG slot = 0; slot < LAPD_USERS; ++slot) {
    if (link.userIds[slot] == 0) continue;
    DlMessage* message = deliverOne();
    if (message == nullptr) return;
    SyncStackPost(link.userIds[slot], L3_DL_DATA, link.instanceId, reinterpret_cast<ULONG_PTR>(message));
  }
}

void L2BindPacketLink(LapdLink& link, USHORT parameter, NcciRecord* connection) {
  // For 0x10A1 this gives SAPI 16, and below bit 0 selects the fixed TEI (0xA1 >> 1) = 80.
  link.sapi = parameter >> 8;
  link.packetUser = connection;
  if ((parameter & 1) != 0) {
    if (LinkHasTei(link)) {
      // Removes the address as it was registered, so the SAPI overwritten above does no harm.
      TeiUnregisterAddress(link);
    }
    link.teiMode = 0;
    link.fixedTei = (parameter >> 1) & 0x7F;
    TeiStateMachine(link, TEI_EV_FIXED, link.fixedTei);
  } else {
    link.teiMode = 1;
  }
  // Marks the slot as taken. Indications and data leave by the packet branch before the slots are
  // read, so nothing is posted to this id.
  link.userIds[0] = PACKET_USER_PLACEHOLDER;
}

void L2UnbindPacketLink(LapdLink& link) {
  // Cleared before the TEI is removed, so that an indication raised by the removal no longer
  // reaches the connection.
  link.packetUser = nullptr;
  TeiStateMachine(link, TEI_EV_REMOVE, 0);
  link.userIds[0] = 0;
}

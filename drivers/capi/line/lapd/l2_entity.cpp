/*
 * Serves the LAPD links: creates one, sets it up, and passes the messages addressed to it to the
 * helpers here or to the data-link, TEI and management-error machines. INSTANCE_CREATE has to come
 * first, because its answer is the context that the other primitives need; L2_LINK_SETUP then
 * fills the link in. Establishment runs in two steps joined by pendingEvent: a request parks the
 * event and asks for layer 1, and the activation report raises it. INSTANCE_DESTROY ends the life
 * of the context.
 */
#include "l2_entity.h"

#include <cstring>

#include "d_frame.h"
#include "l1_entity.h"
#include "lapd_codes.h"
#include "lapd_machine.h"
#include "lapd_queue.h"
#include "lapd_timers.h"
#include "lapd_transmit.h"
#include "lapd_user_interface.h"
#include "layer_registry.h"
#include "mdl_errors.h"
#include "sync_wrappers.h"
#include "tei_management.h"

namespace {

// LINK_WINDOW_7 is tested first and so wins: a packet link with both flags gets 7, with
// LINK_PACKET alone 3, and a link with neither 1.
USHORT WindowFor(USHORT flags) {
  if ((flags & LINK_WINDOW_7) != 0) return 7;
  if ((flags & LINK_PACKET) != 0) return 3;
  return 1;
}

void EstablishRequest(LapdLink& link) {
  // Cancels a release that ReleaseRequest has delayed, which would otherwise still fall due on a
  // link that is wanted again.
  L2TimerStop(link, LAPD_RELEASE_DELAY);
  // Outside states 0 and 3 nothing is parked; the users are told at once that the link is
  // established.
  if (link.linkState != 0 && link.linkState != 3) {
    L2IndicateUsers(link, DL_ESTABLISH_IND, 0);
    return;
  }
  // Stored before activation is asked for, so that Layer1Indication finds the event when
  // L1_ACTIVATED arrives.
  link.pendingEvent = EV_ESTABLISH_REQ;
  link.pendingData = 0;
  L2RequestActivation(link);
}

void ReleaseRequest(LapdLink& link) {
  // Drops a parked establishment, or a later activation would bring up a link just given up.
  link.pendingEvent = 0;
  if ((link.linkFlags & LINK_PACKET) != 0) {
    L2RaiseEvent(link, EV_RELEASE_REQ);
    return;
  }
  if (!L2AnyUserHasCall(link) && (link.linkFlags & LINK_KEEP_ESTABLISHED) == 0 && link.iQueue == nullptr) {
    L2TimerStart(link, LAPD_RELEASE_DELAY);
  }
}

void Layer1Indication(LapdLink& link, ULONG_PTR data) {
  if (data == L1_ACTIVATED) {
    if (link.pendingEvent != 0) L2RaiseEvent(link, link.pendingEvent, link.pendingData);
    if ((link.linkFlags & LINK_KEEP_ESTABLISHED) != 0) {
      SyncStackPost(link.instanceId, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
    }
  } else if (data == L1_DEACTIVATED) {
    L2RaiseEvent(link, EV_L1_DEACTIVATED, L1_DEACTIVATED);
  }
  // Cleared after any indication: a parked event is raised at most once, and a deactivation
  // discards it.
  link.pendingEvent = 0;
}

// Takes over both the frame record and its octets. The octets go first, since their pointer is
// read from the record.
void ReceivedFrame(LapdLink& link, DFrameRx* frame) {
  if (frame == nullptr) return;
  L2ReceiveFrame(link, frame->status, frame->octets, frame->length);
  SyncPoolFree(frame->octets);
  SyncPoolFree(frame);
}

LapdLink* CreateLink(USHORT instanceId) {
  auto* link = static_cast<LapdLink*>(SyncPoolAlloc(sizeof(LapdLink)));
  if (link != nullptr) {
    std::memset(link, 0, sizeof *link);
    link->instanceId = instanceId;
  }
  return link;
}

// The link's timers must not call it back once it is gone.
void DestroyLink(LapdLink& link) {
  // Timer numbers start at 1, so LAPD_TIMERS itself is included.
  for (UCHAR timer = 1; timer <= LAPD_TIMERS; ++timer) L2TimerStop(link, timer);
  L2FlushIQueue(link);
  L2FlushUnitData(link);
  SyncPoolFree(&link);
}

}  // namespace

// Takes ownership of the setup record and frees it at the end; the caller must not use it
// afterwards.
void L2LinkInit(LapdLink& link, USHORT linkIndex, L2LinkSetup* setup) {
  link.lowerInstance = setup->lowerInstance;
  link.teiMode = setup->automaticTei != 0 ? 1 : 0;
  link.linkFlags = setup->linkFlags;
  link.fixedTei = setup->configuredTei;
  link.linkIndex = linkIndex;
  link.sapi = SAPI_MANAGEMENT;
  link.tei = TEI_GROUP;
  link.modulus = LAPD_MODULUS;
  link.linkState = 0;
  link.mdlState = 0;
  link.teiState = 0;
  link.teiFollowUp = TEI_NO_FOLLOW_UP;
  link.windowK = WindowFor(link.linkFlags);
  // Runs after the resets above, which would otherwise overwrite what the TEI machine changes in
  // those fields.
  if (link.teiMode == 0) TeiStateMachine(link, TEI_EV_FIXED, link.fixedTei);
  L2PostAddress(link, SAPI_MANAGEMENT, TEI_GROUP, true);
  if ((link.linkFlags & LINK_PACKET) == 0) L2PostAddress(link, SAPI_SIGNALLING, TEI_GROUP, true);
  link.currentIFrame = nullptr;
  if ((link.linkFlags & LINK_KEEP_ESTABLISHED) != 0) {
    SyncStackPost(link.instanceId, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  }
  SyncPoolFree(setup);
}

ULONG_PTR L2Entity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  // Handled before the context check, as there is no link yet; the parameter is the instance
  // number.
  if (primitive == INSTANCE_CREATE) return reinterpret_cast<ULONG_PTR>(CreateLink(parameter));
  if (context == 0) return 0;
  LapdLink& link = *reinterpret_cast<LapdLink*>(context);
  switch (primitive) {
    case L2_LINK_SETUP:
      if (data != 0) L2LinkInit(link, parameter, reinterpret_cast<L2LinkSetup*>(data));
      break;
    case L2_REGISTER_USER:
      L2RegisterUser(link, parameter, static_cast<USHORT>(data));
      break;
    case L2_LINK_REQUEST:
      if (parameter == DL_ESTABLISH_REQUEST) EstablishRequest(link);
      if (parameter == DL_RELEASE_REQUEST) ReleaseRequest(link);
      break;
    case L2_DATA_REQUEST:
      // The link owns the message from here; one no state takes is freed,
      // not lost to the pool.
      if (!L2StateMachine(link, EV_DATA_REQ, data)) L3MsgFree(reinterpret_cast<DlMessage*>(data));
      break;
    case L2_BIND_PACKET:
      L2BindPacketLink(link, parameter, reinterpret_cast<NcciRecord*>(data));
      break;
    case L2_UNBIND_PACKET:
      L2UnbindPacketLink(link);
      break;
    case L2_RECEIVER_BUSY:
      L2StateMachine(link, parameter == 1 ? EV_OWN_BUSY : EV_OWN_NOT_BUSY, 0);
      break;
    case L2_L1_INDICATION:
      Layer1Indication(link, data);
      break;
    case L2_FRAME:
      ReceivedFrame(link, reinterpret_cast<DFrameRx*>(data));
      break;
    case L2_LINK_EVENT:
      L2StateMachine(link, parameter, data);
      break;
    case L2_TEI_EVENT:
      TeiStateMachine(link, parameter, data);
      break;
    case L2_MDL_ERROR:
      L2MdlErrorHandler(link, parameter, data);
      break;
    case INSTANCE_DESTROY:
      DestroyLink(link);
      break;
    default:
      break;
  }
  return 0;
}

/*
 * Turns a received frame into an event for the link's state machine, and posts the events the link
 * raises on itself. Unit data and TEI management are handed on directly. For other frames the
 * fields are stored in the link before L2StateMachine runs, because the table's steps read them
 * there.
 */
#include "lapd_codes.h"
#include "lapd_frame_codec.h"
#include "lapd_machine.h"
#include "lapd_user_interface.h"
#include "sync_wrappers.h"
#include "tei_management.h"

// N(R) must lie from V(A) to V(S), both included, also across the wrap: with va 126 and vs 2, the
// values 126, 127, 0, 1 and 2 pass and 3 to 125 fail.
bool L2NrValid(const LapdLink& link, USHORT nr) {
  if (link.vs >= link.va) return nr >= link.va && nr <= link.vs;
  return nr <= link.vs || nr >= link.va;
}

void L2RaiseEvent(LapdLink& link, USHORT event, ULONG_PTR value) {
  SyncStackPost(link.instanceId, L2_LINK_EVENT, event, value);
}

void L2RaiseTeiEvent(LapdLink& link, USHORT event, ULONG_PTR value) {
  SyncStackPost(link.instanceId, L2_TEI_EVENT, event, value);
}

void L2RaiseMdlError(LapdLink& link, USHORT code) { SyncStackPost(link.instanceId, L2_MDL_ERROR, code, 0); }

void L2ReceiveFrame(LapdLink& link, USHORT status, const UCHAR* octets, USHORT length) {
  const LapdReceived received = LapdClassifyFrame(octets, length, status, link.linkFlags == LINK_NETWORK_SIDE);
  // Lives on the stack of this call, so the step that gets its address must be done with it on
  // return.
  const LapdFrameView frame{octets, length};
  switch (received.kind) {
    case LapdFrameKind::Discarded:
    case LapdFrameKind::Ignored:
      return;
    case LapdFrameKind::TeiManagement:
      TeiReceiveFrame(link, octets, length);
      return;
    case LapdFrameKind::UnitData:
      L2DeliverData(link, octets, length, DL_KIND_UI_FRAME);
      return;
    case LapdFrameKind::Event:
      break;
  }
  link.receivedIsCommand = received.command ? 1 : 0;
  USHORT event = received.event;
  if (received.checkNr) {
    link.pf = received.pf;
    link.receivedNr = received.nr;
    if (event == EV_I_FRAME) link.receivedNs = received.ns;
    event |= L2NrValid(link, received.nr) ? EV_NR_VALID : EV_NR_ERROR;
  } else if (received.event != EV_WRONG_LENGTH && received.event != EV_UNDEFINED &&
             received.event != EV_I_TOO_LONG) {
    link.pf = received.pf;
  }
  L2StateMachine(link, event, event == (EV_I_FRAME | EV_NR_VALID) || event == (EV_I_FRAME | EV_NR_ERROR)
                                  ? reinterpret_cast<ULONG_PTR>(&frame)
                                  : 0);
}

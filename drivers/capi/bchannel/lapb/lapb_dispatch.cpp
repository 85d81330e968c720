#include "lapb_dispatch.h"

#include "lapb_primitives.h"
#include "lapb_blocks.h"
#include "lapb_events.h"
#include "lapb_frame_codec.h"
#include "lapb_link_machine.h"
#include "lapb_stack_access.h"
#include "lapb_transmit.h"
#include "sync_wrappers.h"

namespace {

// The reject word of a BL_ESTABLISH_RESP's info block.
USHORT InfoValue(ULONG_PTR infoBlock) { return *reinterpret_cast<const USHORT*>(infoBlock); }

void FreeParameter(ULONG_PTR parameter) {
  if (parameter != 0) SyncHeapFree(reinterpret_cast<void*>(parameter));
}

void Bind(LapbLinkRecord& link, NcciRecord* connection) {
  // A repeated BL_ACTIVATE changes nothing, so the neighbours found at the first one stay in use
  // until BL_SHUTDOWN.
  if (link.active != 0) return;
  link.active = 1;
  link.lowerEntity = lapbStack.bindingEntry(connection, BINDING_BELOW_B1);
  link.upperEntity = lapbStack.bindingEntry(connection, BINDING_ABOVE_B2);
  link.connection = connection;
}

void Unbind(LapbLinkRecord& link) {
  if (link.active == 0) return;
  link.active = 0;
  LapbRelease(link);
  LapbFreeControlList(link);
  LapbFreeXidBlock(link);
}

void DataResponse(LapbLinkRecord& link, ULONG_PTR buffer) {
  LapbPost(link, link.lowerEntity, BL_DATA_RESP, buffer);
  // receivePending counts blocks delivered and not yet answered, and must not fall below zero. The
  // first answer already ends busy: with a limit of 7, busy begins at six pending and ends at
  // five.
  if (link.receivePending > 0) {
    link.receivePending--;
    if (link.ownBusy == 1) {
      link.ownBusy = 0;
      LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_OWN_READY);
    }
  }
}

void EstablishResponse(LapbLinkRecord& link, ULONG_PTR parameter) {
  USHORT event = LAPB_EV_ESTABLISH_RESP;
  if (parameter != 0) {
    // A reject word other than 0 turns the response into a release; no info block, or 0 in it,
    // accepts. The word is read before the block is freed.
    if (InfoValue(parameter) != 0) event = LAPB_EV_RELEASE_REQ;
    FreeParameter(parameter);
  }
  LapbEntity(link, event, 0);
}

// Cuts the buffer to the information field that starts `offset` octets in.
void CutTo(BufferDescriptor& buffer, USHORT offset) {
  // Both callers return on a false lengthOk before they cut.
  buffer.current += offset;
  buffer.length = static_cast<USHORT>(buffer.length - offset);
}

// Returns whether the frame took the buffer over.
bool ReceiveUFrame(LapbLinkRecord& link, BufferDescriptor* buffer, const LapbReceivedFrame& frame) {
  if (!frame.lengthOk) return false;
  if (frame.setsLastP) link.lastP = frame.pf;
  // Only the XID events keep the buffer. Other events get the pointer too, but the caller returns
  // the buffer below right afterwards.
  const bool takesBuffer = frame.event == LAPB_EV_XID_COMMAND || frame.event == LAPB_EV_XID_RESPONSE;
  if (takesBuffer) CutTo(*buffer, frame.infoOffset);
  LapbEntity(link, frame.event, reinterpret_cast<ULONG_PTR>(buffer));
  return takesBuffer;
}

void ReceiveSFrame(LapbLinkRecord& link, const LapbReceivedFrame& frame) {
  if (link.linkState != LAPB_INFORMATION_TRANSFER) {
    if (frame.command) LapbEntity(link, LAPB_EV_OUT_OF_STATE_COMMAND, 0);
    return;
  }
  if (frame.command) link.lastP = frame.pf;
  // An N(R) outside the window drops the frame, yet lastP has already been taken from it.
  if (!frame.lengthOk || !LapbCheckNr(link, frame.nr)) return;
  // V(A) is set first because LapbAcknowledge reads it from the link and not from the event.
  // LAPB_EV_NR is posted ahead of the frame's event, so a REJ repeats only what is left.
  link.va = frame.nr;
  LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_NR, frame.nr);
  LapbPost(link, ENTITY_LAPB_BUSY, frame.event);
}

bool ReceiveIFrame(LapbLinkRecord& link, BufferDescriptor* buffer, const LapbReceivedFrame& frame) {
  if (!frame.lengthOk) return false;
  if (link.linkState != LAPB_INFORMATION_TRANSFER) {
    if (frame.command) LapbEntity(link, LAPB_EV_OUT_OF_STATE_COMMAND, 0);
    return false;
  }
  if (!frame.command) return false;
  link.lastP = frame.pf;
  const USHORT refused = frame.pf != 0 ? LAPB_EV_I_REFUSED_P : LAPB_EV_I_REFUSED;
  // A frame out of sequence is refused before its N(R) is looked at, so it acknowledges nothing.
  if (frame.ns != link.vr) {
    LapbPost(link, ENTITY_LAPB_BUSY, refused);
    return false;
  }
  if (!LapbCheckNr(link, frame.nr)) return false;
  // V(R) stands still while we are busy, so the peer has to send this frame again.
  if (link.ownBusy == 1) {
    LapbPost(link, ENTITY_LAPB_BUSY, refused);
    return false;
  }
  link.va = frame.nr;
  // Wraps at the modulus: with modulus 8, 7 is followed by 0.
  link.vr = static_cast<USHORT>((link.vr + 1) % link.modulus);
  CutTo(*buffer, frame.infoOffset);
  buffer->work1 = frame.dataFlags;
  LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_NR, frame.nr);
  LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_I_ACCEPTED, reinterpret_cast<ULONG_PTR>(buffer));
  return true;
}

}  // namespace

// Accepts N(R) from V(A) to V(S), both included, across the wrap. With V(A) 6 and V(S) 1 at
// modulus 8, the values 6, 7, 0 and 1 pass and 3 does not; with both equal, only that value
// passes.
bool LapbCheckNr(const LapbLinkRecord& link, USHORT nr) {
  if (link.va <= link.vs) return link.va <= nr && nr <= link.vs;
  return nr >= link.va || nr <= link.vs;
}

void LapbReceiveFrame(LapbLinkRecord& link, BufferDescriptor* buffer) {
  // XID frames count only when the top of the stack is ENTITY_MFR.
  const bool xidAccepted = lapbStack.bindingEntry(link.connection, BINDING_TOP) == ENTITY_MFR;
  const LapbReceivedFrame frame = LapbClassifyFrame(link, buffer->current, buffer->length, xidAccepted);
  bool taken = false;
  switch (frame.kind) {
    case LapbFrameKind::U:
      taken = ReceiveUFrame(link, buffer, frame);
      break;
    case LapbFrameKind::S:
      ReceiveSFrame(link, frame);
      break;
    case LapbFrameKind::I:
      taken = ReceiveIFrame(link, buffer, frame);
      break;
    case LapbFrameKind::Ignored:
      break;
  }
  // Each buffer goes back below exactly once: here when no event took it, otherwise later from
  // whoever did.
  if (!taken) {
    LapbPost(link, link.lowerEntity, BL_DATA_RESP, reinterpret_cast<ULONG_PTR>(buffer));
  }
}

void LapbDispatchEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  // Without a connection there is no link record to act on, so only the parameter is released.
  if (connection == nullptr) {
    FreeParameter(parameter);
    return;
  }
  LapbLinkRecord& link = *lapbStack.linkOf(connection);
  switch (primitive) {
    case BL_ACTIVATE:
      Bind(link, connection);
      break;
    case BL_SHUTDOWN:
      Unbind(link);
      break;
    case BL_ESTABLISH_REQ:
      LapbEntity(link, LAPB_EV_ESTABLISH_REQ, 0);
      // The event carries no parameter, so the block ends here.
      FreeParameter(parameter);
      break;
    case BL_ESTABLISH_RESP:
      EstablishResponse(link, parameter);
      break;
    case BL_ESTABLISH_CONF:
      LapbEntity(link, LAPB_EV_ESTABLISH_CONF, 0);
      break;
    case BL_RELEASE_REQ:
      LapbEntity(link, LAPB_EV_RELEASE_REQ, 0);
      FreeParameter(parameter);
      break;
    case BL_RESET_REQ:
      LapbEntity(link, LAPB_EV_RESET_REQ, 0);
      break;
    case BL_RESET_RESP:
      // Re-establishes a link left reset by a FRMR; no effect in other states.
      LapbEntity(link, LAPB_EV_RESET_RESP, 0);
      break;
    case BL_DATA_IND:
      LapbReceiveFrame(link, reinterpret_cast<BufferDescriptor*>(parameter));
      break;
    case BL_DATA_RESP:
      DataResponse(link, parameter);
      break;
    case BL_DATA_REQ:
      LapbBuildIFrame(link, reinterpret_cast<SendBlock*>(parameter));
      break;
    case BL_DATA_CONF:
      if (LapbLowerConfirmed(link, reinterpret_cast<SendBlock*>(parameter))) {
        LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_I_SENT);
      }
      break;
    case BL_XID_ESTABLISH_REQ:
      // The XID parameter travels on with the event and is not freed here.
      LapbEntity(link, LAPB_EV_XID_ESTABLISH_REQ, parameter);
      break;
    case BL_XID_RESP:
      LapbEntity(link, LAPB_EV_XID_RESP, parameter);
      break;
    default:
      break;
  }
}

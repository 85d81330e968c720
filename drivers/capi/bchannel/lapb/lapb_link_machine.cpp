/*
 * Runs set-up, XID exchange, reset and release of a link as a table-driven state machine.
 * LapbEntity reduces a posted primitive to an event and looks it up with the link's state in
 * kLinkTable, whose rows name the next state and an action. The actions send U frames, run T1 and
 * the XID timer and post the outcome to the upper entity; they share the link record, above all
 * retryCounter, originator, lastP and xidBlock. Order matters inside them: blocks are settled
 * before an answer is sent, and the originator flag must still stand when an address depends on
 * it.
 */
#include "lapb_link_machine.h"

#include <cstring>

#include "lapb_primitives.h"
#include "buffer_descriptor.h"
#include "heap.h"
#include "lapb_blocks.h"
#include "lapb_events.h"
#include "lapb_frame_codec.h"
#include "lapb_stack_access.h"
#include "lapb_timers.h"
#include "lapb_transmit.h"
#include "state_table_builder.h"
#include "sync_wrappers.h"

namespace {

// The cast relies on LapbEntity handing its own link record to StateTableStep as the machine.
LapbLinkRecord& Link(void* machine) { return *static_cast<LapbLinkRecord*>(machine); }

void PostUp(LapbLinkRecord& link, USHORT primitive, ULONG_PTR data = 0) {
  LapbPost(link, link.upperEntity, primitive, data);
}

void GiveBufferBack(LapbLinkRecord& link, ULONG_PTR buffer) {
  LapbPost(link, link.lowerEntity, BL_DATA_RESP, buffer);
}

void AnswerDm(LapbLinkRecord& link, USHORT f) { LapbSendUFrame(link, LAPB_DM, false, f); }
// The final bit repeats the stored poll bit, so lastP has to be up to date before the machine
// runs.
void AnswerUa(LapbLinkRecord& link) { LapbSendUFrame(link, LAPB_UA, false, link.lastP); }

// P is always 1, because a UA is taken as the answer only when its F bit is set.
void SendSetup(LapbLinkRecord& link) { LapbSendUFrame(link, link.modulus == 128 ? LAPB_SABME : LAPB_SABM, true, 1); }

void SendXidCommand(LapbLinkRecord& link) {
  // The block stays with the link after sending, so a repeat can use it again. Without a block the
  // XID goes out with no information field.
  SendBlock* xid = link.xidBlock;
  LapbSendUFrame(link, LAPB_XID, true, 1, xid != nullptr ? xid->data : nullptr,
                 xid != nullptr ? xid->length : 0);
}

void SendXidResponse(LapbLinkRecord& link) {
  SendBlock* xid = link.xidBlock;
  LapbSendUFrame(link, LAPB_XID, false, 1, xid != nullptr ? xid->data : nullptr,
                 xid != nullptr ? xid->length : 0);
}

void StartSetupAsOriginator(LapbLinkRecord& link) {
  // Set before the frame is built: the X.75 address follows from it, and the SABM must carry
  // address B.
  link.originator = 1;
  SendSetup(link);
  // LAPB_N2 is 7, so the SABM goes out once and is repeated on seven expiries; the eighth finds
  // the counter at 0 and ends the attempt.
  link.retryCounter = LAPB_N2;
  LapbTimerStart(link, LAPB_T1);
}

void IndicateIncomingSetup(LapbLinkRecord& link) {
  // T1 here limits how long the upper entity may take to answer; nothing is repeated to the peer
  // meanwhile.
  link.retryCounter = LAPB_N2;
  LapbTimerStart(link, LAPB_T1);
  PostUp(link, BL_ESTABLISH_IND);
}

// A received XID goes up as a copy in the manufacturer entity's heap; the
// received buffer goes back below in every case.
void IndicateXid(LapbLinkRecord& link, ULONG_PTR parameter, USHORT primitive) {
  auto* received = reinterpret_cast<BufferDescriptor*>(parameter);
  void* heap = lapbStack.manufacturerHeap(link.connection);
  auto* info = static_cast<BufferDescriptor*>(SyncHeapAlloc(heap, sizeof(BufferDescriptor)));
  UCHAR* copy = nullptr;
  // An empty XID needs no copy and goes up as a descriptor with null data and length 0.
  if (info != nullptr && received->length != 0) {
    copy = static_cast<UCHAR*>(SyncHeapAlloc(heap, received->length));
    if (copy == nullptr) {
      // With no room for the copy the descriptor is released too, and nothing is indicated; a
      // half-filled one would never go up.
      SyncHeapFree(info);
      info = nullptr;
    }
  }
  if (info != nullptr) {
    std::memset(info, 0, sizeof(BufferDescriptor));
    // The copy has to be made before the received buffer is given back, after which the layer
    // below may use it again.
    if (copy != nullptr) std::memcpy(copy, received->current, received->length);
    info->owner = link.connection;
    info->current = copy;
    info->buffer = copy;
    info->length = received->length;
    PostUp(link, primitive, reinterpret_cast<ULONG_PTR>(info));
  }
  GiveBufferBack(link, parameter);
}

// Ends the link when the last retry has run out. The release carries a reason from releaseInfo,
// unlike the plain release indications that post no data.
void ReleaseWithError(LapbLinkRecord& link) {
  LapbStopTimers(link);
  LapbSettleBlocks(link);
  PostUp(link, BL_RELEASE_IND,
         reinterpret_cast<ULONG_PTR>(lapbStack.releaseInfo(link.connection, LAPB_RELEASE_REASON)));
}

void EndLink(LapbLinkRecord& link) {
  LapbSettleBlocks(link);
  LapbStopTimers(link);
}

void StartDisconnect(LapbLinkRecord& link) {
  // The counter is loaded anew, so a link that comes here with its retries used up still gets the
  // full count for its DISC.
  link.retryCounter = LAPB_N2;
  LapbTimerStart(link, LAPB_T1);
  LapbSendUFrame(link, LAPB_DISC, true, 1);
}

// The rows' actions, named by effect.
void RequestLowerEstablish(void* m, ULONG_PTR) { LapbPost(Link(m), Link(m).lowerEntity, BL_ESTABLISH_REQ); }
void KeepXidAndRequestLowerEstablish(void* m, ULONG_PTR parameter) {
  // The link owns the block from here until LapbFreeXidBlock, across the wait for the lower layer
  // and the repeats.
  Link(m).xidBlock = reinterpret_cast<SendBlock*>(parameter);
  RequestLowerEstablish(m, 0);
}
void IndicateIncomingSetupAction(void* m, ULONG_PTR) { IndicateIncomingSetup(Link(m)); }
void IndicateXidCommand(void* m, ULONG_PTR parameter) { IndicateXid(Link(m), parameter, BL_XID_IND); }
void AnswerDmFinal(void* m, ULONG_PTR) { AnswerDm(Link(m), 1); }
void StartSetupAction(void* m, ULONG_PTR) { StartSetupAsOriginator(Link(m)); }
void StartXidExchange(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  link.originator = 1;
  // Two retries make three commands at most: expiries with the counter at 2 and 1 repeat, and the
  // one at 0 becomes LAPB_EV_XID_TIMER_LAST.
  link.xidRetryCounter = LAPB_XID_RETRIES;
  LapbTimerStart(link, LAPB_XID_TIMER);
  SendXidCommand(link);
}
void AcceptXidResponse(void* m, ULONG_PTR parameter) {
  LapbLinkRecord& link = Link(m);
  LapbTimerStop(link, LAPB_XID_TIMER);
  // The own offer is no longer needed once the answer is in. What goes up is a copy of the peer's
  // XID, and the normal set-up follows without waiting for the upper entity.
  LapbFreeXidBlock(link);
  IndicateXid(link, parameter, BL_XID_CONF);
  StartSetupAsOriginator(link);
}
void RepeatXidCommand(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  link.xidRetryCounter--;
  LapbTimerStart(link, LAPB_XID_TIMER);
  SendXidCommand(link);
}
// A peer that does not answer XID is no failure: the set-up goes on with SABM or SABME, and no XID
// confirmation goes up.
void GiveUpXid(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  LapbTimerStop(link, LAPB_XID_TIMER);
  LapbFreeXidBlock(link);
  StartSetupAsOriginator(link);
}
void AnswerXid(void* m, ULONG_PTR parameter) {
  // Kept after sending, so that a repeated XID command can be answered with the same block.
  Link(m).xidBlock = reinterpret_cast<SendBlock*>(parameter);
  SendXidResponse(Link(m));
}
// For an XID command repeated while the upper entity still owes its answer: it is not indicated
// twice, but its buffer must go back below.
void GiveBufferBackAction(void* m, ULONG_PTR parameter) { GiveBufferBack(Link(m), parameter); }
void AnswerXidAgain(void* m, ULONG_PTR parameter) {
  GiveBufferBack(Link(m), parameter);
  SendXidResponse(Link(m));
}
void FreeXidAndIndicateIncomingSetup(void* m, ULONG_PTR) {
  // The SABM ends the XID exchange, so the stored response will not be asked for again.
  LapbFreeXidBlock(Link(m));
  IndicateIncomingSetup(Link(m));
}
void AcceptIncomingSetup(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  // Reset first: a flush of blocks left from before must not drop the UA.
  LapbResetVariables(link);
  LapbTimerStop(link, LAPB_T1);
  AnswerUa(link);
}
void RefuseIncomingSetup(void* m, ULONG_PTR) {
  // Sent before LapbStopTimers, which clears the originator flag the address is taken from.
  AnswerDm(Link(m), Link(m).lastP);
  LapbStopTimers(Link(m));
}
void CountT1(void* m, ULONG_PTR) {
  // Only counts: the peer gets no frame, and the upper entity keeps its time to answer until the
  // counter is 0.
  Link(m).retryCounter--;
  LapbTimerStart(Link(m), LAPB_T1);
}
void ReleaseWithErrorAction(void* m, ULONG_PTR) { ReleaseWithError(Link(m)); }
void RepeatSetup(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  link.retryCounter--;
  SendSetup(link);
  LapbTimerStart(link, LAPB_T1);
}
// A SABM that crosses the link's own is answered without leaving the set-up, which still waits for
// its UA.
void AnswerUaAction(void* m, ULONG_PTR) { AnswerUa(Link(m)); }
// After a FRMR the variables were reset already and the queue holds only
// the blocks put since, numbered from 0: they go now.
void CompleteOutgoingSetup(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  LapbTimerStop(link, LAPB_T1);
  // Returning here skips LapbResetVariables, which would drop the blocks queued since the FRMR,
  // and skips a confirmation the upper entity did not ask for. The send machine is started only if
  // something is queued.
  if (link.reestablishing != 0) {
    link.reestablishing = 0;
    if (link.iFrameQueue != nullptr) LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_SEND_I);
    return;
  }
  LapbResetVariables(link);
  PostUp(link, BL_ESTABLISH_CONF);
}
void ReestablishAfterReset(void* m, ULONG_PTR) {
  // Must be set before the UA can arrive, since CompleteOutgoingSetup tells the two kinds of
  // set-up apart by it.
  Link(m).reestablishing = 1;
  StartSetupAsOriginator(Link(m));
}
void EndAndIndicateRelease(void* m, ULONG_PTR) {
  EndLink(Link(m));
  PostUp(Link(m), BL_RELEASE_IND);
}
void RefuseDiscDuringSetup(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  EndLink(link);
  // Built after the originator flag has been cleared.
  AnswerDm(link, link.lastP);
  PostUp(link, BL_RELEASE_IND);
}
void StartDisconnectAction(void* m, ULONG_PTR) { StartDisconnect(Link(m)); }
void AnswerDiscAndRelease(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  // Blocks settled before the UA, so that their flush does not drop it.
  LapbSettleBlocks(link);
  // Only T1 is stopped at this point; LapbStopTimers would also clear the originator flag, and the
  // UA still needs it for its address.
  LapbTimerStop(link, LAPB_T1);
  AnswerUa(link);
  PostUp(link, BL_RELEASE_IND);
  LapbStopTimers(link);
}
void ResetByPeer(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  // Both sides count from 0 after a SABM. The reset comes before the UA, so that old blocks are
  // settled before the peer may send with new numbers.
  LapbResetVariables(link);
  PostUp(link, BL_RESET_IND);
  AnswerUa(link);
}
// The reset link's frames are refused upward, and it sets itself up again
// at once, so that nothing waits in it; blocks put meanwhile are held until
// it is up.
void FrmrReceived(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  LapbResetVariables(link);
  PostUp(link, BL_RESET_IND);
  // The link answers its own reset indication: the LAPB_EV_RESET_RESP row of kFrmrReceived starts
  // the new set-up.
  LapbPost(link, ENTITY_LAPB_DISPATCH, BL_RESET_RESP);
}
void RepeatDisc(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  link.retryCounter--;
  LapbTimerStart(link, LAPB_T1);
  LapbSendUFrame(link, LAPB_DISC, true, 1);
}
// Serves a UA and a DM with F = 1 alike, since either shows that the peer regards the link as
// down.
void EndAndConfirmRelease(void* m, ULONG_PTR) {
  EndLink(Link(m));
  PostUp(Link(m), BL_RELEASE_CONF);
}
void RefuseSetupWhileDisconnecting(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  // The order is fixed on both sides of the DM: settling first keeps a flush from dropping it, and
  // stopping the timers afterwards keeps the originator flag for its address.
  LapbSettleBlocks(link);
  AnswerDm(link, link.lastP);
  LapbStopTimers(link);
  PostUp(link, BL_RELEASE_IND);
}

using E = LapbEvent;

constexpr StateTableRow kDisconnected[] = {
    {E::LAPB_EV_ESTABLISH_REQ, LAPB_AWAITING_LOWER, RequestLowerEstablish},
    {E::LAPB_EV_XID_ESTABLISH_REQ, LAPB_AWAITING_LOWER_XID, KeepXidAndRequestLowerEstablish},
    {E::LAPB_EV_SABM, LAPB_INCOMING_SETUP, IndicateIncomingSetupAction},
    {E::LAPB_EV_XID_COMMAND, LAPB_XID_INDICATED, IndicateXidCommand},
    {E::LAPB_EV_OUT_OF_STATE_COMMAND, LAPB_DISCONNECTED, AnswerDmFinal},
};
// A SABM from the peer overrides the link's own waiting request: the link turns into the called
// side and asks the upper entity.
constexpr StateTableRow kAwaitingLower[] = {
    {E::LAPB_EV_ESTABLISH_CONF, LAPB_OUTGOING_SETUP, StartSetupAction},
    {E::LAPB_EV_SABM, LAPB_INCOMING_SETUP, IndicateIncomingSetupAction},
    {E::LAPB_EV_OUT_OF_STATE_COMMAND, LAPB_AWAITING_LOWER, AnswerDmFinal},
};
constexpr StateTableRow kAwaitingLowerXid[] = {
    {E::LAPB_EV_ESTABLISH_CONF, LAPB_XID_SENT, StartXidExchange},
    {E::LAPB_EV_SABM, LAPB_INCOMING_SETUP, IndicateIncomingSetupAction},
    {E::LAPB_EV_OUT_OF_STATE_COMMAND, LAPB_AWAITING_LOWER_XID, AnswerDmFinal},
};
constexpr StateTableRow kXidSent[] = {
    {E::LAPB_EV_XID_RESPONSE, LAPB_OUTGOING_SETUP, AcceptXidResponse},
    {E::LAPB_EV_SABM, LAPB_INCOMING_SETUP, IndicateIncomingSetupAction},
    {E::LAPB_EV_OUT_OF_STATE_COMMAND, LAPB_XID_SENT, AnswerDmFinal},
    {E::LAPB_EV_XID_TIMER, LAPB_XID_SENT, RepeatXidCommand},
    {E::LAPB_EV_XID_TIMER_LAST, LAPB_OUTGOING_SETUP, GiveUpXid},
};
constexpr StateTableRow kXidIndicated[] = {
    {E::LAPB_EV_XID_RESP, LAPB_XID_ANSWERED, AnswerXid},
    {E::LAPB_EV_XID_COMMAND, LAPB_XID_INDICATED, GiveBufferBackAction},
};
constexpr StateTableRow kXidAnswered[] = {
    {E::LAPB_EV_SABM, LAPB_INCOMING_SETUP, FreeXidAndIndicateIncomingSetup},
    {E::LAPB_EV_XID_COMMAND, LAPB_XID_ANSWERED, AnswerXidAgain},
};
constexpr StateTableRow kIncomingSetup[] = {
    {E::LAPB_EV_ESTABLISH_RESP, LAPB_INFORMATION_TRANSFER, AcceptIncomingSetup},
    {E::LAPB_EV_RELEASE_REQ, LAPB_DISCONNECTED, RefuseIncomingSetup},
    {E::LAPB_EV_T1, LAPB_INCOMING_SETUP, CountT1},
    {E::LAPB_EV_T1_LAST, LAPB_DISCONNECTED, ReleaseWithErrorAction},
};
// A DM without F has no row, as it does not answer the SABM that is out.
constexpr StateTableRow kOutgoingSetup[] = {
    {E::LAPB_EV_T1, LAPB_OUTGOING_SETUP, RepeatSetup},
    {E::LAPB_EV_T1_LAST, LAPB_DISCONNECTED, ReleaseWithErrorAction},
    {E::LAPB_EV_SABM, LAPB_OUTGOING_SETUP, AnswerUaAction},
    {E::LAPB_EV_UA, LAPB_INFORMATION_TRANSFER, CompleteOutgoingSetup},
    {E::LAPB_EV_DM_FINAL, LAPB_DISCONNECTED, EndAndIndicateRelease},
    {E::LAPB_EV_DISC, LAPB_DISCONNECTED, RefuseDiscDuringSetup},
};
// When the retries run out here the link first tries an orderly DISC; only a silent peer in
// LAPB_DISCONNECTING leads to a release with error.
constexpr StateTableRow kInformationTransfer[] = {
    {E::LAPB_EV_RELEASE_REQ, LAPB_DISCONNECTING, StartDisconnectAction},
    {E::LAPB_EV_T1_LAST, LAPB_DISCONNECTING, StartDisconnectAction},
    {E::LAPB_EV_DISC, LAPB_DISCONNECTED, AnswerDiscAndRelease},
    {E::LAPB_EV_DM, LAPB_DISCONNECTED, EndAndIndicateRelease},
    {E::LAPB_EV_DM_FINAL, LAPB_DISCONNECTED, EndAndIndicateRelease},
    {E::LAPB_EV_SABM, LAPB_INFORMATION_TRANSFER, ResetByPeer},
    {E::LAPB_EV_FRMR, LAPB_FRMR_RECEIVED, FrmrReceived},
};
// The variables were reset on entry to this state, so a SABM needs no more than its UA, and the
// link's own set-up still follows.
constexpr StateTableRow kFrmrReceived[] = {
    {E::LAPB_EV_DISC, LAPB_DISCONNECTED, AnswerDiscAndRelease},
    {E::LAPB_EV_RELEASE_REQ, LAPB_DISCONNECTING, StartDisconnectAction},
    {E::LAPB_EV_SABM, LAPB_FRMR_RECEIVED, AnswerUaAction},
    {E::LAPB_EV_RESET_RESP, LAPB_OUTGOING_SETUP, ReestablishAfterReset},
};
// A DISC crossing the link's own gets its UA, but the state stays until the own DISC is answered
// or given up.
constexpr StateTableRow kDisconnecting[] = {
    {E::LAPB_EV_DISC, LAPB_DISCONNECTING, AnswerUaAction},
    {E::LAPB_EV_T1, LAPB_DISCONNECTING, RepeatDisc},
    {E::LAPB_EV_T1_LAST, LAPB_DISCONNECTED, ReleaseWithErrorAction},
    {E::LAPB_EV_UA, LAPB_DISCONNECTED, EndAndConfirmRelease},
    {E::LAPB_EV_DM_FINAL, LAPB_DISCONNECTED, EndAndConfirmRelease},
    {E::LAPB_EV_SABM, LAPB_DISCONNECTED, RefuseSetupWhileDisconnecting},
};

// Each section names its state, so the sections need not follow the numeric order of the states. A
// new state needs its rows added here as well.
constexpr auto kLinkTable = BuildStateTable(
    Section(LAPB_DISCONNECTED, kDisconnected), Section(LAPB_AWAITING_LOWER, kAwaitingLower),
    Section(LAPB_AWAITING_LOWER_XID, kAwaitingLowerXid), Section(LAPB_XID_SENT, kXidSent),
    Section(LAPB_XID_INDICATED, kXidIndicated), Section(LAPB_XID_ANSWERED, kXidAnswered),
    Section(LAPB_INCOMING_SETUP, kIncomingSetup), Section(LAPB_OUTGOING_SETUP, kOutgoingSetup),
    Section(LAPB_INFORMATION_TRANSFER, kInformationTransfer), Section(LAPB_FRMR_RECEIVED, kFrmrReceived),
    Section(LAPB_DISCONNECTING, kDisconnecting));

}  // namespace

void LapbLinkConfigure(LapbLinkRecord& link, USHORT b2Protocol, UCHAR addressA, UCHAR addressB, USHORT modulus,
                       USHORT windowK, SHORT receiveLimit) {
  // Clears pointers and lists without freeing, so the link must hold no blocks. The state becomes
  // LAPB_DISCONNECTED, and the connection and entity numbers have to be filled in afterwards.
  link = LapbLinkRecord{};
  link.b2Protocol = b2Protocol;
  link.addressA = addressA;
  link.addressB = addressB;
  // The low bit marks the last address octet, so A = 1F gives 3F. The first octet keeps that bit
  // and the C/R bit clear: B = 05 gives 28.
  link.v120Octet2 = static_cast<UCHAR>(((addressA & 0x7F) << 1) | 1);
  link.v120Octet1 = static_cast<UCHAR>((((addressB << 1) | (addressA & 0x80)) << 2) & 0xFF);
  link.modulus = modulus;
  link.windowK = windowK;
  link.receiveLimit = receiveLimit;
}

void LapbEntity(LapbLinkRecord& link, USHORT primitive, ULONG_PTR parameter) {
  auto event = static_cast<USHORT>(primitive & 0xFF);
  // The counter is tested before the action lowers it. A value of 1 thus still allows one repeat,
  // and only the following expiry becomes the last.
  if (event == LAPB_EV_T1 && link.retryCounter == 0) event = LAPB_EV_T1_LAST;
  if (event == LAPB_EV_XID_TIMER && link.xidRetryCounter == 0) event = LAPB_EV_XID_TIMER_LAST;
  StateTableStep(kLinkTable.data(), link.linkState, event, &link, parameter);
}

void LapbResetVariables(LapbLinkRecord& link) {
  // Has to come first, while iFrameQueue still leads to the blocks; the pointers are simply
  // cleared below. lastP is not touched here, so a UA sent afterwards can still echo the poll bit.
  LapbSettleBlocks(link);
  link.vs = 0;
  link.vr = 0;
  link.va = 0;
  link.subStates = LAPB_RX_NORMAL | LAPB_TX_NORMAL;
  link.ownBusy = 0;
  link.iFrameQueue = nullptr;
  link.lastSent = nullptr;
  link.outstanding = 0;
}

void LapbFreeXidBlock(LapbLinkRecord& link) {
  if (link.xidBlock != nullptr) {
    // The data goes before the block that points to it. The pointer is cleared at the end, so a
    // second call does nothing.
    SyncHeapFree(link.xidBlock->data);
    SyncHeapFree(link.xidBlock);
    link.xidBlock = nullptr;
  }
}

void LapbStopTimers(LapbLinkRecord& link) {
  LapbTimerStop(link, LAPB_T1);
  LapbTimerStop(link, LAPB_XID_TIMER);
  // Stopping the timers also ends the link's role, so frames whose address depends on that role
  // must be sent before this call.
  link.originator = 0;
  link.reestablishing = 0;
}

void LapbRelease(LapbLinkRecord& link) {
  LapbStopTimers(link);
  // Blocks in either list still have to be settled, and LapbSettleBlocks takes over from here; the
  // direct flush below is for a link that holds none.
  if (link.iFrameQueue != nullptr || link.acknowledgedList != nullptr) {
    LapbSettleBlocks(link);
    return;
  }
  // Nothing of ours can wait behind the flush: it ends at once.
  LapbSendNow(link, link.lowerEntity, BL_FLUSH_REQ);
  LapbSendNow(link, link.lowerEntity, BL_FLUSH_END);
}

// The data-link machine's table. Each action is the list of steps its row
// names, run in order; the steps are named by their effect.
#include "adapter_record.h"
#include "lapd_codes.h"
#include "lapd_frame_codec.h"
#include "lapd_machine.h"
#include "lapd_procedures.h"
#include "lapd_queue.h"
#include "lapd_timers.h"
#include "lapd_transmit.h"
#include "lapd_user_interface.h"
#include "state_table_builder.h"

namespace {

using Step = void (*)(LapdLink&, ULONG_PTR);

// Makes one plain function out of a list of steps, so that a table row can hold it as its action.
// The comma fold runs the steps from left to right, each finished before the next starts, and many
// rows depend on that order. An empty list, Do<>, is valid and only lets the row change the state.
template <Step... steps>
void Do(void* machine, ULONG_PTR value) {
  // The pointer is the link that L2StateMachine passes to StateTableStep.
  auto& link = *static_cast<LapdLink*>(machine);
  (steps(link, value), ...);
}

// Valid only in rows for EV_DATA_REQ and EV_UNIT_DATA_REQ, whose value is a message. Other events
// carry a TEI, a frame view or nothing in the same parameter, and the cast cannot tell them apart.
DlMessage* Message(ULONG_PTR value) { return reinterpret_cast<DlMessage*>(value); }

// The answer comes back as EV_TEI_ASSIGNED with the TEI as its value, which TakeTei stores.
void RequestTei(LapdLink& link, ULONG_PTR) { L2RaiseTeiEvent(link, TEI_EV_NEEDED); }
// Used in states 0 to 2, where the link has no TEI yet. From state 3 on, SendUnitData sends the
// message at once.
void QueueUnitData(LapdLink& link, ULONG_PTR value) { L2QueueAppend(link.unitDataQueue, Message(value)); }
// Only queues, so the row must also see to it that something sends the frame. States 0 and 3 raise
// EV_ESTABLISH_REQ, states 6 and 7 raise EV_SEND_I_FRAMES, and state 2 needs neither because
// establishment already follows the TEI.
void QueueIFrame(LapdLink& link, ULONG_PTR value) { L2QueueAppend(link.iQueue, Message(value)); }
// TEI management has told the users already.
void TakeTei(LapdLink& link, ULONG_PTR value) { link.tei = static_cast<USHORT>(value); }
// Part of every row for a removed TEI or a deactivated layer 1, as the waiting messages then have
// no way out.
void FlushUnitData(LapdLink& link, ULONG_PTR) { L2FlushUnitData(link); }
// Layer 3's own establish request in states 6 and 7 flushes the queue first. Reestablish does not,
// which leaves the decision to ConfirmEstablishment.
void FlushI(LapdLink& link, ULONG_PTR) { L2FlushIQueue(link); }
// Posts the event instead of running its action here, so it gets a row of its own. In state 0,
// EV_DATA_REQ keeps the state at 0 and the EV_ESTABLISH_REQ it raises moves the link to 2.
template <USHORT event>
void Raise(LapdLink& link, ULONG_PTR) { L2RaiseEvent(link, event); }
// The code tells users whether a release was their own: the rows that leave state 5, where a DISC
// is outstanding, use DL_RELEASE_CONF, while a link lost in states 6 or 7 gives DL_RELEASE_IND.
// The info value adds the cause and is 0 where there is none to give.
template <USHORT code, USHORT info = 0>
void Indicate(LapdLink& link, ULONG_PTR) { L2IndicateUsers(link, code, info); }
// Rows that leave states 4 to 7 for state 0 or 3 stop T200, except where its last expiry is the
// event itself. A timer left running would raise its event in a state that does not expect it.
template <UCHAR timer>
void Stop(LapdLink& link, ULONG_PTR) { L2TimerStop(link, timer); }
template <UCHAR timer>
void Start(LapdLink& link, ULONG_PTR) { L2TimerStart(link, timer); }
// Each row with this step sets Layer3Initiated<1> after it, because L2Establish does not touch the
// flag.
void Establish(LapdLink& link, ULONG_PTR) { L2Establish(link); }
// After a protocol error: not asked for by layer 3.
void Reestablish(LapdLink& link, ULONG_PTR) {
  L2Establish(link);
  link.layer3Initiated = 0;
}
// Decides in state 4 whether users get a confirmation and whether new data is queued. An
// EV_ESTABLISH_REQ that arrives there sets it as well, so a recovery begun after a protocol error
// is then confirmed as layer 3's own.
template <USHORT initiated>
void Layer3Initiated(LapdLink& link, ULONG_PTR) { link.layer3Initiated = initiated; }
// An answer to a command of the peer, F taken from its P.
template <UCHAR modifier>
void Answer(LapdLink& link, ULONG_PTR) { L2SendUFrame(link, modifier, false, link.pf); }
// Only reports the error. The recovery, if any, is the row's other steps and its next state.
template <USHORT code>
void Mdl(LapdLink& link, ULONG_PTR) { L2RaiseMdlError(link, code); }
// Consumes the message: neither the caller nor a later step may use it afterwards.
void SendUnitData(LapdLink& link, ULONG_PTR value) {
  L2SendUiFrame(link, Message(value));
  // Comes after the send, which still reads the message. The call unlinks it if it was queued and
  // frees it in either case.
  L2QueueRemove(link.unitDataQueue, Message(value));
}
void QueueIfLayer3Initiated(LapdLink& link, ULONG_PTR value) {
  if (link.layer3Initiated != 0) {
    L2QueueAppend(link.iQueue, Message(value));
  } else {
    L3MsgFree(Message(value));
  }
}
// Must run before ResetSequence, since it compares vs with va to find out whether frames were
// unacknowledged when the link went down.
void ConfirmEstablishment(LapdLink& link, ULONG_PTR) {
  if (link.layer3Initiated != 0) {
    L2IndicateUsers(link, DL_ESTABLISH_CONF, 0);
  } else if (link.vs != link.va) {
    L2FlushIQueue(link);
    L2IndicateUsers(link, DL_ESTABLISH_IND, 0);
  }
}
// The peer's SABME reset an established link. The same test as in ConfirmEstablishment applies,
// and it too has to come before ResetSequence makes vs and va equal.
void ReestablishedByPeer(LapdLink& link, ULONG_PTR) {
  if (link.vs != link.va) {
    L2FlushIQueue(link);
    L2IndicateUsers(link, DL_ESTABLISH_IND, 0);
  }
}
// Runs only in the rows that bring the link up from states 3 and 4, not when a SABME resets it in
// states 6 or 7.
void NotifyTerminalInit(LapdLink& link, ULONG_PTR) { L2NotifyTerminalInit(link); }
// Both ends count from 0 after SABME and UA. It precedes KickTransmit, so the first frame sent on
// the new link is number 0.
void ResetSequence(LapdLink& link, ULONG_PTR) { link.vs = link.va = link.vr = 0; }
// Picks up frames that were queued while the link was not established.
void KickTransmit(LapdLink& link, ULONG_PTR) { L2KickTransmit(link); }
void ClearExceptions(LapdLink& link, ULONG_PTR) { L2ClearExceptions(link); }
template <USHORT busy>
void PeerBusy(LapdLink& link, ULONG_PTR) { link.peerReceiverBusy = busy; }
// Belongs to the RR, REJ and RNR commands with P set. It comes before Reestablish in the rows with
// a bad N(R), so the peer gets its F bit before the SABME.
void EnquiryResponse(LapdLink& link, ULONG_PTR) { L2EnquiryResponse(link); }
// As a step of its own it serves T203: the link has been quiet, so the peer is polled and state 7
// waits for the answer.
void TransmitEnquiry(LapdLink& link, ULONG_PTR) { L2TransmitEnquiry(link); }
// For state 6 only. State 7 uses AckUpToNr, because L2ProcessNr could stop T200 while the answer
// to a poll is still due.
void ProcessNr(LapdLink& link, ULONG_PTR) { L2ProcessNr(link); }
// Frees frames without touching a timer, so each row states its own timer changes.
void AckUpToNr(LapdLink& link, ULONG_PTR) { L2AckUpToNr(link); }
// Follows AckUpToNr in each row. Where T200 is stopped first, L2SendIFrames starts it again with
// the first frame it resends.
void InvokeRetransmission(LapdLink& link, ULONG_PTR) { L2InvokeRetransmission(link); }
// Counts its own attempt, so the rows that leave state 6 on T200 reset rc before it and enter
// state 7 with rc at 1.
void RetransmitLast(LapdLink& link, ULONG_PTR) { L2RetransmitLast(link); }
void SendIFrames(LapdLink& link, ULONG_PTR) { L2SendIFrames(link); }
// Its place in the row matters: after TransmitEnquiry on T203 it leaves rc at 0, whereas before
// RetransmitLast it leaves 1.
void ResetRc(LapdLink& link, ULONG_PTR) { link.rc = 0; }
// Counts the repeats of SABME in state 4 and of DISC in state 5. EV_T200_LAST has its own rows,
// which give up.
void CountRetry(LapdLink& link, ULONG_PTR) { ++link.rc; }
// For repeats only. L2Establish would set rc back to 0 each time, and the retries would never run
// out.
void SendSabme(LapdLink& link, ULONG_PTR) { L2SendUFrame(link, LAPD_SABME, true, 1); }
// P is set so that the peer's UA or DM comes back with F set, the form that ends state 5.
void SendDisc(LapdLink& link, ULONG_PTR) { L2SendUFrame(link, LAPD_DISC, true, 1); }
// Posted before the users are told that layer 1 is down. On other lines the TEI stays.
void RemoveTeiOnNorthAmericanLine(LapdLink& link, ULONG_PTR) {
  if (L2NorthAmerican(link)) L2RaiseTeiEvent(link, TEI_EV_REMOVE);
}
void OwnBusy(LapdLink& link, ULONG_PTR) {
  // A repeated request sends no second RNR.
  if (link.ownReceiverBusy != 0) return;
  link.ownReceiverBusy = 1;
  L2SendSFrame(link, LAPD_RNR, false, 0);
  // The RNR carries N(R) and so has already acknowledged what was received.
  link.acknowledgePending = 0;
}
// The RR tells the peer that it may send again. Frames dropped while busy did not move vr, so they
// are still the next ones expected.
void OwnNotBusy(LapdLink& link, ULONG_PTR) {
  if (link.ownReceiverBusy == 0) return;
  link.ownReceiverBusy = 0;
  L2SendSFrame(link, LAPD_RR, false, 0);
  link.acknowledgePending = 0;
}
// The value is the frame view on the stack of L2ReceiveFrame and must not be kept. The rows run
// this step even when N(R) is bad, so data in sequence still reaches the users before the link is
// set up again.
void ReceiveI(LapdLink& link, ULONG_PTR value) { L2ReceiveIFrame(link, *reinterpret_cast<const LapdFrameView*>(value)); }
void AcknowledgeByIFrame(LapdLink& link, ULONG_PTR) {
  if (link.peerReceiverBusy == 0) {
    L2ProcessNr(link);
  } else {
    L2AckUpToNr(link);
    // L2SendIFrames sends nothing while the peer is busy, but it still updates the release delay.
    L2KickTransmit(link);
  }
}
// Answers the EV_ACK_CHECK that L2ReceiveIFrame posts. If another frame has carried the
// acknowledgement meanwhile, the flag is clear and no RR is needed.
void AckCheck(LapdLink& link, ULONG_PTR) {
  if (link.acknowledgePending == 0) return;
  link.acknowledgePending = 0;
  L2SendSFrame(link, LAPD_RR, false, 0);
}
// T200 ran out again in state 7, so the peer has not answered the last poll.
void RecoverOnT200(LapdLink& link, ULONG_PTR) {
  if (link.vs == link.va) {
    L2TransmitEnquiry(link);
    // L2TransmitEnquiry does not count, while L2RetransmitLast does. Without this line, retries on
    // this path would never add up.
    ++link.rc;
  } else {
    L2RetransmitLast(link);
  }
}

constexpr UCHAR T200 = LAPD_T200;
constexpr UCHAR T203 = LAPD_T203;
constexpr UCHAR DELAY = LAPD_RELEASE_DELAY;
// Causes for Indicate: L1 goes with EV_L1_DEACTIVATED, L2 with the other ways of losing or
// releasing the link.
constexpr USHORT L1 = DL_INFO_LAYER1_DOWN;
constexpr USHORT L2 = DL_INFO_LINK_DOWN;

constexpr auto kTable = BuildStateTable(
    Section(0, {
        {EV_ESTABLISH_REQ, 2, Do<RequestTei>},
        {EV_UNIT_DATA_REQ, 1, Do<RequestTei, QueueUnitData>},
        {EV_TEI_ASSIGNED, 3, Do<TakeTei>},
        {EV_DATA_REQ, 0, Do<QueueIFrame, Raise<EV_ESTABLISH_REQ>>},
        {EV_L1_DEACTIVATED, 0, Do<FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L1>>},
    }),
    Section(1, {
        {EV_ESTABLISH_REQ, 2, Do<>},
        {EV_UNIT_DATA_REQ, 1, Do<RequestTei, QueueUnitData>},
        {EV_TEI_ASSIGNED, 3, Do<TakeTei>},
        {EV_TEI_REMOVED, 0, Do<FlushUnitData>},
        {EV_L1_DEACTIVATED, 0, Do<FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L1>>},
    }),
    Section(2, {
        {EV_UNIT_DATA_REQ, 2, Do<QueueUnitData>},
        {EV_TEI_ASSIGNED, 4, Do<TakeTei, Establish, Layer3Initiated<1>>},
        {EV_TEI_REMOVED, 0, Do<Stop<DELAY>, FlushUnitData, Indicate<DL_RELEASE_IND, L2>>},
        {EV_L1_DEACTIVATED, 0, Do<Stop<DELAY>, FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L1>>},
        {EV_DATA_REQ, 2, Do<QueueIFrame>},
    }),
    Section(3, {
        {EV_ESTABLISH_REQ, 4, Do<Establish, Layer3Initiated<1>>},
        {EV_RELEASE_REQ, 3, Do<Stop<DELAY>, FlushI, Indicate<DL_RELEASE_CONF>>},
        {EV_TEI_REMOVED, 0, Do<FlushUnitData>},
        {EV_L1_DEACTIVATED, 3, Do<FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L1>>},
        {EV_SABME, 6, Do<Answer<LAPD_UA>, ClearExceptions, Indicate<DL_ESTABLISH_IND>, NotifyTerminalInit,
                         ResetSequence, Start<T203>, KickTransmit>},
        {EV_DISC, 3, Do<Answer<LAPD_DM>>},
        {EV_UA_F0, 3, Do<Mdl<MDL_ERROR_D>>},
        {EV_UA_F1, 3, Do<Mdl<MDL_ERROR_C>>},
        {EV_DM_F0, 4, Do<Establish, Layer3Initiated<1>>},
        {EV_DM_F1, 3, Do<>},
        {EV_UNIT_DATA_REQ, 3, Do<SendUnitData>},
        {EV_DATA_REQ, 3, Do<QueueIFrame, Raise<EV_ESTABLISH_REQ>>},
    }),
    Section(4, {
        {EV_ESTABLISH_REQ, 4, Do<FlushUnitData, Layer3Initiated<1>>},
        {EV_TEI_REMOVED, 0, Do<Stop<DELAY>, Stop<T200>, FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L2>>},
        {EV_L1_DEACTIVATED, 3, Do<FlushUnitData, FlushI, Stop<DELAY>, Stop<T200>, Indicate<DL_RELEASE_IND, L1>>},
        {EV_SABME, 4, Do<Answer<LAPD_UA>>},
        {EV_DISC, 4, Do<Answer<LAPD_DM>>},
        {EV_UA_F0, 4, Do<Mdl<MDL_ERROR_D>>},
        {EV_UA_F1, 6, Do<ConfirmEstablishment, NotifyTerminalInit, Stop<T200>, Start<T203>, ResetSequence,
                         KickTransmit>},
        {EV_DM_F0, 4, Do<>},
        {EV_DM_F1, 3, Do<Stop<DELAY>, Stop<T200>, FlushI, Indicate<DL_RELEASE_IND, L2>>},
        {EV_T200_LAST, 3, Do<Stop<DELAY>, FlushI, Mdl<MDL_ERROR_G>, Indicate<DL_RELEASE_IND, L2>>},
        {EV_T200, 4, Do<CountRetry, SendSabme, Start<T200>>},
        {EV_DATA_REQ, 4, Do<QueueIfLayer3Initiated>},
        {EV_UNIT_DATA_REQ, 4, Do<SendUnitData>},
    }),
    Section(5, {
        {EV_TEI_REMOVED, 0, Do<Stop<DELAY>, Stop<T200>, FlushUnitData, Indicate<DL_RELEASE_CONF, L2>>},
        {EV_L1_DEACTIVATED, 3, Do<FlushUnitData, FlushI, Stop<DELAY>, Stop<T200>, Indicate<DL_RELEASE_CONF, L1>>},
        {EV_SABME, 5, Do<Answer<LAPD_DM>>},
        {EV_DISC, 5, Do<Answer<LAPD_UA>>},
        {EV_UA_F0, 5, Do<Mdl<MDL_ERROR_D>>},
        {EV_UA_F1, 3, Do<Stop<DELAY>, Stop<T200>, Indicate<DL_RELEASE_CONF, L2>>},
        {EV_DM_F0, 5, Do<>},
        {EV_DM_F1, 3, Do<Stop<DELAY>, Stop<T200>, Indicate<DL_RELEASE_CONF, L2>>},
        {EV_T200_LAST, 3, Do<Mdl<MDL_ERROR_H>, Indicate<DL_RELEASE_CONF, L2>>},
        {EV_T200, 5, Do<CountRetry, SendDisc, Start<T200>>},
        {EV_UNIT_DATA_REQ, 5, Do<SendUnitData>},
    }),
    Section(6, {
        {EV_RR | EV_COMMAND | EV_PF0 | EV_NR_VALID, 6, Do<PeerBusy<0>, ProcessNr>},
        {EV_RR | EV_COMMAND | EV_PF1 | EV_NR_VALID, 6, Do<PeerBusy<0>, EnquiryResponse, ProcessNr>},
        {EV_RR | EV_RESPONSE | EV_PF0 | EV_NR_VALID, 6, Do<PeerBusy<0>, ProcessNr>},
        {EV_RR | EV_RESPONSE | EV_PF1 | EV_NR_VALID, 6, Do<Mdl<MDL_ERROR_A>, PeerBusy<0>, ProcessNr>},
        {EV_RR | EV_COMMAND | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_RR | EV_COMMAND | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<0>, EnquiryResponse, Reestablish>},
        {EV_RR | EV_RESPONSE | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_RR | EV_RESPONSE | EV_PF1 | EV_NR_ERROR, 4, Do<Mdl<MDL_ERROR_A>, PeerBusy<0>, Reestablish>},
        {EV_REJ | EV_COMMAND | EV_PF0 | EV_NR_VALID, 6,
         Do<Mdl<MDL_ERROR_A>, PeerBusy<0>, AckUpToNr, Stop<T200>, Start<T203>, InvokeRetransmission>},
        {EV_REJ | EV_COMMAND | EV_PF1 | EV_NR_VALID, 6,
         Do<PeerBusy<0>, EnquiryResponse, AckUpToNr, Stop<T200>, Start<T203>, InvokeRetransmission>},
        {EV_REJ | EV_RESPONSE | EV_PF0 | EV_NR_VALID, 6,
         Do<Mdl<MDL_ERROR_A>, PeerBusy<0>, AckUpToNr, Stop<T200>, Start<T203>, InvokeRetransmission>},
        {EV_REJ | EV_RESPONSE | EV_PF1 | EV_NR_VALID, 6,
         Do<Mdl<MDL_ERROR_A>, PeerBusy<0>, AckUpToNr, Stop<T200>, Start<T203>, InvokeRetransmission>},
        {EV_REJ | EV_COMMAND | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_REJ | EV_COMMAND | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<0>, EnquiryResponse, Reestablish>},
        {EV_REJ | EV_RESPONSE | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_REJ | EV_RESPONSE | EV_PF1 | EV_NR_ERROR, 4, Do<Mdl<MDL_ERROR_A>, PeerBusy<0>, Reestablish>},
        {EV_RNR | EV_COMMAND | EV_PF0 | EV_NR_VALID, 6, Do<PeerBusy<1>, AckUpToNr, Stop<T203>, Start<T200>>},
        {EV_RNR | EV_COMMAND | EV_PF1 | EV_NR_VALID, 6,
         Do<PeerBusy<1>, EnquiryResponse, AckUpToNr, Stop<T203>, Start<T200>>},
        {EV_RNR | EV_RESPONSE | EV_PF0 | EV_NR_VALID, 6, Do<PeerBusy<1>, AckUpToNr, Stop<T203>, Start<T200>>},
        {EV_RNR | EV_RESPONSE | EV_PF1 | EV_NR_VALID, 6,
         Do<Mdl<MDL_ERROR_A>, PeerBusy<1>, AckUpToNr, Stop<T203>, Start<T200>>},
        {EV_RNR | EV_COMMAND | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<1>, Reestablish>},
        {EV_RNR | EV_COMMAND | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<1>, EnquiryResponse, Reestablish>},
        {EV_RNR | EV_RESPONSE | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<1>, Reestablish>},
        {EV_RNR | EV_RESPONSE | EV_PF1 | EV_NR_ERROR, 4, Do<Mdl<MDL_ERROR_A>, PeerBusy<1>, Reestablish>},
        {EV_ESTABLISH_REQ, 4, Do<FlushI, Establish, Layer3Initiated<1>>},
        {EV_RELEASE_REQ, 5, Do<FlushI, ResetRc, SendDisc, Stop<T203>, Start<T200>>},
        {EV_DATA_REQ, 6, Do<QueueIFrame, Raise<EV_SEND_I_FRAMES>>},
        {EV_UNIT_DATA_REQ, 6, Do<SendUnitData>},
        {EV_SEND_I_FRAMES, 6, Do<SendIFrames>},
        {EV_T200_LAST, 7, Do<ResetRc, RetransmitLast>},
        {EV_T200, 7, Do<ResetRc, RetransmitLast>},
        {EV_T203, 7, Do<TransmitEnquiry, ResetRc>},
        {EV_TEI_REMOVED, 0,
         Do<Stop<DELAY>, Stop<T200>, Stop<T203>, FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L2>>},
        {EV_L1_DEACTIVATED, 3,
         Do<FlushUnitData, FlushI, Stop<DELAY>, Stop<T200>, Stop<T203>, RemoveTeiOnNorthAmericanLine,
            Indicate<DL_RELEASE_IND, L1>>},
        {EV_SABME, 6, Do<Answer<LAPD_UA>, ClearExceptions, Mdl<MDL_ERROR_F>, ReestablishedByPeer, Stop<T200>,
                         Start<T203>, ResetSequence, KickTransmit>},
        {EV_DISC, 3, Do<Stop<DELAY>, Stop<T200>, Stop<T203>, FlushI, Answer<LAPD_UA>, Indicate<DL_RELEASE_IND, L2>>},
        {EV_UA_F0, 6, Do<Mdl<MDL_ERROR_D>>},
        {EV_UA_F1, 6, Do<Mdl<MDL_ERROR_C>>},
        {EV_DM_F0, 4, Do<Mdl<MDL_ERROR_E>, Reestablish>},
        {EV_DM_F1, 6, Do<Mdl<MDL_ERROR_B>>},
        {EV_OWN_BUSY, 6, Do<OwnBusy>},
        {EV_OWN_NOT_BUSY, 6, Do<OwnNotBusy>},
        {EV_FRMR, 4, Do<Mdl<MDL_ERROR_K>, Reestablish>},
        {EV_I_FRAME | EV_NR_VALID, 6, Do<ReceiveI, AcknowledgeByIFrame>},
        {EV_I_FRAME | EV_NR_ERROR, 4, Do<ReceiveI, Reestablish>},
        {EV_ACK_CHECK, 6, Do<AckCheck>},
        {EV_WRONG_LENGTH, 4, Do<Mdl<MDL_ERROR_M>, Reestablish>},
        {EV_I_TOO_LONG, 4, Do<Mdl<MDL_ERROR_O>, Reestablish>},
        {EV_UNDEFINED, 4, Do<Mdl<MDL_ERROR_L>, Reestablish>},
    }),
    Section(7, {
        {EV_RR | EV_COMMAND | EV_PF0 | EV_NR_VALID, 7, Do<AckUpToNr, PeerBusy<0>>},
        {EV_RR | EV_COMMAND | EV_PF1 | EV_NR_VALID, 7, Do<PeerBusy<0>, EnquiryResponse, AckUpToNr>},
        {EV_RR | EV_RESPONSE | EV_PF0 | EV_NR_VALID, 7, Do<AckUpToNr, PeerBusy<0>>},
        {EV_RR | EV_RESPONSE | EV_PF1 | EV_NR_VALID, 6,
         Do<PeerBusy<0>, AckUpToNr, Stop<T200>, Start<T203>, InvokeRetransmission>},
        {EV_RR | EV_COMMAND | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_RR | EV_COMMAND | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<0>, EnquiryResponse, Reestablish>},
        {EV_RR | EV_RESPONSE | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_RR | EV_RESPONSE | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_REJ | EV_COMMAND | EV_PF0 | EV_NR_VALID, 7, Do<AckUpToNr, PeerBusy<0>>},
        {EV_REJ | EV_COMMAND | EV_PF1 | EV_NR_VALID, 7, Do<PeerBusy<0>, EnquiryResponse, AckUpToNr>},
        {EV_REJ | EV_RESPONSE | EV_PF0 | EV_NR_VALID, 7, Do<AckUpToNr, PeerBusy<0>>},
        {EV_REJ | EV_RESPONSE | EV_PF1 | EV_NR_VALID, 6,
         Do<PeerBusy<0>, AckUpToNr, Stop<T200>, Start<T203>, InvokeRetransmission>},
        {EV_REJ | EV_COMMAND | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_REJ | EV_COMMAND | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<0>, EnquiryResponse, Reestablish>},
        {EV_REJ | EV_RESPONSE | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_REJ | EV_RESPONSE | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<0>, Reestablish>},
        {EV_RNR | EV_COMMAND | EV_PF0 | EV_NR_VALID, 7, Do<PeerBusy<1>, AckUpToNr>},
        {EV_RNR | EV_COMMAND | EV_PF1 | EV_NR_VALID, 7, Do<PeerBusy<1>, EnquiryResponse, AckUpToNr>},
        {EV_RNR | EV_RESPONSE | EV_PF0 | EV_NR_VALID, 7, Do<PeerBusy<1>, AckUpToNr>},
        {EV_RNR | EV_RESPONSE | EV_PF1 | EV_NR_VALID, 6, Do<PeerBusy<1>, AckUpToNr, Start<T200>, InvokeRetransmission>},
        {EV_RNR | EV_COMMAND | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<1>, Reestablish>},
        {EV_RNR | EV_COMMAND | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<1>, EnquiryResponse, Reestablish>},
        {EV_RNR | EV_RESPONSE | EV_PF0 | EV_NR_ERROR, 4, Do<PeerBusy<1>, Reestablish>},
        {EV_RNR | EV_RESPONSE | EV_PF1 | EV_NR_ERROR, 4, Do<PeerBusy<1>, Reestablish>},
        {EV_ESTABLISH_REQ, 4, Do<FlushI, Establish, Layer3Initiated<1>>},
        {EV_RELEASE_REQ, 5, Do<FlushI, ResetRc, SendDisc, Start<T200>>},
        {EV_DATA_REQ, 7, Do<QueueIFrame, Raise<EV_SEND_I_FRAMES>>},
        {EV_UNIT_DATA_REQ, 7, Do<SendUnitData>},
        {EV_T200_LAST, 4, Do<Mdl<MDL_ERROR_I>, Reestablish>},
        {EV_T200, 7, Do<RecoverOnT200>},
        {EV_TEI_REMOVED, 0, Do<Stop<DELAY>, Stop<T200>, FlushUnitData, FlushI, Indicate<DL_RELEASE_IND, L2>>},
        {EV_L1_DEACTIVATED, 3, Do<FlushUnitData, FlushI, Stop<DELAY>, Stop<T200>, Indicate<DL_RELEASE_IND, L1>>},
        {EV_SABME, 6, Do<Answer<LAPD_UA>, ClearExceptions, Mdl<MDL_ERROR_F>, ReestablishedByPeer, Stop<T200>,
                         Start<T203>, ResetSequence, KickTransmit>},
        {EV_DISC, 3, Do<Stop<DELAY>, Stop<T200>, FlushI, Answer<LAPD_UA>, Indicate<DL_RELEASE_IND, L2>>},
        {EV_UA_F0, 7, Do<Mdl<MDL_ERROR_D>>},
        {EV_UA_F1, 7, Do<Mdl<MDL_ERROR_C>>},
        {EV_DM_F0, 4, Do<Mdl<MDL_ERROR_E>, Reestablish>},
        {EV_DM_F1, 4, Do<Mdl<MDL_ERROR_B>, Reestablish>},
        {EV_OWN_BUSY, 7, Do<OwnBusy>},
        {EV_OWN_NOT_BUSY, 7, Do<OwnNotBusy>},
        {EV_FRMR, 4, Do<Mdl<MDL_ERROR_K>, Reestablish>},
        {EV_I_FRAME | EV_NR_VALID, 7, Do<ReceiveI, AckUpToNr>},
        {EV_I_FRAME | EV_NR_ERROR, 4, Do<ReceiveI, Reestablish>},
        {EV_ACK_CHECK, 7, Do<AckCheck>},
        {EV_WRONG_LENGTH, 4, Do<Mdl<MDL_ERROR_M>, Reestablish>},
        {EV_I_TOO_LONG, 4, Do<Mdl<MDL_ERROR_O>, Reestablish>},
        {EV_UNDEFINED, 4, Do<Mdl<MDL_ERROR_L>, Reestablish>},
    }));

}  // namespace

// Points into kTable, which has static storage, so the pointer holds for the life of the program.
const StateTable* const LapdStateTable = kTable.data();

bool L2StateMachine(LapdLink& link, USHORT event, ULONG_PTR value) {
  return StateTableStep(LapdStateTable, link.linkState, event, &link, value);
}

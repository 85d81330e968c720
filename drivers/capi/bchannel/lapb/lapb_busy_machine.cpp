/*
 * Runs the receive and send sub-states of a link in information transfer from two state tables.
 * LapbBusyEntity feeds an event to one table or both, and the row found for the sub-state gives
 * the next sub-state and the action. Receive actions deliver or discard data and answer with RR,
 * RNR or REJ. Send actions take acknowledged frames off the queue, send new ones, repeat old ones
 * or poll the peer. Both share the link record, above all ownBusy, outstanding, lastSent and the
 * two retry counters. When polling fails, the link entity is told by a posted event.
 */
#include "lapb_busy_machine.h"

#include "lapb_primitives.h"
#include "lapb_blocks.h"
#include "lapb_events.h"
#include "lapb_frame_codec.h"
#include "lapb_stack_access.h"
#include "lapb_timers.h"
#include "lapb_transmit.h"
#include "stack_mutex.h"
#include "state_table_builder.h"
#include "sync_wrappers.h"

namespace {

LapbLinkRecord& Link(void* machine) { return *static_cast<LapbLinkRecord*>(machine); }

// The final bit repeats the P bit of the last command received, which lastP holds.
void LapbRespondRr(LapbLinkRecord& link) {
  LapbSendSFrame(link, link.ownBusy != 0 ? LAPB_RNR : LAPB_RR, false, link.lastP);
}

// A command with P = 1: the send machine stays in its waiting state until a response with F = 1
// answers it.
void LapbPollRr(LapbLinkRecord& link) { LapbSendSFrame(link, link.ownBusy != 0 ? LAPB_RNR : LAPB_RR, true, 1); }

// Sends the first poll and refills both counters; the repeats come from PollAgain at each T1
// expiry.
void LapbStartPoll(LapbLinkRecord& link) {
  LapbTimerStart(link, LAPB_T1);
  LapbPollRr(link);
  link.retryCounter = LAPB_N2;
  link.busyCounter = LAPB_N2;
}

// Clearing lastSent and outstanding makes LapbSendIFrames begin at the head of the queue again.
// Frames the peer has acknowledged are gone by then, as LAPB_EV_NR is posted ahead of the frame's
// own event. The flush precedes the freeing because the layer below may still hold the control
// frames.
void LapbRetransmit(LapbLinkRecord& link) {
  LapbFlushLower(link);
  LapbFreeControlList(link);
  link.lastSent = nullptr;
  link.outstanding = 0;
  LapbSendIFrames(link);
}

void GiveUp(LapbLinkRecord& link) { LapbPost(link, ENTITY_LAPB, LAPB_EV_T1_LAST); }

// Receive machine actions.
void Deliver(void* m, ULONG_PTR buffer) {
  LapbLinkRecord& link = Link(m);
  link.receivePending++;
  // Busy starts one block before the limit: with receiveLimit 7 the sixth unanswered block gives 6
  // <= 6. That block is still delivered, but ownBusy is already set, so its answer is RNR.
  if (link.receiveLimit - 1 <= link.receivePending) {
    link.ownBusy = 1;
    LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_OWN_BUSY);
  }
  LapbPost(link, link.upperEntity, BL_DATA_IND, buffer);
  LapbRespondRr(link);
}
void AnswerRej(void* m, ULONG_PTR) { LapbSendSFrame(Link(m), LAPB_REJ, false, Link(m).lastP); }
void AnswerRnr(void* m, ULONG_PTR) { LapbSendSFrame(Link(m), LAPB_RNR, false, Link(m).lastP); }
void Discard(void* m, ULONG_PTR buffer) {
  // Nobody above will answer this buffer, so it has to go back to the layer below from here.
  LapbPost(Link(m), Link(m).lowerEntity, BL_DATA_RESP, buffer);
  AnswerRnr(m, 0);
}
void Nothing(void*, ULONG_PTR) {}
void RespondRr(void* m, ULONG_PTR) { LapbRespondRr(Link(m)); }

// Send machine actions.
void RestartT1(void* m, ULONG_PTR) { LapbTimerStart(Link(m), LAPB_T1); }
void SendIFrames(void* m, ULONG_PTR) { LapbSendIFrames(Link(m)); }
void Acknowledge(void* m, ULONG_PTR) { LapbAcknowledge(Link(m)); }
void RespondAndPoll(void* m, ULONG_PTR) {
  LapbRespondRr(Link(m));
  LapbStartPoll(Link(m));
}
void Retransmit(void* m, ULONG_PTR) { LapbRetransmit(Link(m)); }
void StartPoll(void* m, ULONG_PTR) { LapbStartPoll(Link(m)); }
void FinalRr(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  // With V(S) equal to V(A) everything is acknowledged. T1 is stopped here because LapbAcknowledge
  // leaves it running in the waiting state.
  if (link.vs == link.va) {
    LapbTimerStop(link, LAPB_T1);
    LapbSendIFrames(link);
  } else {
    LapbRetransmit(link);
  }
}
void PeerStillBusy(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  // The peer is alive but busy, so the count of silent expiries starts afresh while busyCounter
  // limits how often RNR is accepted. T1 keeps running and brings the next poll.
  if (link.busyCounter > 0) {
    link.retryCounter = LAPB_N2;
    link.busyCounter--;
  } else {
    GiveUp(link);
  }
}
// T1 expired with the poll unanswered. Each repeat uses up one retry; at zero the link is given
// up.
void PollAgain(void* m, ULONG_PTR) {
  LapbLinkRecord& link = Link(m);
  if (link.retryCounter > 0) {
    LapbPollRr(link);
    LapbTimerStart(link, LAPB_T1);
    link.retryCounter--;
  } else {
    GiveUp(link);
  }
}

using E = LapbEvent;
// In each group of S frame events RNR follows RR by one and REJ by two.
constexpr USHORT kRnrCommand = E::LAPB_EV_RR_COMMAND + 1;
constexpr USHORT kRejCommand = E::LAPB_EV_RR_COMMAND + 2;
constexpr USHORT kRnrCommandP = E::LAPB_EV_RR_COMMAND_P + 1;
constexpr USHORT kRejCommandP = E::LAPB_EV_RR_COMMAND_P + 2;
constexpr USHORT kRnrResponse = E::LAPB_EV_RR_RESPONSE + 1;
constexpr USHORT kRejResponse = E::LAPB_EV_RR_RESPONSE + 2;

constexpr StateTableRow kReceiveNormal[] = {
    {E::LAPB_EV_I_ACCEPTED, LAPB_RX_NORMAL, Deliver},
    {E::LAPB_EV_I_REFUSED, LAPB_RX_REJECT_SENT, AnswerRej},
    {E::LAPB_EV_I_REFUSED_P, LAPB_RX_REJECT_SENT, AnswerRej},
    {E::LAPB_EV_OWN_BUSY, LAPB_RX_BUSY, AnswerRnr},
    {E::LAPB_EV_OWN_READY, LAPB_RX_NORMAL, Nothing},
};
// One REJ is enough for a gap, so further refused frames stay unanswered unless they carry P = 1,
// which demands a final bit.
constexpr StateTableRow kReceiveRejectSent[] = {
    {E::LAPB_EV_I_ACCEPTED, LAPB_RX_NORMAL, Deliver},
    {E::LAPB_EV_I_REFUSED, LAPB_RX_REJECT_SENT, Nothing},
    {E::LAPB_EV_I_REFUSED_P, LAPB_RX_REJECT_SENT, AnswerRej},
    {E::LAPB_EV_OWN_BUSY, LAPB_RX_BUSY, Nothing},
    {E::LAPB_EV_OWN_READY, LAPB_RX_REJECT_SENT, Nothing},
};
// Leaving busy leads to reject-sent and not to normal: the RR tells the peer where to resume, and
// frames refused meanwhile are expected again without a REJ.
constexpr StateTableRow kReceiveBusy[] = {
    {E::LAPB_EV_I_ACCEPTED, LAPB_RX_BUSY, Discard},
    {E::LAPB_EV_I_REFUSED, LAPB_RX_BUSY, AnswerRnr},
    {E::LAPB_EV_I_REFUSED_P, LAPB_RX_BUSY, AnswerRnr},
    {E::LAPB_EV_OWN_BUSY, LAPB_RX_BUSY, Nothing},
    {E::LAPB_EV_OWN_READY, LAPB_RX_REJECT_SENT, RespondRr},
};
constexpr auto kReceiveTable =
    BuildStateTable(Section(LAPB_RX_NORMAL, kReceiveNormal), Section(LAPB_RX_REJECT_SENT, kReceiveRejectSent),
                    Section(LAPB_RX_BUSY, kReceiveBusy));

// An RNR in any form moves to waiting and starts a poll, so that a peer's lost RR cannot stall the
// link.
constexpr StateTableRow kSendNormal[] = {
    {E::LAPB_EV_I_SENT, LAPB_TX_NORMAL, RestartT1},
    {E::LAPB_EV_SEND_I, LAPB_TX_NORMAL, SendIFrames},
    {E::LAPB_EV_NR, LAPB_TX_NORMAL, Acknowledge},
    {E::LAPB_EV_RR_COMMAND_P, LAPB_TX_NORMAL, RespondRr},
    {kRejCommandP, LAPB_TX_NORMAL, RespondRr},
    {kRnrCommandP, LAPB_TX_WAITING, RespondAndPoll},
    {E::LAPB_EV_RR_COMMAND, LAPB_TX_NORMAL, Nothing},
    {kRejCommand, LAPB_TX_NORMAL, Retransmit},
    {kRnrCommand, LAPB_TX_WAITING, RespondAndPoll},
    {E::LAPB_EV_RR_RESPONSE, LAPB_TX_NORMAL, Nothing},
    {kRejResponse, LAPB_TX_NORMAL, Retransmit},
    {kRnrResponse, LAPB_TX_WAITING, StartPoll},
    {E::LAPB_EV_RR_RESPONSE_F, LAPB_TX_NORMAL, Nothing},
    {E::LAPB_EV_REJ_RESPONSE_F, LAPB_TX_NORMAL, Retransmit},
    {E::LAPB_EV_RNR_RESPONSE_F, LAPB_TX_WAITING, StartPoll},
    {E::LAPB_EV_T1, LAPB_TX_WAITING, StartPoll},
};
constexpr StateTableRow kSendWaiting[] = {
    {E::LAPB_EV_I_SENT, LAPB_TX_WAITING, Nothing},
    {E::LAPB_EV_NR, LAPB_TX_WAITING, Acknowledge},
    {E::LAPB_EV_RR_COMMAND, LAPB_TX_WAITING, Nothing},
    {kRejCommand, LAPB_TX_WAITING, Nothing},
    {kRnrCommand, LAPB_TX_WAITING, Nothing},
    {E::LAPB_EV_RR_COMMAND_P, LAPB_TX_WAITING, RespondRr},
    {kRejCommandP, LAPB_TX_WAITING, RespondRr},
    {kRnrCommandP, LAPB_TX_WAITING, RespondRr},
    {E::LAPB_EV_RR_RESPONSE, LAPB_TX_WAITING, Nothing},
    {kRejResponse, LAPB_TX_WAITING, Nothing},
    {kRnrResponse, LAPB_TX_WAITING, Nothing},
    {E::LAPB_EV_RR_RESPONSE_F, LAPB_TX_NORMAL, FinalRr},
    {E::LAPB_EV_REJ_RESPONSE_F, LAPB_TX_NORMAL, Retransmit},
    {E::LAPB_EV_RNR_RESPONSE_F, LAPB_TX_WAITING, PeerStillBusy},
    {E::LAPB_EV_T1, LAPB_TX_WAITING, PollAgain},
};
constexpr auto kSendTable =
    BuildStateTable(Section(LAPB_TX_NORMAL, kSendNormal), Section(LAPB_TX_WAITING, kSendWaiting));

}  // namespace

void LapbBusyEntity(LapbLinkRecord& link, USHORT primitive, ULONG_PTR parameter) {
  const auto event = static_cast<USHORT>(primitive & 0xFF);
  // Events below 160 step both machines, 160 to 168 the receive machine only, and 169 upward the
  // send machine only. The masks let each machine work on its own part of subStates.
  if (primitive < 169) {
    StateTableStepMasked(kReceiveTable.data(), link.subStates, LAPB_RX_MASK, event, &link, parameter);
  }
  if (primitive >= 160 && primitive <= 168) {
    return;
  }
  StateTableStepMasked(kSendTable.data(), link.subStates, LAPB_TX_MASK, event, &link, parameter);
}

void LapbSendIFrames(LapbLinkRecord& link) {
  // Blocks put while the link is being set up wait for it.
  if (link.linkState != LAPB_INFORMATION_TRANSFER) return;
  StackMutexAcquire();
  // While frames are outstanding lastSent is still on the queue, so its successor is the next to
  // send; null means start at the head. With a window of 2 and a, b, c queued, c waits until an
  // acknowledgement lowers outstanding.
  SendBlock* next = link.lastSent != nullptr ? link.lastSent->iFrameLink : link.iFrameQueue;
  bool sent = false;
  while (link.outstanding < link.windowK && next != nullptr) {
    link.lastSent = next;
    link.outstanding++;
    LapbHandIFrameDown(link, next);
    next = next->iFrameLink;
    sent = true;
  }
  StackMutexRelease();
  // T1 is left alone when the window was closed or nothing was queued.
  if (sent) {
    LapbTimerStart(link, LAPB_T1);
  }
}

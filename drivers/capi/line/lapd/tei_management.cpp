/*
 * Runs the TEI side of a link as a five-state table: 0 has no TEI, 1 waits for an assignment, 2
 * holds an assigned TEI, 3 verifies it and 4 holds a fixed one. TeiReceiveFrame turns management
 * messages into events, and TeiStateMachine steps the table, whose actions send frames, run T202
 * and raise events on the link. An action that gives up stores its next event in link.teiFollowUp,
 * which TeiStateMachine carries on with. teiRetries counts unanswered sends and serves both the
 * identity request and the verify.
 */
#include "tei_management.h"

#include "lapd_codes.h"
#include "lapd_frame_codec.h"
#include "lapd_machine.h"
#include "lapd_timers.h"
#include "lapd_transmit.h"
#include "lapd_user_interface.h"
#include "state_table_builder.h"
#include "time_routines.h"

namespace {

USHORT randomAccumulator = 1;

USHORT TickLow16() { return static_cast<USHORT>(GetTickMs() & 0xFFFF); }

UCHAR OwnAi(const LapdLink& link) { return static_cast<UCHAR>((link.tei << 1) | 1); }

using Step = void (*)(LapdLink&, ULONG_PTR);

// The comma fold runs the steps from left to right, so in Do<TeiRemove, RequestNewTei> the old TEI
// is gone before a new one is asked for.
template <Step... steps>
void Do(void* machine, ULONG_PTR value) {
  auto& link = *static_cast<LapdLink*>(machine);
  (steps(link, value), ...);
}

void SendIdentityRequest(LapdLink& link) {
  // Adding the link index gives links that ask on the same tick different references. The value
  // stays in link.ri because TeiReceiveFrame matches the assignment against it.
  link.ri = static_cast<USHORT>(TickLow16() + link.linkIndex);
  TeiSendFrame(link, TEI_IDENTITY_REQUEST, link.ri, TEI_AI_GROUP);
}

void TeiIdentityRequest(LapdLink& link, ULONG_PTR) {
  SendIdentityRequest(link);
  link.teiRetries = 0;
  L2TimerStart(link, LAPD_T202);
}

void TeiAssign(LapdLink& link, ULONG_PTR value) {
  link.tei = static_cast<USHORT>(value);
  L2TimerStop(link, LAPD_T202);
  TeiRegisterAddress(link);
  L2RaiseEvent(link, EV_TEI_ASSIGNED, link.tei);
  if ((link.linkFlags & LINK_KEEP_ESTABLISHED) != 0) L2RaiseEvent(link, EV_ESTABLISH_REQ);
  L2IndicateUsers(link, DL_TEI_ASSIGNED, 0);
}

void TeiRemove(LapdLink& link, ULONG_PTR) {
  L2RaiseEvent(link, EV_TEI_REMOVED);
  // The address must be unregistered while link.tei still holds the TEI; the next line sets it to
  // the group value.
  if (LinkHasTei(link)) TeiUnregisterAddress(link);
  link.tei = TEI_GROUP;
  L2TimerStop(link, LAPD_T202);
  L2DiscardQueuedFrames(link);
}

void RequestNewTei(LapdLink& link, ULONG_PTR) { L2RaiseTeiEvent(link, TEI_EV_NEEDED); }

void TeiCheckResponse(LapdLink& link, ULONG_PTR) {
  if (!LinkHasTei(link)) return;
  L2TimerStop(link, LAPD_T202);
  TeiSendFrame(link, TEI_CHECK_RESPONSE, TeiRandom(), OwnAi(link));
}

void TeiVerify(LapdLink& link, ULONG_PTR) {
  TeiSendFrame(link, TEI_IDENTITY_VERIFY, 0, OwnAi(link));
  link.teiRetries = 0;
  L2TimerStart(link, LAPD_T202);
}

// Identity denial is not acted upon: the request goes again as if unanswered.
void RetryIdentityRequest(LapdLink& link, ULONG_PTR) {
  // teiRetries is 0 after the first request, so a limit of 3 allows three sends in all and the
  // third expiry ends in TEI_EV_FAILED.
  if (++link.teiRetries >= LAPD_TEI_RETRIES) {
    link.teiFollowUp = TEI_EV_FAILED;
    return;
  }
  SendIdentityRequest(link);
  L2TimerStart(link, LAPD_T202);
}

void RetryVerify(LapdLink& link, ULONG_PTR) {
  // TeiVerify leaves the count at 0, so the first expiry sends the verify once more and the second
  // gives up through TEI_EV_VERIFY_FAILED.
  if (link.teiRetries != 0) {
    link.teiFollowUp = TEI_EV_VERIFY_FAILED;
    return;
  }
  TeiSendFrame(link, TEI_IDENTITY_VERIFY, 0, OwnAi(link));
  link.teiRetries = 1;
  L2TimerStart(link, LAPD_T202);
}

// Code 0x14 has no row in the management-error table.
void PostUnlistedMdlError(LapdLink& link, ULONG_PTR) { L2RaiseMdlError(link, 0x14); }

// Each row holds event, next state and action. An assignment naming the link's own TEI in state 2
// leads to a verify, since another terminal may now hold it; state 4 has no row for TEI_EV_VERIFY,
// so a fixed TEI is not put in question.
constexpr auto kTable = BuildStateTable(
    Section(0, {
        {TEI_EV_NEEDED, 1, Do<TeiIdentityRequest>},
        {TEI_EV_FIXED, 4, Do<TeiAssign>},
    }),
    Section(1, {
        {TEI_EV_T202, 1, Do<RetryIdentityRequest>},
        {TEI_EV_FAILED, 0, Do<TeiRemove>},
        {TEI_EV_ASSIGNED, 2, Do<TeiAssign>},
        {TEI_EV_UNRAISED_1E, 0, Do<TeiRemove>},
        {TEI_EV_FIXED, 4, Do<TeiAssign>},
    }),
    Section(2, {
        {TEI_EV_CHECK, 2, Do<TeiCheckResponse>},
        {TEI_EV_REMOVE, 0, Do<TeiRemove, RequestNewTei>},
        {TEI_EV_VERIFY, 3, Do<TeiVerify>},
        {TEI_EV_ASSIGNED, 3, Do<TeiVerify>},
        {TEI_EV_UNRAISED_13, 2, Do<PostUnlistedMdlError>},
        {TEI_EV_UNRAISED_1E, 0, Do<TeiRemove>},
        {TEI_EV_FIXED, 4, Do<TeiAssign>},
    }),
    Section(3, {
        {TEI_EV_T202, 3, Do<RetryVerify>},
        {TEI_EV_CHECK, 2, Do<TeiCheckResponse>},
        {TEI_EV_VERIFY_FAILED, 0, Do<TeiRemove, RequestNewTei>},
        {TEI_EV_REMOVE, 0, Do<TeiRemove, RequestNewTei>},
        {TEI_EV_UNRAISED_1E, 0, Do<TeiRemove>},
        {TEI_EV_FIXED, 4, Do<TeiAssign>},
    }),
    Section(4, {
        {TEI_EV_UNRAISED_13, 4, Do<TeiAssign>},
        {TEI_EV_ASSIGNED, 4, Do<TeiAssign>},
        {TEI_EV_CHECK, 4, Do<TeiCheckResponse>},
        {TEI_EV_T202, 4, Do<RetryVerify>},
        {TEI_EV_FAILED, 4, Do<TeiRemove>},
        {TEI_EV_VERIFY_FAILED, 4, Do<TeiRemove>},
        {TEI_EV_REMOVE, 4, Do<TeiRemove>},
        {TEI_EV_FIXED, 4, Do<TeiAssign>},
    }));

bool AddressedToLink(const LapdLink& link, UCHAR aiOctet) {
  return aiOctet == TEI_AI_GROUP || (aiOctet >> 1) == link.tei;
}

}  // namespace

const StateTable* const TeiStateTable = kTable.data();

USHORT TeiRandom() {
  randomAccumulator = static_cast<USHORT>(randomAccumulator + TickLow16());
  return randomAccumulator;
}

void TeiStateMachine(LapdLink& link, USHORT event, ULONG_PTR value) {
  StateTableRunFollowUps(TeiStateTable, link.teiState, link.teiFollowUp, TEI_NO_FOLLOW_UP, event, &link, value);
}

void TeiReceiveFrame(LapdLink& link, const UCHAR* octets, USHORT length) {
  const TeiReceived received = TeiClassifyFrame(octets, length, link.linkFlags == LINK_NETWORK_SIDE);
  if (received.kind == TeiFrameKind::LinkEvent) {
    L2RaiseEvent(link, received.event);
    return;
  }
  if (received.kind != TeiFrameKind::Message) return;
  const USHORT ai = received.aiOctet >> 1;
  switch (received.type) {
    case TEI_IDENTITY_ASSIGNED: {
      // Without a TEI the reference tells whose answer this is; with one, an assignment counts
      // when it names the same TEI, whatever its reference. Values from 64 to 126 pass; 127 is the
      // group address.
      const bool ours = LinkHasTei(link) ? ai == link.tei : received.ri == link.ri;
      if (ours && ai >= 64 && ai <= 126) TeiStateMachine(link, TEI_EV_ASSIGNED, ai);
      break;
    }
    case TEI_CHECK_REQUEST:
      if (AddressedToLink(link, received.aiOctet)) TeiStateMachine(link, TEI_EV_CHECK, 0);
      break;
    case TEI_IDENTITY_REMOVE:
      if (AddressedToLink(link, received.aiOctet)) TeiStateMachine(link, TEI_EV_REMOVE, 0);
      break;
    default:
      break;
  }
}

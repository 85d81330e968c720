/*
 * Runs one user-side Q.931 call through a table of states, events and actions. L3CallStateMachine
 * wraps the event's value in a MachineRun, and the row for the call's state and the event names
 * the next state and the action. An action that must take another path stores an event in
 * call->followUp, which the same run then processes. Link loss and RESTART bypass the table. An
 * action with a cause to report stores it before L3ReleaseCall, which passes it to the application
 * and frees the record for reuse.
 */
#include "l3_call_machine.h"

#include <cstring>

#include "adapter_record.h"
#include "answer_builders.h"
#include "call_attempts.h"
#include "call_builders.h"
#include "capi_builders.h"
#include "capi_layer_seams.h"
#include "connection_stack.h"
#include "dl_message.h"
#include "dl_primitives.h"
#include "ie_checks.h"
#include "information_builder.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "l3_message.h"
#include "l3_send.h"
#include "l3_timers.h"
#include "l3_variant.h"
#include "layer_registry.h"
#include "plci.h"
#include "q931_codes.h"
#include "setup_builder.h"
#include "state_table_builder.h"
#include "sync_wrappers.h"

namespace {


// One run of the machine: the call and what the event brought.
struct MachineRun {
  L3CallRecord* call;
  L3Descriptor* descriptor;  // received events
  DlMessage* message;        // requests with a message; null once sent
};

MachineRun& Run(void* machine) { return *static_cast<MachineRun*>(machine); }

bool ProtocolIn(USHORT protocol, std::initializer_list<USHORT> protocols) {
  for (USHORT candidate : protocols) {
    if (candidate == protocol) return true;
  }
  return false;
}

void MarkHandled(MachineRun& run) {
  if (run.descriptor != nullptr) run.descriptor->flags |= L3_FLAG_HANDLED;
}

void RequestLink(const L3CallRecord* call, USHORT code) { SyncStackPost(call->link, L2_LINK_REQUEST, code, 0); }

void SendMessage(L3CallRecord* call, DlMessage* message) {
  L3SendToLink(call->link, message, call->instanceId, DL_KIND_CALL);
}

void SendGivenMessage(MachineRun& run) {
  if (run.message == nullptr) return;
  SendMessage(run.call, run.message);
  // Cleared because L3CallStateMachine frees the message that is still here after the run, and a
  // sent one must not be freed there.
  run.message = nullptr;
}

void FreeKeptSetup(L3CallRecord* call) {
  L3MsgFree(call->keptSetup);
  call->keptSetup = nullptr;
}

void StopSetupTimer(L3CallRecord* call) {
  L3TimerStop(call, L3_T303);
  FreeKeptSetup(call);
}

void StartSetupTimer(L3CallRecord* call) {
  // Protocols 14 and 18 run without T303, so for them an unanswered SETUP is neither repeated nor
  // given up by the timer.
  if (!ProtocolIn(L3Protocol(call), {14, 18})) L3TimerStart(call, L3_T303);
}

void SendDisconnectNow(L3CallRecord* call, USHORT cause) {
  DlMessage* built = nullptr;
  // A DISCONNECT that cannot be built is skipped silently. The callers start T305 either way, and
  // its expiry in U11 moves the call on to RELEASE.
  if (L3BuildDisconnect(call, cause, {}, &built) == L3_OK) SendMessage(call, built);
}

void SendCopyOfKeptSetup(L3CallRecord* call) {
  if (call->keptSetup == nullptr) return;
  // The kept SETUP itself stays with the call, so that RepeatSetup can send it again after T303.
  DlMessage* copy = L3MsgFinish(call, call->keptSetup);
  if (copy != nullptr) SendMessage(call, copy);
}

// The B-channel connection of the call goes down with it.
void L3DropBConnection(L3CallRecord* call) {
  if (call->plci != nullptr) BchStackDestroy(call->plci, call, 0);
}

void L3CallActive(MachineRun& run) {
  L3CallRecord* call = run.call;
  PlciRecord* record = call->plci;
  // Without a PLCI or an application there is nobody to report the connection to, so the follow-up
  // clears the call with a DISCONNECT through DisconnectForRelease.
  if (record == nullptr || call->application == nullptr) {
    call->followUp = L3_EV_RELEASE_REQUEST;
    return;
  }
  record->state = PLCI_ACTIVE;
  const L3Descriptor* d = run.descriptor;
  ConnectActiveElements elements{};
  auto contents = [](const IeSlot& slot) { return StructRef{slot.length, slot.contents}; };
  if (d != nullptr) {
    elements.connectedNumber = contents(d->ies[SLOT_CONNECTED_NUMBER]);
    elements.connectedSubaddress = contents(d->ies[SLOT_CONNECTED_SUBADDRESS]);
    elements.llc = contents(d->ies[SLOT_LOW_LAYER_COMPATIBILITY]);
  }
  CapiSendConnectActiveInd(call->application, record->plci, &elements);
  if (record->connection == nullptr) BchStackCreate(record, call);
  if (L3Protocol(call) == L3_PROTOCOL_INS64 && (record->plci & PLCI_FROM_NETWORK) == 0) {
    const auto* number = reinterpret_cast<const UCHAR*>(record->calledNumber);
    CallAttemptUpdate(number, static_cast<USHORT>(std::strlen(record->calledNumber)), true);
  }
}

// --- Actions, named by their effect.

void Nothing(void*, ULONG_PTR) {}

void Handled(void* m, ULONG_PTR) { MarkHandled(Run(m)); }

// Only asks for the link: SETUP goes out from SendKeptSetup when DL_ESTABLISH_IND or
// DL_ESTABLISH_CONF arrives in L3_WAITING_FOR_LINK. The cause is cleared here because
// L3ReleaseCall leaves the last call's value in the record.
void RequestSetup(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  call->cause = 0;
  call->originated = 1;
  call->linkRetried = 0;
  RequestLink(call, DL_ESTABLISH_REQUEST);
  StartSetupTimer(call);
}

void SendKeptSetup(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  call->linkRetried = 1;
  SendCopyOfKeptSetup(call);
  StartSetupTimer(call);
}

void OfferedSetup(void* m, ULONG_PTR) { L3TimerStart(Run(m).call, L3_T5); }

void ReleaseCall(void* m, ULONG_PTR) { L3ReleaseCall(Run(m).call); }

// The B-channel connection goes down before DISCONNECT is sent. T305 then guards the wait in U11:
// if neither DISCONNECT nor RELEASE comes, DisconnectNotAnswered sends RELEASE.
void SendDisconnectRequest(void* m, ULONG_PTR) {
  MachineRun& run = Run(m);
  L3DropBConnection(run.call);
  run.call->bChannelEarly = 0;
  StopSetupTimer(run.call);
  SendGivenMessage(run);
  L3TimerStart(run.call, L3_T305);
}

void SetupAnswered(void* m, ULONG_PTR) {
  MarkHandled(Run(m));
  StopSetupTimer(Run(m).call);
}

void SetupAcknowledged(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  MarkHandled(Run(m));
  L3SendOverflow(call);
  StopSetupTimer(call);
}

void ActConnect(void* m, ULONG_PTR) {
  MachineRun& run = Run(m);
  // The channel is taken first, so that bChannel is set when L3CallActive creates the B-channel
  // connection. This action serves both CONNECT, which ends the wait on T303, and CONNECT
  // ACKNOWLEDGE, which ends the wait on T313, so both timers are stopped.
  L3TakeNamedChannel(run.call, run.descriptor);
  StopSetupTimer(run.call);
  L3TimerStop(run.call, L3_T313);
  L3CallActive(run);
  MarkHandled(run);
}

// T303 allows one repeat. The first expiry sends the kept SETUP, frees it and starts the timer
// again; the second finds no SETUP, and the follow-up runs GiveUpSetup, which ends in U0.
void RepeatSetup(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  if (call->keptSetup == nullptr) {
    call->followUp = L3_EV_SETUP_REPEAT_EXHAUSTED;
    return;
  }
  SendCopyOfKeptSetup(call);
  FreeKeptSetup(call);
  L3TimerStart(call, L3_T303);
}

void GiveUpSetup(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  if (ProtocolIn(L3Protocol(call), {1, 6})) {
    L3SendReleaseComplete(call->link, call->callReference, CAUSE_RECOVERY_ON_TIMER);
  }
  call->cause = L3_CAUSE_LAYER3_FAILURE;
  L3ReleaseCall(call);
}

void DisconnectReceived(void* m, ULONG_PTR) {
  MachineRun& run = Run(m);
  L3CallRecord* call = run.call;
  const L3Descriptor* d = run.descriptor;
  // RELEASE reports the first fault found in the DISCONNECT: a missing cause element, then one of
  // wrong length, then an unrecognised element. A DISCONNECT that lacks its cause and also holds
  // an unknown element is thus answered with CAUSE_MANDATORY_IE_MISSING.
  USHORT releaseCause = CAUSE_NORMAL_CLEARING;
  const USHORT causeStatus = d->ies[SLOT_CAUSE].status;
  if ((causeStatus & IE_MISSING) != 0) {
    releaseCause = CAUSE_MANDATORY_IE_MISSING;
  } else if ((causeStatus & IE_LENGTH_ERROR) != 0) {
    releaseCause = CAUSE_INVALID_IE_CONTENTS;
  } else if ((d->flags & L3_FLAG_UNRECOGNISED) != 0) {
    releaseCause = CAUSE_IE_UNKNOWN;
  }
  L3DropBConnection(call);
  L3TimerStop(call, L3_T305);
  L3TimerStop(call, L3_T313);
  // Starts from 0 so that the first T308 expiry repeats RELEASE instead of ending the call.
  call->t308Repeated = 0;
  L3TimerStart(call, L3_T308);
  L3SendRelease(call, releaseCause);
  // The application hears the network's cause, not the one RELEASE carried.
  if ((causeStatus & IE_ACCEPTED) != 0) call->cause = d->causeValue;
  MarkHandled(run);
}

void ChannelUnavailable(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  L3SendReleaseComplete(call->link, call->callReference, CAUSE_CHANNEL_UNACCEPTABLE);
  call->cause = CAUSE_CHANNEL_UNACCEPTABLE;
  L3ReleaseCall(call);
}

// Faults in the received RELEASE come first, whatever the state. Without one, U19 gives 0: this
// side has sent its own RELEASE, the two have crossed, and ReleaseReceived then sends RELEASE
// COMPLETE only for protocol 6. In other states the answer carries the call's cause, or normal
// clearing when it has none.
USHORT ReleaseCompleteCause(const L3CallRecord* call, USHORT flags) {
  const USHORT cause = L3CauseOfFlags(flags, true);
  if (cause != 0) return cause;
  if ((flags & L3_FLAG_OPTIONAL_CONTENTS) != 0) return CAUSE_INVALID_IE_CONTENTS;
  if (call->callState == L3_U19) return 0;
  return call->cause != 0 ? call->cause : CAUSE_NORMAL_CLEARING;
}

void ReleaseReceived(void* m, ULONG_PTR) {
  MachineRun& run = Run(m);
  L3CallRecord* call = run.call;
  const USHORT cause = ReleaseCompleteCause(call, run.descriptor->flags);
  if (cause != 0 || L3Protocol(call) == 6) {
    // A release cause is a Q.931 value; the driver's own infos go as 16.
    L3SendReleaseComplete(call->link, call->callReference, cause > 0x7F ? CAUSE_NORMAL_CLEARING : cause);
  }
  L3ReleaseCall(call);
  MarkHandled(run);
}

void DisconnectForRelease(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  StopSetupTimer(call);
  L3TimerStart(call, L3_T305);
  SendDisconnectNow(call, CAUSE_NORMAL_CLEARING);
}

void AlertCall(void* m, ULONG_PTR) {
  MachineRun& run = Run(m);
  L3CallRecord* call = run.call;
  L3TimerStop(call, L3_T5);
  if (L3PointToPoint(call) && L3Protocol(call) == 1) {
    L3TimerStart(call, L3_T7);
    // The given message is not sent on this path; L3CallStateMachine frees it after the run. The
    // follow-up sends SETUP ACKNOWLEDGE and leads to U25. Its row stands in kU6, the state the
    // request came in, and not in kU7.
    call->followUp = L3_EV_ENTER_OVERLAP_RECEIVING;
    return;
  }
  SendGivenMessage(run);
}

void ConnectCall(void* m, ULONG_PTR) {
  MachineRun& run = Run(m);
  L3CallRecord* call = run.call;
  L3TimerStop(call, L3_T5);
  SendGivenMessage(run);
  L3TimerStart(call, L3_T313);
  if (L3PointToPoint(call)) L3TimerStop(call, L3_T7);
  DisconnectOtherOffers(call, call->callValue, L3_CAUSE_TAKEN_ELSEWHERE);
}

void EnterOverlapReceiving(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  L3SendSetupAck(call);
  L3TimerStart(call, L3_T7);
}

// No CONNECT ACKNOWLEDGE came in time. Protocol 6 skips DISCONNECT: RELEASE goes out, and the
// follow-up's row in kU8 leads to U19 instead of the U11 named by the T313 row. The others send
// DISCONNECT and wait on T305, and of these only protocols 1, 4, 10 and 14 also store the timer
// cause for the application.
void ConnectNotAcknowledged(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  const USHORT protocol = L3Protocol(call);
  if (protocol == 6) {
    L3SendRelease(call, CAUSE_RECOVERY_ON_TIMER);
    call->t308Repeated = 0;
    L3TimerStart(call, L3_T308);
    call->followUp = L3_EV_RELEASE_AFTER_T313;
    return;
  }
  const bool timerRecovery = ProtocolIn(protocol, {1, 4, 10, 14});
  if (timerRecovery) call->cause = CAUSE_RECOVERY_ON_TIMER;
  SendDisconnectNow(call, timerRecovery ? CAUSE_RECOVERY_ON_TIMER : CAUSE_INTERWORKING);
  L3TimerStart(call, L3_T305);
}

void DisconnectNotAnswered(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  const USHORT cause = L3Protocol(call) == 14 ? CAUSE_RECOVERY_ON_TIMER : call->cause;
  // The driver's own release infos are not Q.931 causes.
  L3SendRelease(call, cause > 0x7F ? CAUSE_NORMAL_CLEARING : cause);
  call->t308Repeated = 0;
  L3TimerStart(call, L3_T308);
}

// Serves a disconnect request in U12. The message that came with the request is not sent, since
// RELEASE takes its place; L3CallStateMachine frees it.
void ReleaseWithoutCause(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  L3DropBConnection(call);
  L3TimerStart(call, L3_T308);
  call->t308Repeated = 0;
  L3SendRelease(call, 0);
}

void ReleaseWithCallCause(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  L3TimerStart(call, L3_T308);
  call->t308Repeated = 0;
  L3SendRelease(call, call->cause > 0x7F ? CAUSE_NORMAL_CLEARING : call->cause);
}

// U19 and U11: the first expiry repeats RELEASE, the second gives up.
void ReleaseNotAnswered(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  if (call->t308Repeated == 0) {
    L3SendRelease(call, call->cause > 0x7F ? CAUSE_NORMAL_CLEARING : call->cause);
    call->t308Repeated = 1;
    L3TimerStart(call, L3_T308);
    return;
  }
  // This already puts the record in U0. The follow-up's only row, in kU19, does nothing more and
  // names U0 as well.
  L3ReleaseCall(call);
  call->followUp = L3_EV_T308_EXHAUSTED;
}

// Each INFORMATION restarts T7, so the network has the full time for its next digits. When it runs
// out, OverlapReceivingTimedOut disconnects with CAUSE_INVALID_NUMBER_FORMAT.
void MoreDigitsReceived(void* m, ULONG_PTR) { L3TimerStart(Run(m).call, L3_T7); }

void StopOverlapTimer(void* m, ULONG_PTR) { L3TimerStop(Run(m).call, L3_T7); }

void OverlapReceivingTimedOut(void* m, ULONG_PTR) {
  L3CallRecord* call = Run(m).call;
  L3DropBConnection(call);
  StopSetupTimer(call);
  L3TimerStop(call, L3_T7);
  SendDisconnectNow(call, CAUSE_INVALID_NUMBER_FORMAT);
  L3TimerStart(call, L3_T305);
}

// --- The table.

constexpr StateTableRow R(USHORT event, USHORT next, StateAction action) { return {event, next, action}; }

// Rows every state from U1 to U4 shares after its own.
#define OUTGOING_CLEARING(state)                                    \
  R(L3_EV_DISCONNECT_REQUEST, L3_U11, SendDisconnectRequest),       \
      R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),              \
      R(L3_EV_CHANNEL_UNAVAILABLE, L3_U0, ChannelUnavailable),      \
      R(L3_EV_RELEASE, L3_U0, ReleaseReceived),                     \
      R(L3_EV_RELEASE_REQUEST, L3_U11, DisconnectForRelease)

constexpr StateTableRow kU0[] = {
    R(L3_EV_SETUP_REQUEST, L3_WAITING_FOR_LINK, RequestSetup),
    R(L3_EV_SEND_KEPT_SETUP, L3_U1, SendKeptSetup),
    R(L3_EV_SETUP, L3_U6, OfferedSetup),
};
constexpr StateTableRow kWaitingForLink[] = {
    R(DL_ESTABLISH_IND, L3_U1, SendKeptSetup),
    R(DL_ESTABLISH_CONF, L3_U1, SendKeptSetup),
    R(L3_EV_RELEASE_REQUEST, L3_U0, ReleaseCall),
};
// Only this state has rows for T303 and SETUP ACKNOWLEDGE. The actions that lead on to U2, U3, U4
// and U10 therefore stop the timer and free the kept SETUP.
constexpr StateTableRow kU1[] = {
    R(L3_EV_ALERTING, L3_U4, SetupAnswered),
    R(L3_EV_CALL_PROCEEDING, L3_U3, SetupAnswered),
    R(L3_EV_CONNECT, L3_U10, ActConnect),
    R(L3_EV_SETUP_ACKNOWLEDGE, L3_U2, SetupAcknowledged),
    R(L3_EV_T303, L3_U1, RepeatSetup),
    R(L3_EV_SETUP_REPEAT_EXHAUSTED, L3_U0, GiveUpSetup),
    OUTGOING_CLEARING(L3_U1),
};
constexpr StateTableRow kU2[] = {
    R(L3_EV_ALERTING, L3_U4, Handled),
    R(L3_EV_CALL_PROCEEDING, L3_U3, Handled),
    R(L3_EV_CONNECT, L3_U10, ActConnect),
    R(L3_EV_KEEP_B_CHANNEL, L3_U12, Nothing),
    OUTGOING_CLEARING(L3_U2),
};
constexpr StateTableRow kU3[] = {
    R(L3_EV_ALERTING, L3_U4, Handled),
    R(L3_EV_CONNECT, L3_U10, ActConnect),
    R(L3_EV_KEEP_B_CHANNEL, L3_U12, Nothing),
    OUTGOING_CLEARING(L3_U3),
};
constexpr StateTableRow kU4[] = {
    R(L3_EV_CONNECT, L3_U10, ActConnect),
    R(L3_EV_KEEP_B_CHANNEL, L3_U12, Nothing),
    OUTGOING_CLEARING(L3_U4),
};
// Until the offer is answered, a reject, a release request or T5 ends it through ReleaseCall
// alone, without DISCONNECT or RELEASE to the network.
constexpr StateTableRow kU6[] = {
    R(L3_EV_ALERT_REQUEST, L3_U7, AlertCall),
    R(L3_EV_SETUP_RESPONSE, L3_U8, ConnectCall),
    R(L3_EV_DISCONNECT_REQUEST, L3_U11, SendDisconnectRequest),
    R(L3_EV_REJECT, L3_U0, ReleaseCall),
    R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_T5, L3_U0, ReleaseCall),
    R(L3_EV_ENTER_OVERLAP_RECEIVING, L3_U25, EnterOverlapReceiving),
    R(L3_EV_RELEASE_REQUEST, L3_U0, ReleaseCall),
};
constexpr StateTableRow kU7[] = {
    R(L3_EV_SETUP_RESPONSE, L3_U8, ConnectCall),
    R(L3_EV_DISCONNECT_REQUEST, L3_U11, SendDisconnectRequest),
    R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_RELEASE_REQUEST, L3_U11, DisconnectForRelease),
};
constexpr StateTableRow kU8[] = {
    R(L3_EV_DISCONNECT_REQUEST, L3_U11, SendDisconnectRequest),
    R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),
    R(L3_EV_CONNECT_ACKNOWLEDGE, L3_U10, ActConnect),
    R(L3_EV_T313, L3_U11, ConnectNotAcknowledged),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_RELEASE_REQUEST, L3_U11, DisconnectForRelease),
    R(L3_EV_RELEASE_AFTER_T313, L3_U19, Nothing),
};
constexpr StateTableRow kU10[] = {
    R(L3_EV_DISCONNECT_REQUEST, L3_U11, SendDisconnectRequest),
    R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_KEEP_B_CHANNEL, L3_U12, Nothing),
    R(L3_EV_RELEASE_REQUEST, L3_U11, DisconnectForRelease),
};
constexpr StateTableRow kU11[] = {
    R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_T305, L3_U19, DisconnectNotAnswered),
    // A release request in U12 or U25 waits here on T308: a silent network
    // must not keep the call for ever.
    R(L3_EV_T308, L3_U11, ReleaseNotAnswered),
};
constexpr StateTableRow kU12[] = {
    R(L3_EV_DISCONNECT_REQUEST, L3_U19, ReleaseWithoutCause),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_RELEASE_REQUEST, L3_U11, ReleaseWithCallCause),
};
constexpr StateTableRow kU19[] = {
    R(L3_EV_T308_EXHAUSTED, L3_U0, Nothing),
    R(L3_EV_DISCONNECT, L3_U19, Handled),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_T308, L3_U19, ReleaseNotAnswered),
    R(L3_EV_DISCONNECT_REQUEST, L3_U19, Nothing),
};
constexpr StateTableRow kU25[] = {
    R(L3_EV_INFORMATION, L3_U25, MoreDigitsReceived),
    R(L3_EV_SETUP_RESPONSE, L3_U8, ConnectCall),
    R(L3_EV_DISCONNECT_REQUEST, L3_U11, SendDisconnectRequest),
    R(L3_EV_REJECT, L3_U0, ReleaseCall),
    R(L3_EV_DISCONNECT, L3_U19, DisconnectReceived),
    R(L3_EV_KEEP_B_CHANNEL, L3_U12, StopOverlapTimer),
    R(L3_EV_RELEASE, L3_U0, ReleaseReceived),
    R(L3_EV_T5, L3_U0, ReleaseCall),
    R(L3_EV_T7, L3_U11, OverlapReceivingTimedOut),
    R(L3_EV_RELEASE_REQUEST, L3_U11, ReleaseWithCallCause),
};

#undef OUTGOING_CLEARING

// Built at compile time. The rows of a new state take effect only once its section is listed here.
constexpr auto L3StateTable = BuildStateTable(
    Section(L3_U0, kU0), Section(L3_WAITING_FOR_LINK, kWaitingForLink), Section(L3_U1, kU1), Section(L3_U2, kU2),
    Section(L3_U3, kU3), Section(L3_U4, kU4), Section(L3_U6, kU6), Section(L3_U7, kU7), Section(L3_U8, kU8),
    Section(L3_U10, kU10), Section(L3_U11, kU11), Section(L3_U12, kU12), Section(L3_U19, kU19),
    Section(L3_U25, kU25));

// Decides ownership: for these events the value is a message that the machine sends or frees. An
// event that carries a message but is not listed would leak it, and one listed wrongly would have
// its value freed as a pointer.
bool CarriesMessage(USHORT event) {
  return event == L3_EV_ALERT_REQUEST || event == L3_EV_SETUP_RESPONSE || event == L3_EV_DISCONNECT_REQUEST;
}

// Relies on the numbering of the events: 0x20 to 0x29 are received messages, so 0x29 brings a
// descriptor and 0x81 does not.
bool IsReceivedMessage(USHORT event) { return event >= L3_EV_DISCONNECT && event <= L3_EV_INFORMATION; }

}  // namespace

USHORT L3Protocol(const L3CallRecord* call) { return call->controller->DProtocol; }

bool L3PointToPoint(const L3CallRecord* call) {
  return (call->controller->LineModeFlags & LINE_MODE_POINT_TO_POINT) != 0;
}

void L3CallStateMachine(L3CallRecord* call, USHORT event, ULONG_PTR value) {
  if (event == DL_RELEASE_IND) {
    if (call->callState == L3_U1 && call->linkRetried == 0) {
      call->linkRetried = 1;
      RequestLink(call, DL_ESTABLISH_REQUEST);
    } else if (call->callState != L3_U0) {
      L3ReleaseCall(call);
    }
    return;
  }
  if (event == L3_EV_RESTART) {
    if (call->callState != L3_U0) {
      call->cause = L3_CAUSE_LAYER3_FAILURE;
      L3ReleaseCall(call);
    }
    return;
  }
  MachineRun run{call, nullptr, nullptr};
  if (CarriesMessage(event)) run.message = reinterpret_cast<DlMessage*>(value);
  if (IsReceivedMessage(event)) run.descriptor = reinterpret_cast<L3Descriptor*>(value);
  StateTableRunFollowUps(L3StateTable.data(), call->callState, call->followUp, L3_NO_FOLLOW_UP, event, &run, value);
  // Null once an action has sent the message. Otherwise it is freed here, also when the state has
  // no row for the event.
  L3MsgFree(run.message);
}

void L3ReleaseAndWait(L3CallRecord* call, USHORT cause) {
  L3SendRelease(call, cause);
  call->t308Repeated = 0;
  L3TimerStart(call, L3_T308);
  call->callState = L3_U19;
}

// The order matters: plci, bChannel and callValue are needed for the clean-up and are cleared only
// after it. The link is asked to release last, when the record is in U0, where L3CallStateMachine
// ignores a DL_RELEASE_IND.
void L3ReleaseCall(L3CallRecord* call) {
  for (L3Timer timer : {L3_T303, L3_T305, L3_T308, L3_T313, L3_T5}) L3TimerStop(call, timer);
  if (L3PointToPoint(call)) L3TimerStop(call, L3_T7);
  FreeKeptSetup(call);
  L3DropOverflow(call);
  PlciRecord* record = call->plci;
  if (call->use == 2 && record != nullptr) {
    L3DropBConnection(call);
    if (call->application != nullptr) {
      USHORT reason = call->cause;
      // Normal clearing of a PLCI that is already disconnecting is reported as 0. Cause 16 thus
      // becomes 0 in PLCI_DISCONNECTING, but is passed on as 16 in any other PLCI state.
      if ((reason == CAUSE_NORMAL_CLEARING || reason == CAUSE_NORMAL_UNSPECIFIED) &&
          record->state == PLCI_DISCONNECTING) {
        reason = 0;
      }
      record->state = PLCI_RELEASED;
      CapiSendDisconnectInd(call->application, record->plci, reason);
      record->call = nullptr;
    }
  } else if (call->use == 1) {
    DisconnectOtherOffers(call, call->callValue, call->cause);
  }
  L3ClearBChannel(call->controller->BChannelInUse, call->bChannel);
  call->bChannel = 0;
  PlciRelease(call->callValue);
  call->reserved = 0;
  call->callValue = 0;
  call->use = 0;
  call->callState = L3_U0;
  call->originated = 0;
  call->application = nullptr;
  call->plci = nullptr;
  RequestLink(call, DL_RELEASE_REQUEST);
}

void L3RestartReceived(const L3Descriptor* descriptor, L3CallRecord* call) {
  L3SendRestartAck(descriptor->link, descriptor);
  for (USHORT id : call->controller->Layer3Ids) {
    auto* record = reinterpret_cast<L3CallRecord*>(LayerGetContext(id));
    if (id == 0 || record == nullptr || record->link != descriptor->link) continue;
    if (record->use != 0 || record->callState != L3_U0) L3CallStateMachine(record, L3_EV_RESTART, 0);
  }
}

void L3MarkBChannel(USHORT* flags, USHORT channel) {
  // Channel 1 has index 0 and channel 2 index 1. L3ClearBChannel makes the same check, so
  // L3ReleaseCall can pass it the 0 of a call without a channel.
  if (channel == 1 || channel == 2) flags[channel - 1] = 1;
}

void L3ClearBChannel(USHORT* flags, USHORT channel) {
  if (channel == 1 || channel == 2) flags[channel - 1] = 0;
}

bool L3BChannelFree(const USHORT* flags, USHORT channel, const L3CallRecord* call) {
  if (channel == 0) return true;
  // The call's own channel counts as free although its flag is set. A call on channel 2 gets true
  // for 2 and false for 1, even when 1 is unused; a call without a channel gets false for 3.
  if (call->bChannel != 0) return call->bChannel == channel;
  return (channel == 1 || channel == 2) && flags[channel - 1] == 0;
}

void L3TakeNamedChannel(L3CallRecord* call, const L3Descriptor* descriptor) {
  // A channel the call already holds is not replaced: its flag would stay set, since L3ReleaseCall
  // clears only the flag of the current bChannel.
  if (descriptor == nullptr || call->bChannel != 0 || descriptor->bChannel == 0) return;
  call->bChannel = descriptor->bChannel;
  L3MarkBChannel(call->controller->BChannelInUse, call->bChannel);
}

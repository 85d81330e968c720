/*
 * Handles the messages of a call a record already holds, with one function per message type picked
 * from a table. A handler marks the elements the message must or may carry, has them checked, and
 * then weighs call state and protocol. It ends by answering a fault, dropping the message, or
 * passing the elements to the applications and often an event to the state machine. Flags and slot
 * status count only after the check, so that order must stay. L3HandleMessage marks the message
 * handled whatever the handler did, so a silent return still consumes it.
 */
#include "l3_handlers.h"

#include <initializer_list>

#include "adapter_record.h"
#include "answer_builders.h"
#include "call_information.h"
#include "ie_checks.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "q931_codes.h"

namespace {


// Flag groups of the verdicts.
constexpr USHORT kMissing = L3_FLAG_UNRECOGNISED_REQUIRED | L3_FLAG_MANDATORY_MISSING;
constexpr USHORT kLength = L3_FLAG_MANDATORY_LENGTH | L3_FLAG_OPTIONAL_LENGTH;
// Optional contents are left out, so a bad optional element does not fail a message; Progress adds
// that flag itself.
constexpr USHORT kContents = L3_FLAG_MANDATORY_CONTENTS;

enum Need : USHORT { Optional = IE_OPTIONAL, Mandatory = IE_MANDATORY };

// Adds bits without clearing any, and must run before check(), which judges the slots by them.
void Want(L3Descriptor* d, Need need, std::initializer_list<L3IeSlot> slots) {
  for (L3IeSlot slot : slots) d->ies[slot].status |= need;
}

bool In(USHORT value, std::initializer_list<USHORT> values) {
  for (USHORT candidate : values) {
    if (candidate == value) return true;
  }
  return false;
}

bool Between(USHORT state, USHORT low, USHORT high) { return state >= low && state <= high; }

// Carries the descriptor and the record through a handler. Its methods are const, yet they change
// what both pointers refer to; status, release and releaseComplete answer the message and mark it
// handled, so a handler returns after them.
struct Handling {
  L3Descriptor* d;
  L3CallRecord* call;
  USHORT protocol() const { return L3Protocol(call); }
  USHORT state() const { return call->callState; }
  bool has(USHORT flags) const { return (d->flags & flags) != 0; }
  void handled() const { d->flags |= L3_FLAG_HANDLED; }
  void check() const { L3CheckIes(call, d); }
  void status(USHORT cause) const {
    L3AnswerStatus(call, cause);
    handled();
  }
  void release(USHORT cause) const {
    L3ReleaseAndWait(call, cause);
    handled();
  }
  void releaseComplete(USHORT cause) const {
    // Sent first, because link and reference come from the record that the next call releases.
    L3SendReleaseComplete(call->link, call->callReference, cause);
    L3ReleaseCall(call);
    handled();
  }
  // Passes the elements on and raises the event.
  void succeed(USHORT event) const {
    // The applications get the elements before the event can change or end the call.
    L3InfoToApps(call, d);
    L3CallStateMachine(call, event, reinterpret_cast<ULONG_PTR>(d));
  }
  // The message names a channel the call cannot take: event 0x87.
  bool channelRefused() const {
    if (L3BChannelFree(call->controller->BChannelInUse, d->bChannel, call)) return false;
    handled();
    L3CallStateMachine(call, L3_EV_CHANNEL_UNAVAILABLE, 0);
    return true;
  }
  // Common cause choice: missing 96, length 95 (when counted), contents 100.
  USHORT cause(bool lengthCounts) const {
    // The order is the precedence. Flags 0x2800, a mandatory length and a contents fault together,
    // give 95 when lengths count and 100 when they do not.
    if (has(kMissing)) return CAUSE_MANDATORY_IE_MISSING;
    if (lengthCounts && has(kLength)) return CAUSE_INVALID_MESSAGE;
    if (has(kContents)) return CAUSE_INVALID_IE_CONTENTS;
    return 0;
  }
};

void Disconnect(const Handling& h) {
  Want(h.d, Mandatory, {SLOT_CAUSE});
  Want(h.d, Optional, {SLOT_FACILITY, SLOT_DISPLAY, SLOT_USER_USER, SLOT_SIGNAL});
  h.check();
  if (In(h.protocol(), {14, 18}) && Between(h.state(), 5, 9)) return h.status(CAUSE_WRONG_STATE);
  // In U11 this side has already asked to disconnect, so protocol 4 takes no further step on the
  // other side's DISCONNECT.
  if (h.protocol() == 4 && h.state() == L3_U11) return h.handled();
  // The STATUS only reports the fault; clearing goes on, since a malformed DISCONNECT still ends
  // the call.
  if (h.has(kContents)) L3AnswerStatus(h.call, CAUSE_INVALID_IE_CONTENTS);
  // Without an accepted cause element the record keeps the cause it had.
  if ((h.d->ies[SLOT_CAUSE].status & IE_ACCEPTED) != 0) h.call->cause = h.d->causeValue;
  h.succeed(L3_EV_DISCONNECT);
}

void Release(const Handling& h) {
  // A cause is demanded when none is known yet, and in protocol 14 regardless. If a DISCONNECT
  // already stored 16, a RELEASE in another protocol may omit it, and the stored 16 is not
  // overwritten.
  const Need causeNeed = h.protocol() == 14 || h.call->cause == 0 ? Mandatory : Optional;
  Want(h.d, causeNeed, {SLOT_CAUSE});
  Want(h.d, Optional, {SLOT_FACILITY, SLOT_DISPLAY, SLOT_USER_USER});
  h.check();
  // In U19 this side is already releasing, so faults in this RELEASE no longer matter. The reset
  // clears the handled bit too; L3HandleMessage sets it again.
  if (In(h.protocol(), {14, 18}) && h.state() == L3_U19) h.d->flags = 0;
  if (causeNeed == Mandatory && (h.d->ies[SLOT_CAUSE].status & IE_ACCEPTED) != 0) h.call->cause = h.d->causeValue;
  // Faults are not answered here; the flags reach the state machine with the descriptor.
  h.succeed(L3_EV_RELEASE);
}

void ReleaseComplete(const Handling& h) {
  const Need causeNeed = h.protocol() == 4 && h.call->cause == 0 ? Mandatory : Optional;
  Want(h.d, causeNeed, {SLOT_CAUSE});
  Want(h.d, Optional, {SLOT_FACILITY, SLOT_DISPLAY, SLOT_USER_USER});
  h.check();
  if (h.has(kMissing)) return h.handled();
  // The first cause recorded wins, so one stored by an earlier DISCONNECT survives.
  if (h.call->cause == 0 && (h.d->ies[SLOT_CAUSE].status & IE_ACCEPTED) != 0) h.call->cause = h.d->causeValue;
  // Must come before the release, while the record still belongs to the call the elements are for.
  L3InfoToApps(h.call, h.d);
  L3ReleaseCall(h.call);
  h.handled();
}

void SetupAcknowledge(const Handling& h) {
  Want(h.d, Mandatory, {SLOT_CHANNEL_IDENTIFICATION});
  Want(h.d, Optional, {SLOT_PROGRESS_INDICATOR, SLOT_DISPLAY});
  h.check();
  USHORT cause = 0;
  // The call has moved past the point where this message fits. Protocols 1, 14 and 18 report that
  // with STATUS, the others drop it.
  if (Between(h.state(), 2, 10)) {
    if (!In(h.protocol(), {1, 14, 18})) return h.handled();
    cause = CAUSE_WRONG_STATE;
  } else if (h.state() > 10 && In(h.protocol(), {6, 14})) {
    return h.handled();
  }
  // A wrong state outranks element faults, which are looked at only if no cause is set yet.
  if (cause == 0) cause = h.cause(true);
  // Protocols 6 and 10 give up the call over a faulty element; the others send STATUS and leave
  // the call as it is.
  if (cause != 0) return In(h.protocol(), {6, 10}) ? h.release(cause) : h.status(cause);
  if (h.channelRefused()) return;
  L3TakeNamedChannel(h.call, h.d);
  h.succeed(L3_EV_SETUP_ACKNOWLEDGE);
}

void Alerting(const Handling& h) {
  // An earlier SETUP ACKNOWLEDGE or CALL PROCEEDING may already have named the channel; the
  // element is then optional.
  const bool channelNeeded = h.call->bChannel == 0 && h.protocol() != 19;
  Want(h.d, channelNeeded ? Mandatory : Optional, {SLOT_CHANNEL_IDENTIFICATION});
  Want(h.d, Optional, {SLOT_FACILITY, SLOT_PROGRESS_INDICATOR, SLOT_DISPLAY, SLOT_USER_USER, SLOT_SIGNAL});
  h.check();
  USHORT cause = 0;
  if (Between(h.state(), 4, 10)) {
    if (!In(h.protocol(), {1, 14, 18})) return h.handled();
    cause = CAUSE_WRONG_STATE;
  } else if (h.state() > 10 && In(h.protocol(), {4, 6, 10, 14, 19, 25})) {
    return h.handled();
  }
  if (cause == 0) cause = h.cause(false);
  // Protocol 6 releases with cause 96 even when the fault was in the contents. Length faults are
  // not counted for this message.
  if (cause != 0) return h.protocol() == 6 ? h.release(CAUSE_MANDATORY_IE_MISSING) : h.status(cause);
  if (h.channelRefused()) return;
  L3TakeNamedChannel(h.call, h.d);
  h.succeed(L3_EV_ALERTING);
}

// Protocol 6 releases the call and protocol 10 ends it at once with RELEASE COMPLETE. Protocol 4
// does the same as 10 for bad contents, but answers a missing element with STATUS and keeps the
// call.
void AnswerCallProceeding(const Handling& h, USHORT cause) {
  const USHORT protocol = h.protocol();
  if (In(protocol, {4, 6, 10}) && cause != CAUSE_MANDATORY_IE_MISSING) {
    if (protocol == 6) {
      h.release(CAUSE_INVALID_IE_CONTENTS);
    } else {
      h.releaseComplete(CAUSE_INVALID_IE_CONTENTS);
    }
  } else if (protocol == 6) {
    h.release(cause);
  } else if (protocol == 10) {
    h.releaseComplete(CAUSE_MANDATORY_IE_MISSING);
  } else {
    h.status(cause);
  }
  // The fault does not stop the call in these protocols: the STATUS above still reported state 2,
  // then the record moves to 3 directly, without the event.
  if (In(protocol, {14, 18}) && h.call->callState == L3_U2) h.call->callState = L3_U3;
}

void CallProceeding(const Handling& h) {
  Want(h.d, h.call->bChannel == 0 ? Mandatory : Optional, {SLOT_CHANNEL_IDENTIFICATION});
  Want(h.d, Optional, {SLOT_FACILITY, SLOT_PROGRESS_INDICATOR, SLOT_DISPLAY});
  h.check();
  USHORT cause = 0;
  if (Between(h.state(), 3, 10)) {
    if (!In(h.protocol(), {1, 14, 18})) return h.handled();
    cause = CAUSE_WRONG_STATE;
  } else if (h.state() > 10) {
    // Above state 10, protocols 6 and 14 drop the message and protocol 1 reports a wrong state;
    // the rest go on to the element checks.
    if (In(h.protocol(), {6, 14})) return h.handled();
    if (h.protocol() == 1) cause = CAUSE_WRONG_STATE;
  }
  // Length faults count in protocols 14 and 18 alone.
  if (cause == 0) cause = h.cause(In(h.protocol(), {14, 18}));
  if (cause != 0) return AnswerCallProceeding(h, cause);
  if (h.channelRefused()) return;
  L3TakeNamedChannel(h.call, h.d);
  h.succeed(L3_EV_CALL_PROCEEDING);
}

void Connect(const Handling& h) {
  // Protocols 14 and 18 accept a CONNECT without a channel even when none is known.
  const bool channelNeeded = h.call->bChannel == 0 && !In(h.protocol(), {14, 18});
  Want(h.d, channelNeeded ? Mandatory : Optional, {SLOT_CHANNEL_IDENTIFICATION});
  Want(h.d, Optional, {SLOT_FACILITY, SLOT_PROGRESS_INDICATOR, SLOT_DISPLAY});
  h.check();
  USHORT cause = 0;
  // The range includes the active state 10, so a repeated CONNECT does not raise the event again.
  if (Between(h.state(), 5, 11) || h.state() == L3_U19) {
    if (!In(h.protocol(), {1, 14, 18})) return h.handled();
    cause = CAUSE_WRONG_STATE;
  }
  if (cause == 0) cause = h.cause(false);
  if (cause != 0) return h.status(cause);
  if (h.channelRefused()) return;
  h.succeed(L3_EV_CONNECT);
}

void ConnectAcknowledge(const Handling& h) {
  Want(h.d, Optional, {SLOT_CHANNEL_IDENTIFICATION, SLOT_DISPLAY});
  h.check();
  USHORT cause = 0;
  // U8 is the state that waits for this acknowledgement, hence its exemption. In state 10 a
  // repeated one is dropped or answered with STATUS.
  if ((Between(h.state(), 1, 11) && h.state() != L3_U8) || h.state() == L3_U19) {
    if (!In(h.protocol(), {1, 14, 18})) return h.handled();
    cause = CAUSE_WRONG_STATE;
  }
  if (cause == 0) cause = h.cause(false);
  if (cause != 0) return h.status(cause);
  h.succeed(L3_EV_CONNECT_ACKNOWLEDGE);
}

// INFORMATION, PROGRESS, USER INFORMATION, FACILITY and STATUS count only
// a missing mandatory element as missing.
USHORT MissingOrContents(const Handling& h) {
  if (h.has(L3_FLAG_MANDATORY_MISSING)) return CAUSE_MANDATORY_IE_MISSING;
  if (h.has(kContents)) return CAUSE_INVALID_IE_CONTENTS;
  return 0;
}

void Information(const Handling& h) {
  Want(h.d, Optional,
       {SLOT_CAUSE, SLOT_DISPLAY, SLOT_CALLED_NUMBER, SLOT_ENDPOINT_IDENTIFIER, SLOT_NETWORK_SPECIFIC_FACILITIES});
  h.check();
  if (In(h.protocol(), {14, 18}) && Between(h.state(), 1, 9)) return h.status(CAUSE_WRONG_STATE);
  if (const USHORT cause = MissingOrContents(h); cause != 0) return h.status(cause);
  h.handled();
  L3InfoToApps(h.call, h.d);
  // On other than a point-to-point link the applications still get the elements, but the state
  // machine sees no event.
  if (L3PointToPoint(h.call)) L3CallStateMachine(h.call, L3_EV_INFORMATION, reinterpret_cast<ULONG_PTR>(h.d));
}

void Progress(const Handling& h) {
  Want(h.d, Mandatory, {SLOT_PROGRESS_INDICATOR});
  Want(h.d, Optional, {SLOT_CAUSE, SLOT_DISPLAY, SLOT_USER_USER});
  h.check();
  // Protocol 14 accepts PROGRESS in states 2 and 3 or from 11 up; state 4 is refused too, unlike
  // in the last test of this function.
  const bool outsideOverlapAndBelowU11 = !In(h.state(), {2, 3}) && h.state() < 11;
  if (h.protocol() == 14 && outsideOverlapAndBelowU11) return h.status(CAUSE_WRONG_STATE);
  if (h.has(L3_FLAG_MANDATORY_MISSING)) return h.status(CAUSE_MANDATORY_IE_MISSING);
  if (In(h.protocol(), {14, 18}) && h.has(L3_FLAG_UNRECOGNISED)) return h.status(CAUSE_IE_UNKNOWN);
  if (h.has(kContents | L3_FLAG_OPTIONAL_CONTENTS)) return h.status(CAUSE_INVALID_IE_CONTENTS);
  h.handled();
  L3InfoToApps(h.call, h.d);
  // Reached by protocols other than 14: in state 7, say, the applications have already received
  // the elements and the STATUS follows as a remark.
  if (!In(h.state(), {2, 3, 4}) && h.state() < 11) L3AnswerStatus(h.call, CAUSE_WRONG_STATE);
}

void UserInformation(const Handling& h) {
  Want(h.d, Mandatory, {SLOT_USER_USER});
  h.check();
  if (const USHORT cause = MissingOrContents(h); cause != 0) return h.status(cause);
  h.handled();
  L3InfoToApps(h.call, h.d);
}

void Facility(const Handling& h) {
  Want(h.d, Mandatory, {SLOT_FACILITY});
  h.check();
  // An unrecognised element fails FACILITY in any protocol, and before a missing one is
  // considered; Progress does this for 14 and 18 only.
  if (h.has(L3_FLAG_UNRECOGNISED)) return h.status(CAUSE_IE_UNKNOWN);
  if (const USHORT cause = MissingOrContents(h); cause != 0) return h.status(cause);
  h.handled();
  L3InfoToApps(h.call, h.d);
}

void Status(const Handling& h) {
  constexpr USHORT kStateModulus = 64;
  Want(h.d, Mandatory, {SLOT_CAUSE, SLOT_CALL_STATE});
  Want(h.d, Optional, {SLOT_DISPLAY});
  h.check();
  if (h.has(L3_FLAG_MANDATORY_MISSING)) {
    // Without cause and call state the two sides cannot be compared, so protocols 6 and 10 end the
    // call; the others ask no more than a STATUS.
    if (h.protocol() == 6) return h.release(CAUSE_MANDATORY_IE_MISSING);
    if (h.protocol() == 10) return h.releaseComplete(CAUSE_MANDATORY_IE_MISSING);
    return h.status(CAUSE_MANDATORY_IE_MISSING);
  }
  if (h.has(L3_FLAG_MANDATORY_LENGTH)) return h.status(CAUSE_INVALID_MESSAGE);
  if (h.has(kContents)) return h.status(CAUSE_INVALID_IE_CONTENTS);
  h.handled();
  L3InfoToApps(h.call, h.d);
  const IeSlot& callState = h.d->ies[SLOT_CALL_STATE];
  // A value of 64 or more has bits set above the six of the state number and is not compared.
  if ((callState.status & IE_ACCEPTED) == 0 || callState.contents[0] >= kStateModulus) return;
  // State 0 means the other side has no such call, so the record is released at once. Otherwise
  // the own state is reduced first: L3_STATE_WAIT_LINK, 0x81 or 129, becomes 1, the state it is
  // reported as. Equal states need nothing; a reported 10 against an own 4 is treated like a
  // DISCONNECT.
  const UCHAR reported = callState.contents[0];
  if (reported == L3_U0) {
    L3ReleaseCall(h.call);
  } else if (reported != h.state() % kStateModulus) {
    L3CallStateMachine(h.call, L3_EV_DISCONNECT, reinterpret_cast<ULONG_PTR>(h.d));
  }
}

using Handler = void (*)(const Handling&);

struct HandlerRow {
  UCHAR type;
  Handler handler;
};

// SETUP has no row because the dispatcher handles it before a record owns the call. An escaped
// type such as 0x17D cannot match the row 0x7D, since the comparison uses the full value.
constexpr HandlerRow kHandlers[] = {
    {0x45, Disconnect},   {0x4D, Release}, {0x5A, ReleaseComplete}, {0x0D, SetupAcknowledge},
    {0x01, Alerting},     {0x02, CallProceeding}, {0x07, Connect},  {0x0F, ConnectAcknowledge},
    {0x7B, Information},  {0x03, Progress}, {0x20, UserInformation}, {0x62, Facility},
    {0x7D, Status},
};

}  // namespace

// Reports the state held at this moment, so a caller that changes callState must decide which
// value the other side should see.
void L3AnswerStatus(const L3CallRecord* call, USHORT cause) {
  L3SendStatus(call->link, call->callReference, cause, call->callState);
}

bool L3HandleMessage(L3Descriptor* descriptor, L3CallRecord* call) {
  for (const HandlerRow& row : kHandlers) {
    if (row.type == descriptor->messageType) {
      row.handler({descriptor, call});
      // Covers handlers that return without marking the message, and Release, which may have
      // cleared the flags.
      descriptor->flags |= L3_FLAG_HANDLED;
      return true;
    }
  }
  // Nothing was sent or marked, so CallMessage still has to deal with the type.
  return false;
}

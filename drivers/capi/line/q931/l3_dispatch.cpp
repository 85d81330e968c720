/*
 * Finds which call record a received message belongs to and decides what becomes of an incoming
 * SETUP. L3DispatchMessage offers the message to the records of the link it came on until
 * L3_FLAG_HANDLED is set, and answers for an unknown call reference when none took it. Inside a
 * record, a failed SPID, the dummy reference and the global reference are dealt with before the
 * call's own reference. A SETUP reaching a free record is claimed, checked, and then either
 * offered and passed to the state machine or refused. A path that sends an answer must set the
 * handled flag, or the next record may answer again.
 */
#include "l3_dispatch.h"

#include <initializer_list>

#include "adapter_record.h"
#include "answer_builders.h"
#include "call_offer.h"
#include "cip_table.h"
#include "ie_checks.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "l3_handlers.h"
#include "l3_spid.h"
#include "l3_variant.h"
#include "layer_registry.h"
#include "plci.h"
#include "q931_codes.h"
#include "setup_builder.h"

namespace {

constexpr UCHAR kSetup = 0x05;
constexpr UCHAR kRestart = 0x46;
constexpr UCHAR kNotify = 0x6E;
constexpr UCHAR kStatusEnquiry = 0x75;
constexpr UCHAR kCongestionControl = 0x79;
// Message types are wider than an octet here: an escaped type is 0x100 plus the real one, so this
// is escaped type 0xF7.
constexpr USHORT kManagementInformation = 0x1F7;


// SPID property bits of a line record.
constexpr USHORT kServiceData = 0x1;
constexpr USHORT kServiceVoice = 0x2;
constexpr USHORT kServiceAll = 0x4;

bool In(USHORT value, std::initializer_list<USHORT> values) {
  for (USHORT candidate : values) {
    if (candidate == value) return true;
  }
  return false;
}

// The references must differ in the flag bit and nothing else, because the two sides send it
// inverted. A record holding 0x85 matches a received 0x05 but not a received 0x85.
bool Matches(const L3Descriptor* d, const L3CallRecord* call) {
  return (d->callReference ^ call->callReference) == L3_CALL_REFERENCE_FLAG;
}

// Builds the reference for an answer that cannot come from a record: a received 0x05 goes back as
// 0x85.
UCHAR Inverted(const L3Descriptor* d) { return static_cast<UCHAR>(d->callReference ^ L3_CALL_REFERENCE_FLAG); }

void Handled(L3Descriptor* d) { d->flags |= L3_FLAG_HANDLED; }

// A message of a call reference this record holds.
void CallMessage(L3Descriptor* d, L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  // The handler table goes first and sets the handled flag itself; the switch below sees only
  // types the table lacks.
  if (L3HandleMessage(d, call)) return;
  Handled(d);
  switch (d->messageType) {
    case kNotify:
      // Outside states 1 to 9, or in another protocol, NOTIFY is dropped without an answer.
      if (In(protocol, {14, 18}) && call->callState >= 1 && call->callState <= 9) {
        L3AnswerStatus(call, CAUSE_WRONG_STATE);
      }
      return;
    case kStatusEnquiry:
      L3AnswerStatus(call, CAUSE_STATUS_ENQUIRY_RESPONSE);
      return;
    case kCongestionControl:
      return;
    default:
      if (!In(protocol, {4, 6, 10})) L3AnswerStatus(call, CAUSE_MESSAGE_TYPE_UNKNOWN);
  }
}

void SetupMessage(L3Descriptor* d, L3CallRecord* call) {
  if (L3Protocol(call) == 4 && d->callReferenceFlag != 0) {
    L3SendReleaseComplete(call->link, Inverted(d), CAUSE_INVALID_CALL_REFERENCE);
    L3ReleaseCall(call);
    return Handled(d);
  }
  // A repeated SETUP for a call this record already holds is swallowed, so the records after it do
  // not see it as a new call.
  if (call->use != 0 && Matches(d, call)) return Handled(d);
  // The tests stop at the first failure and leave the message unhandled, so another record of the
  // link can still take the call.
  if (call->use == 0 && call->callState == L3_U0 && L3SpidCheckIncoming(d, call) != 0 && L3IncomingSetup(d, call)) {
    Handled(d);
  }
}

void CallReferenceMessage(L3Descriptor* d, L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  if (d->messageType == kStatusEnquiry && protocol == 6 && call->callState == L3_U0) {
    L3SendReleaseComplete(call->link, Inverted(d), CAUSE_INVALID_CALL_REFERENCE);
    return Handled(d);
  }
  // This path does not look at use, unlike the general one below. Protocol 14 skips it and gets
  // its answer from CallMessage.
  if (d->messageType == kStatusEnquiry && d->broadcast == 0 && Matches(d, call) && protocol != 14 &&
      L3SpidCheckIncoming(d, call) != 0) {
    // Left unhandled on purpose: if no other record takes it, AnswerUnknownCallReference sends
    // protocol 1 a RELEASE COMPLETE instead of a STATUS.
    if (protocol == 1 && call->callState == L3_U0) return;
    L3AnswerStatus(call, CAUSE_STATUS_ENQUIRY_RESPONSE);
    return Handled(d);
  }
  if (d->messageType == kSetup) return SetupMessage(d, call);
  // Past this point a broadcast is dropped, and marked handled so that no unknown-reference answer
  // goes out for it.
  if (d->broadcast != 0) return Handled(d);
  if (L3SpidCheckIncoming(d, call) == 0) return;
  // The message stays unhandled and moves on to the next record, or to the unknown-reference
  // answers after the last one.
  if (!Matches(d, call) || call->use == 0) return;
  CallMessage(d, call);
}

// The global reference concerns the link and not one call, so the first record offered the message
// takes it, and it is marked handled before anything is decided.
void GlobalCallReferenceMessage(L3Descriptor* d, L3CallRecord* call) {
  constexpr UCHAR kGlobal = 0x80;
  const USHORT protocol = L3Protocol(call);
  Handled(d);
  if (d->messageType == kRestart) return L3RestartReceived(d, call);
  if (d->messageType == kManagementInformation) {
    if (L3Is5essFamily(protocol)) L3MgmtInfoReceived(call, d);
    return;
  }
  // Answering a STATUS with a STATUS could keep the two sides answering each other.
  if (d->messageType == Q931_STATUS) return;
  if (In(protocol, {14, 18, 4, 6, 10})) return;
  // Protocol 1 turns the received reference round, 0x00 to 0x80 or 0x80 to 0x00, and reports U0.
  // The protocols that reach the last line send 0x80 with this record's state.
  if (protocol == 1) return L3SendStatus(d->link, Inverted(d), CAUSE_INVALID_CALL_REFERENCE, L3_U0);
  L3SendStatus(d->link, kGlobal, CAUSE_INVALID_CALL_REFERENCE, call->callState);
}

// Answers a message no record took, for an unknown call reference.
void AnswerUnknownCallReference(L3Descriptor* d, L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  const UCHAR reference = Inverted(d);
  if (d->messageType == Q931_STATUS && protocol == 1) {
    d->ies[SLOT_CALL_STATE].status |= IE_MANDATORY;
    d->ies[SLOT_DISPLAY].status |= IE_OPTIONAL;
    L3CheckIes(call, d);
    const IeSlot& state = d->ies[SLOT_CALL_STATE];
    // The contents may be read only once the element is accepted. The low six bits hold the state:
    // 0x0A is state 10 and draws a RELEASE COMPLETE, while 0 means both sides already agree that
    // there is no call.
    if ((state.status & IE_ACCEPTED) != 0 && (state.contents[0] & 0x3F) != 0) {
      L3SendReleaseComplete(d->link, reference, CAUSE_WRONG_STATE);
    }
    return;
  }
  // With no record there is no call, so the state reported is U0. Protocols 1 and 14 fall through
  // to the RELEASE COMPLETE at the end.
  if (d->messageType == kStatusEnquiry && !In(protocol, {1, 14})) {
    return L3SendStatus(d->link, reference, CAUSE_STATUS_ENQUIRY_RESPONSE, L3_U0);
  }
  // Protocol 4 opens a release for an unknown reference. A RELEASE is left out because it must be
  // completed, not answered with another RELEASE.
  if (protocol == 4 && d->messageType != Q931_RELEASE && d->messageType != Q931_STATUS) {
    return L3SendReleaseForCallRef(d->link, reference, CAUSE_INVALID_CALL_REFERENCE);
  }
  if (d->messageType == Q931_STATUS) return;
  L3SendReleaseComplete(d->link, reference, CAUSE_INVALID_CALL_REFERENCE);
}

// A CIP value outside the voice list counts as data. CIP 2 on a line with only the voice bit gives
// 0x2 & (0x4 | 0x1) = 0 and does not fit; CIP 0 fits any line.
bool ServiceFits(USHORT cip, USHORT property) {
  if (cip == 0) return true;
  const bool voice = In(cip, {1, 4, 16, 17});
  return (property & (kServiceAll | (voice ? kServiceVoice : kServiceData))) != 0;
}

// A SETUP without a bearer capability is weighed as CIP 2, which ServiceFits treats as data. The
// missing element itself is noticed later, in L3CheckSetupIes.
USHORT CipOf(const L3Descriptor* d) {
  constexpr USHORT kCipWithoutBearer = 2;
  const IeSlot& bc = d->ies[SLOT_BEARER_CAPABILITY];
  if (bc.identifier == 0) return kCipWithoutBearer;
  const IeSlot& hlc = d->ies[SLOT_HIGH_LAYER_COMPATIBILITY];
  ULONG mask = 0;
  return BearerToCip(bc.contents, bc.length, hlc.contents, hlc.length, &mask);
}

// Repoints the slot without copying, so the number must stay valid as long as the descriptor is
// used. Identifier and status are left as they were.
void TakeNumber(IeSlot& slot, const UCHAR* number, USHORT length) {
  slot.contents = number;
  slot.length = length;
}

// DSS1 replaces a called number found among the numbers of either line
// record; the North American protocols take only calls to their own
// endpoint's numbers, unless the line signals DN2 as primary (G3 PBX never
// refuses).
bool CalledNumberFits(L3Descriptor* d, L3CallRecord* call) {
  IeSlot& called = d->ies[SLOT_CALLED_NUMBER];
  const UCHAR* number = called.identifier != 0 ? called.contents : nullptr;
  USHORT length = called.identifier != 0 ? called.length : 0;
  const USHORT protocol = L3Protocol(call);
  AdapterRecord* controller = call->controller;
  if (protocol == L3_PROTOCOL_DSS1) {
    // The first endpoint that matches wins. With no match the number stays as received and the
    // call is still taken.
    if (L3MatchMsn(&number, &length, call, &controller->Endpoint[0]) ||
        L3MatchMsn(&number, &length, call, &controller->Endpoint[1])) {
      TakeNumber(called, number, length);
    }
    return true;
  }
  if (!In(protocol, {4, 6, 10, 19})) return true;
  if (L3MatchMsn(&number, &length, call, call->lineRecord)) {
    TakeNumber(called, number, length);
    return true;
  }
  return protocol == L3_PROTOCOL_G3_PBX || controller->Endpoint[1].SignalDN2AsPrimaryDN1 != 0;
}

void RefuseSetup(L3Descriptor* d, L3CallRecord* call, USHORT cause) {
  const USHORT protocol = L3Protocol(call);
  // These protocols send only the listed causes; a length error's 95, for example, goes out as
  // 100.
  if (In(protocol, {4, 10, 19, 25}) && !In(cause, {88, 17, 96, 44})) cause = CAUSE_INVALID_IE_CONTENTS;
  // Protocol 4 reports a missing element with STATUS. Protocol 1 stays silent on an incompatible
  // broadcast SETUP, since another terminal on the bus may still answer it.
  if (protocol == 4 && cause == CAUSE_MANDATORY_IE_MISSING) {
    L3AnswerStatus(call, cause);
  } else if (!(protocol == 1 && cause == CAUSE_INCOMPATIBLE_DESTINATION && d->broadcast != 0)) {
    L3SendReleaseComplete(call->link, call->callReference, cause);
  }
  // L3SetupTakeCall has claimed the record, so it must be released whichever answer went out, even
  // none.
  L3ReleaseCall(call);
}

}  // namespace

void L3CheckMessage(L3Descriptor* d, L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  // Tested before the call reference: while a SPID is still needed, a RELEASE COMPLETE is taken as
  // the refusal of the SPID and not as the end of a call.
  if (d->messageType == Q931_RELEASE_COMPLETE && L3Is5essFamily(protocol) &&
      call->lineRecord->SpidState == SPID_STATE_NEEDED) {
    L3SetSpidState(call, SPID_STATE_FAILED);
    return Handled(d);
  }
  if ((d->flags & L3_FLAG_DUMMY_CALL_REFERENCE) != 0) {
    const bool spidAnswer = protocol == L3_PROTOCOL_DMS100 || protocol == L3_PROTOCOL_NI1;
    if (spidAnswer && d->messageType == Q931_INFORMATION) L3SpidInformationReceived(call, d);
    return Handled(d);
  }
  // Masking the flag makes both 0x00 and 0x80 the global reference.
  if ((d->callReference & ~L3_CALL_REFERENCE_FLAG) == 0) return GlobalCallReferenceMessage(d, call);
  CallReferenceMessage(d, call);
}

void L3DispatchMessage(L3Descriptor* d, L3CallRecord* call) {
  for (USHORT id : call->controller->Layer3Ids) {
    auto* record = reinterpret_cast<L3CallRecord*>(LayerGetContext(id));
    // Call references count per link, so the same value on the other link may be a different call.
    if (id == 0 || record == nullptr || record->link != d->link) continue;
    L3CheckMessage(d, record);
    if ((d->flags & L3_FLAG_HANDLED) != 0) return;
  }
  // A RELEASE COMPLETE ends the exchange and needs no reply; a SETUP that no record took is left
  // without even a refusal.
  if (d->messageType == Q931_RELEASE_COMPLETE || d->messageType == kSetup) return;
  AnswerUnknownCallReference(d, call);
}

// The tests come before the first change to the record, so a false return leaves it free. The PLCI
// is allocated last, so a number or service mismatch uses none up.
bool L3SetupTakeCall(L3Descriptor* d, L3CallRecord* call) {
  if (!CalledNumberFits(d, call)) return false;
  if (!ServiceFits(CipOf(d), call->lineRecord->SpidProperty)) return false;
  const ULONG plci = PlciAllocNetwork();
  if (plci == 0) return false;
  call->use = 1;
  call->callState = L3_U0;
  call->callValue = call->controller->ControllerNumber | plci;
  PlciAddRef(call->callValue);
  // While the cause is 0, the handlers of RELEASE and, in protocol 4, RELEASE COMPLETE demand a
  // cause element.
  call->cause = L3Protocol(call) == 4 ? 0 : CAUSE_NORMAL_CLEARING;
  // Kept as this side sends it: a received 0x05 is stored as 0x85, the form Matches relies on.
  call->callReference = d->callReference | L3_CALL_REFERENCE_FLAG;
  call->direction = 0;
  call->bChannel = 0;
  call->application = nullptr;
  call->plci = nullptr;
  return true;
}

USHORT L3CheckSetupIes(L3CallRecord* call, L3Descriptor* d) {
  const USHORT protocol = L3Protocol(call);
  // The requirement bits must be in place before L3CheckIes runs, since they decide which faults
  // count as mandatory.
  d->ies[SLOT_BEARER_CAPABILITY].status |= IE_MANDATORY;
  d->ies[SLOT_CHANNEL_IDENTIFICATION].status |= IE_MANDATORY;
  for (L3IeSlot slot : {SLOT_FACILITY, SLOT_PROGRESS_INDICATOR, SLOT_DISPLAY, SLOT_CALLING_NUMBER,
                        SLOT_CALLING_SUBADDRESS, SLOT_CALLED_SUBADDRESS, SLOT_LOW_LAYER_COMPATIBILITY,
                        SLOT_HIGH_LAYER_COMPATIBILITY, SLOT_USER_USER}) {
    d->ies[slot].status |= IE_OPTIONAL;
  }
  const bool numberNeeded = In(protocol, {6, 10, 14}) ||
                            (protocol == L3_PROTOCOL_5ESS && call->lineRecord->SpidState == SPID_STATE_INITIALISED);
  d->ies[SLOT_CALLED_NUMBER].status |= numberNeeded ? IE_MANDATORY : IE_OPTIONAL;
  L3CheckIes(call, d);
  const IeSlot& channel = d->ies[SLOT_CHANNEL_IDENTIFICATION];
  const bool channelAccepted = (channel.status & IE_ACCEPTED) != 0;
  USHORT cause = 0;
  // The first test that fits sets the cause, so a missing element outranks a busy channel, and
  // that outranks bad contents or lengths.
  if ((d->flags & (L3_FLAG_UNRECOGNISED_REQUIRED | L3_FLAG_MANDATORY_MISSING)) != 0) {
    cause = CAUSE_MANDATORY_IE_MISSING;
  } else if (channelAccepted && d->bChannel == 0) {
    cause = CAUSE_USER_BUSY;
  } else if (channelAccepted && !L3BChannelFree(call->controller->BChannelInUse, d->bChannel, call)) {
    cause = CAUSE_CHANNEL_UNACCEPTABLE;
  } else if ((d->flags & L3_FLAG_MANDATORY_CONTENTS) != 0) {
    cause = CAUSE_INVALID_IE_CONTENTS;
  } else if ((d->flags & (L3_FLAG_MANDATORY_LENGTH | L3_FLAG_OPTIONAL_LENGTH)) != 0) {
    cause = CAUSE_INVALID_MESSAGE;
  } else if (In(protocol, {14, 18}) && (d->flags & L3_FLAG_UNRECOGNISED) != 0) {
    // This STATUS is only a notice: the cause stays 0 and the SETUP goes ahead.
    L3AnswerStatus(call, CAUSE_IE_UNKNOWN);
  }
  d->flags &= static_cast<USHORT>(~L3_FLAG_UNRECOGNISED);
  return cause;
}

bool L3IncomingSetup(L3Descriptor* d, L3CallRecord* call) {
  if (d->callReferenceFlag != 0) return false;
  // False up to here lets another record try. Once the call is taken the result is true even for a
  // refusal, so one record alone answers the SETUP.
  if (!L3SetupTakeCall(d, call)) return false;
  USHORT cause = L3CheckSetupIes(call, d);
  if (cause == 0) {
    if (OfferIncomingCall(call, d)) {
      // The channel is recorded and marked only after the offer succeeds, so a refused SETUP
      // leaves no mark in BChannelInUse.
      call->bChannel = d->bChannel;
      L3MarkBChannel(call->controller->BChannelInUse, call->bChannel);
      if (L3Protocol(call) == L3_PROTOCOL_G3_PBX && (call->lineRecord->SpidProperty & kServiceVoice) != 0) {
        call->controller->CallAppearance = NextCallAppearance(call->controller->CallAppearance);
      }
      L3CallStateMachine(call, L3_EV_SETUP, reinterpret_cast<ULONG_PTR>(d));
      return true;
    }
    // No offer was made; in protocol 1 this cause makes RefuseSetup ignore a broadcast SETUP
    // silently.
    cause = CAUSE_INCOMPATIBLE_DESTINATION;
  }
  RefuseSetup(d, call, cause);
  return true;
}

/*
 * Turns CAPI call-control messages from an application into layer 3 actions and keeps the state of
 * its PlciRecord in step with them. Every message handler tests the length, wraps the bytes in a
 * Request and reports trouble through its return value, a confirmation's info code, or both kinds
 * in turn. CapiConnectReq parses first, then takes a PLCI number, chooses one of the controller's
 * call instances and starts the SETUP; the other handlers look the record up by PLCI. Record and
 * call instance point at each other and each holds a PLCI reference, so binding and unbinding must
 * treat both sides together.
 */
#include "plci_requests.h"

#include <cstring>
#include <span>

#include "adapter_record.h"
#include "answer_builders.h"
#include "app_table.h"
#include "b_protocol_table.h"
#include "ncci.h"
#include "cal_context.h"
#include "call_attempts.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_layer_seams.h"
#include "cip_table.h"
#include "connection_stack.h"
#include "dl_primitives.h"
#include "information_builder.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "l3_parameters.h"
#include "l3_requests.h"
#include "l3_spid.h"
#include "l3_variant.h"
#include "layer_registry.h"
#include "ntctl/fatal.h"
#include "plci.h"
#include "q931_codes.h"
#include "sync_wrappers.h"

namespace {

// Byte offset of the dword that names the target: the controller in CONNECT_REQ, the PLCI in the
// other messages handled here.
constexpr std::size_t kIdent = 8;
constexpr USHORT B2_X25_ON_D_CHANNEL = 3;
// A PLCI is the slot number with the controller in its low bits: number 0x0300 on controller 1
// gives 0x0301, and this mask gets the 1 back.
constexpr ULONG kControllerBits = 0x7F;

// Minimum lengths.
constexpr USHORT kConnectReqMinimum = 14;
// 14 bytes up to the first struct, then five structs of at least one length byte each: 14 + 5 =
// 19.
constexpr USHORT kConnectRespMinimum = 19;
// The 8-byte header and the 4-byte PLCI, with no parameter behind them.
constexpr USHORT kPlciOnlyMinimum = 12;
// The 12 bytes through the PLCI and the length byte of one struct. DISCONNECT_REQ has the same
// layout and uses this limit too.
constexpr USHORT kAlertReqMinimum = 13;
constexpr USHORT kInfoReqMinimum = 14;

// Points into the caller's message without copying it, so it must not outlive the handler's call.
// The reader is mutable so that the const accessors can use it.
struct Request {
  AppRecord* application;
  mutable CapiByteReader reader;
  const UCHAR* message;
  USHORT length;
  USHORT number() const { return reader.Word(CAPI_MSG_NUMBER); }
  ULONG ident() const { return reader.Dword(kIdent); }
};

// Callers check the length first: number() and ident() read up to byte 12, which the smallest of
// the minimums just covers.
Request Read(AppRecord* application, const UCHAR* message, USHORT length) {
  return {application, CapiByteReader(std::span(message, length)), message, length};
}

// A missing hook stops the driver, whereas an unknown controller number comes back as null and
// CapiConnectReq confirms it as an illegal identifier.
AdapterRecord* ControllerOf(ULONG controller) {
  if (capiLayerSeams.controllerRecord == nullptr) {
    ntctl::Fatal("CapiConnectReq: the adapter's controller record is not in the driver yet");
  }
  return capiLayerSeams.controllerRecord(controller);
}

// The four structs of an additional info, when it is given.
USHORT SplitAdditionalInfo(const StructRef& additional, L3AdditionalInfo* info) {
  *info = {};
  // An empty struct is valid and leaves all four parts empty. On a parse error they stay empty as
  // well, because the result goes through local refs first.
  if (additional.length == 0) return CAPI_NOERROR;
  StructRef refs[4];
  const USHORT result = CapiGetStructs(additional.content, additional.length, refs, 4);
  if (result != CAPI_NOERROR) return result;
  *info = {refs[0], refs[1], refs[2], refs[3]};
  return CAPI_NOERROR;
}

// An id of 0 marks a slot without a call instance, so callers have to expect null.
L3CallRecord* CallInstance(const AdapterRecord* controller, int index) {
  const USHORT id = controller->Layer3Ids[index];
  return id == 0 ? nullptr : reinterpret_cast<L3CallRecord*>(LayerGetContext(id));
}

constexpr int kCallInstances = 4;
// Service bits of a terminal endpoint.
constexpr USHORT kServiceData = 0x1;
constexpr USHORT kServiceVoice = 0x2;
// Stands in for either single service, at a lower priority than an exact match.
constexpr USHORT kServiceAll = 0x4;
constexpr USHORT kPriorityTaken = 5;

// Both tests are needed: PlciCreate takes an instance by setting use to 2 while its state is still
// U0, so the state alone would offer it twice.
bool Free(const L3CallRecord* call) { return call->use == 0 && call->callState == L3_U0; }

// The outgoing call's calling number, which the choice of the endpoint may
// replace by one of the line's numbers (kept in `storage`).
struct CallingNumber {
  // A reference into the connect parameters, so a replacement here changes the number that
  // L3SetupRequest gets.
  StructRef& number;
  // Two octets plus at most kRecordNumberBytes - 1 digits come to exactly this size. The buffer
  // must live until layer 3 has taken the parameters.
  UCHAR (&storage)[kRecordNumberBytes + 1];

  // The index of the matching number on the line, negative when there is none.
  int Find(const EndpointConfig* line) const { return L3FindNumber(number.content, number.length, line); }
  bool BelongsTo(const EndpointConfig* line) const { return Find(line) >= 0; }
  // Keeps the application's type and presentation octets, with the digits
  // of a configured number.
  void Replace(const UCHAR (&configured)[kRecordNumberBytes]) {
    constexpr USHORT kOctets = 2;
    // A number shorter than two octets keeps only what it has, so the copy never reads past it.
    const USHORT kept = number.length < kOctets ? number.length : kOctets;
    // Digits start at index 1 of a configured number; the bound stops the scan when the field is
    // full and has no terminator.
    const auto digits = static_cast<USHORT>(strnlen(reinterpret_cast<const char*>(configured + 1),
                                                    kRecordNumberBytes - 1));
    std::memcpy(storage, number.content, kept);
    std::memcpy(storage + kept, configured + 1, digits);
    number = {static_cast<USHORT>(kept + digits), storage};
  }
};

// Index 0 is not a digit, so an unset number shows at index 1.
bool NumberSet(const UCHAR (&number)[kRecordNumberBytes]) { return number[1] != '\0'; }

// How well a free instance's endpoint suits the call's service.
USHORT Priority(const L3CallRecord* call, USHORT cip, const CallingNumber& calling) {
  // Without terminal endpoints every free instance scores the same, and the first free one is
  // taken.
  if (!L3HasTerminalEndpoints(L3Protocol(call))) return 1;
  const USHORT services = call->lineRecord->SpidProperty;
  // With CIP 0 there is no service to match, so an endpoint open to all services is merely
  // preferred.
  if (cip == 0) return (services & kServiceAll) != 0 ? 2 : 1;
  // In CAPI these values are speech, 3.1 kHz audio, telephony and group 2/3 fax. Every other
  // nonzero CIP counts as data.
  const bool voice = cip == 1 || cip == 4 || cip == 16 || cip == 17;
  const USHORT own = voice ? kServiceVoice : kServiceData;
  // An unsuitable endpoint still scores above 0 and remains the last resort.
  if ((services & (own | kServiceAll)) == 0) return 1;
  if (calling.BelongsTo(call->lineRecord)) return 4;
  // For a voice call whose calling number is not the endpoint's, service bits 0x2 score 3, 0x4
  // score 2 and 0x1 score 1. Owning the number would raise the first two to 4.
  return (services & own) != 0 ? 3 : 2;
}

// A busy instance whose endpoint owns the calling number hands the call to
// the next instance when that one is free and fully initialised.
L3CallRecord* NextForBusyEndpoint(const AdapterRecord* controller, int index, CallingNumber& calling) {
  L3CallRecord* busy = CallInstance(controller, index);
  // The index test comes first because the last instance has no next one to look up. The busy
  // instance itself is known to exist, as the caller has tested it.
  if (index + 1 >= kCallInstances || !calling.BelongsTo(busy->lineRecord)) return nullptr;
  L3CallRecord* next = CallInstance(controller, index + 1);
  if (next == nullptr || !Free(next)) return nullptr;
  const EndpointConfig* line = next->lineRecord;
  if ((line->SpidProperty & kServiceAll) == 0 || line->SpidState != SPID_STATE_INITIALISED) return nullptr;
  // The calling number belongs to the busy endpoint, so it is exchanged for the next endpoint's
  // first number, if that endpoint asks for it and has one.
  if (line->SignalPrimaryDN == 1 && NumberSet(line->Numbers[0])) calling.Replace(line->Numbers[0]);
  return next;
}

// The layer-3 call instance for an outgoing call: the free one whose
// endpoint suits the call best, earlier instances winning ties.
L3CallRecord* ChooseCallInstance(const AdapterRecord* controller, USHORT cip, CallingNumber& calling) {
  L3CallRecord* best = nullptr;
  USHORT bestPriority = 0;
  for (int index = 0; index < kCallInstances; ++index) {
    L3CallRecord* call = CallInstance(controller, index);
    if (call == nullptr) continue;
    if (!Free(call)) {
      L3CallRecord* next = NextForBusyEndpoint(controller, index, calling);
      // A handover ends the search at once, even if an earlier free instance has already been
      // scored.
      if (next != nullptr) return next;
      continue;
    }
    const USHORT priority = Priority(call, cip, calling);
    // The strict comparison lets the earlier instance win a tie, and the start value 0 lets any
    // free instance beat none.
    if (priority > bestPriority) {
      best = call;
      bestPriority = priority;
    }
    if (bestPriority == kPriorityTaken) break;
  }
  return best;
}

// A calling number that is not the chosen endpoint's own but one of the
// other endpoint's is replaced by the matching number of the other side.
void SubstituteCallingNumber(const AdapterRecord* controller, const L3CallRecord* chosen, CallingNumber& calling) {
  // A call without a calling number stays without one.
  if (calling.number.length == 0 || !L3HasTerminalEndpoints(L3Protocol(chosen))) return;
  if (calling.BelongsTo(chosen->lineRecord)) return;
  const EndpointConfig& first = controller->Endpoint[0];
  const EndpointConfig& second = controller->Endpoint[1];
  if (calling.BelongsTo(&first)) {
    if (NumberSet(second.Numbers[0])) calling.Replace(second.Numbers[0]);
    return;
  }
  const int k = calling.Find(&second);
  if (k >= 0 && NumberSet(first.Numbers[k])) calling.Replace(first.Numbers[0]);
}

// Chooses an instance, allocates the record on the application's heap and links the two. Null
// means that no instance was free or the heap was full; nothing is bound then, and the caller has
// only the PLCI number to give back. The calling number may have been replaced even so.
PlciRecord* PlciCreate(AppRecord* application, AdapterRecord* controller, ULONG number, USHORT cip,
                       CallingNumber& calling) {
  L3CallRecord* call = ChooseCallInstance(controller, cip, calling);
  if (call == nullptr) return nullptr;
  SubstituteCallingNumber(controller, call, calling);
  auto* record = static_cast<PlciRecord*>(SyncHeapAlloc(application->heapBase, sizeof(PlciRecord)));
  if (record == nullptr) return nullptr;
  *record = {};
  record->application = application;
  record->heap = application->heapBase;
  record->call = call;
  record->plci = number | controller->ControllerNumber;
  // Adding 1 keeps the reference from being 0: an instance id with low byte 0x00 gets 1, one with
  // 0x03 gets 4.
  call->callReference = static_cast<USHORT>((call->instanceId & 0xFF) + 1);
  // Takes the instance out of the choice from here on, although its state stays U0 until the
  // SETUP.
  call->use = 2;
  call->callState = L3_U0;
  call->direction = 1;
  // UnbindOutgoing later releases the PLCI reference by this value.
  call->callValue = record->plci;
  call->bChannel = 0;
  call->cause = 0;
  call->application = application;
  call->plci = record;
  record->next = application->plciList;
  application->plciList = record;
  return record;
}

// A call refused before its SETUP went out: the call instance is free
// again and gives up its PLCI reference; the record keeps its own.
void UnbindOutgoing(PlciRecord* record) {
  L3CallRecord* call = record->call;
  // Has to come before callValue is cleared, which holds the PLCI to release.
  PlciRelease(call->callValue);
  call->use = 0;
  call->callValue = 0;
  call->application = nullptr;
  call->plci = nullptr;
  // Requests that still reach the record test for this null and leave the instance alone, which
  // may by then serve another call.
  record->call = nullptr;
}

// Used when an application alerts or accepts an offered call; both handlers ask for the link
// before they call layer 3.
void RequestLinkForCall(L3CallRecord* call) {
  SyncStackPost(call->link, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  call->originated = 1;
}

// Null when the application has no record of that PLCI, which the handlers report as an illegal
// identifier.
PlciRecord* Find(const Request& request) { return PlciFind(request.application, request.ident()); }

// A request that went down is confirmed unless its PLCI has already been
// released meanwhile (DISCONNECT_IND sent); the put gets `answer`.
USHORT ConfirmUnlessReleased(const Request& request, const PlciRecord* record, USHORT confirmation, USHORT info,
                             USHORT answer) {
  // A null record is still confirmed, since that is how an unknown PLCI returns its info code. The
  // record is read after layer 3 has run, so it must not have been freed by then.
  if (answer == CAPI_NOERROR && (record == nullptr || record->state != PLCI_RELEASED)) {
    CapiSendConf(request.application, request.number(), confirmation, request.ident(), info);
  }
  return answer;
}

// The parameters of a request that follow the PLCI.
USHORT SplitFrom(const Request& request, std::size_t offset, StructRef* refs, ULONG count) {
  // Guards the subtraction below, which would go negative for a message that ends before the
  // offset.
  if (request.length < offset) return CAPI_ILLEGAL_PARAMETER_CODING;
  return CapiGetStructs(request.message + offset, request.length - offset, refs, count);
}

// Translates the reject value of CONNECT_RESP into a Q.931 cause. Value 1 gives 0, which makes
// CapiRejectCall send no cause to the network; value 2 and unlisted values become normal clearing.
USHORT CauseOfReject(USHORT reject) {
  switch (reject) {
    case 1:
      return 0;
    case 3:
      return CAUSE_USER_BUSY;
    case 4:
      return CAUSE_CHANNEL_UNACCEPTABLE;
    case 5:
      return 29;  // facility rejected
    case 6:
      return 6;  // channel unacceptable
    case 7:
      return CAUSE_INCOMPATIBLE_DESTINATION;
    case 8:
      return 27;  // destination out of order
    default:
      return CAUSE_NORMAL_CLEARING;
  }
}

// Counts the records, over all applications, that could still accept the call. The caller's own
// record is included while it is offered or alerted, so 1 means that nobody else is left.
ULONG OffersOf(ULONG plci) {
  ULONG count = 0;
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application == nullptr) continue;
    for (PlciRecord* record = application->plciList; record != nullptr; record = record->next) {
      if (record->plci == plci && (record->state == PLCI_OFFERED || record->state == PLCI_ALERTED)) ++count;
    }
  }
  return count;
}

// The controller's D channel carries one X.25 connection at a time.
bool DChannelX25Taken(ULONG controller) {
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    const AppRecord* application = AppFind(id);
    if (application == nullptr) continue;
    for (const PlciRecord* record = application->plciList; record != nullptr; record = record->next) {
      // Only active records count, so the one CapiConnectReq has just created, still in
      // PLCI_CREATED, does not block itself.
      if (record->bProtocol.b2 == B2_X25_ON_D_CHANNEL && record->state == PLCI_ACTIVE &&
          (record->plci & kControllerBits) == controller) {
        return true;
      }
    }
  }
  return false;
}

// X.25 on the D channel needs no call: the connection is up at once, its
// stack binds the controller's packet link.
void OpenDChannelX25(AppRecord* application, PlciRecord* record) {
  // Set before the indication goes out, because CapiConnectActiveResp accepts the answer only in
  // this state.
  record->state = PLCI_ACTIVE;
  BchStackCreate(record, record->call);
  const ConnectActiveElements none{};
  CapiSendConnectActiveInd(application, record->plci, &none);
}

}  // namespace

// Past the length test, failures are confirmed with an info code while the put itself succeeds.
// The exception is a refusal by L3SetupRequest, whose code becomes the put's answer without any
// CONNECT_CONF.
USHORT CapiConnectReq(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kConnectReqMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  const ULONG controllerNumber = request.ident();
  // Before a record exists the confirmation carries the controller number in place of a PLCI. It
  // returns CAPI_NOERROR so that callers can end the put with it.
  auto confirm = [&](ULONG plci, USHORT info) {
    CapiSendConf(application, request.number(), CAPI_CONNECT_CONF, plci, info);
    return CAPI_NOERROR;
  };
  AdapterRecord* controller = ControllerOf(controllerNumber);
  if (controller == nullptr) return confirm(controllerNumber, CAPI_ILLEGAL_IDENTIFIER);
  if (LineWithoutDChannel(controller)) return confirm(controllerNumber, CAPI_OUT_OF_PLCI);
  // Nine structs in message order: the called number is at 0, the B protocol at 4 and the
  // additional info at 8.
  StructRef refs[9];
  USHORT info = SplitFrom(request, kConnectReqMinimum, refs, 9);
  L3AdditionalInfo additional{};
  if (info == CAPI_NOERROR) info = SplitAdditionalInfo(refs[8], &additional);
  if (info != CAPI_NOERROR) return confirm(controllerNumber, info);
  L3ConnectParameters parameters{refs[0], refs[1], refs[2], refs[3], refs[4], refs[5], refs[6], refs[7]};
  info = CipToBearer(request.reader.Word(12), &parameters.bearerCapability, &parameters.hlc);
  if (info != CAPI_NOERROR) return confirm(controllerNumber, info);
  // Parsed ahead of PlciAlloc, so that a bad B protocol leaves nothing to undo.
  BProtocolParams bProtocol{};
  info = BProtocolParse(refs[4], &bProtocol);
  if (info != CAPI_NOERROR) return confirm(controllerNumber, info);
  const ULONG number = PlciAlloc();
  if (number == 0) return confirm(controllerNumber, CAPI_OUT_OF_PLCI);
  // The first reference; the failure path below drops it again when no record could be made.
  PlciAddRef(number);
  ULONG cipMask = 0;
  // The CIP is worked back from the bearer capability and HLC that go to layer 3, so the endpoint
  // is chosen by what the call will really ask for.
  const USHORT cip = BearerToCip(parameters.bearerCapability.content, parameters.bearerCapability.length,
                                 parameters.hlc.content, parameters.hlc.length, &cipMask);
  // Declared at this level because the calling number may point into it until L3SetupRequest has
  // returned.
  UCHAR callingStorage[kRecordNumberBytes + 1];
  CallingNumber calling{parameters.callingNumber, callingStorage};
  PlciRecord* record = PlciCreate(application, controller, number, cip, calling);
  if (record == nullptr) {
    PlciRelease(number);
    return confirm(controllerNumber, CAPI_OUT_OF_PLCI);
  }
  // The second reference. One belongs to the call instance and goes in UnbindOutgoing, the other
  // to the record.
  PlciAddRef(number);
  record->bProtocol = bProtocol;
  if (bProtocol.b2 == B2_X25_ON_D_CHANNEL) {
    if (DChannelX25Taken(controller->ControllerNumber)) {
      UnbindOutgoing(record);
      PlciFree(application, record);
      return confirm(controllerNumber, CAPI_OUT_OF_FAX);  // 0x2006: no X.31 resource left
    }
    // Confirmed first, so that the application learns the PLCI before CONNECT_ACTIVE_IND uses it.
    confirm(record->plci, CAPI_NOERROR);
    OpenDChannelX25(application, record);
    return CAPI_NOERROR;
  }
  L3CallRecord* call = record->call;
  USHORT refusal = 0;
  // On lines with terminal endpoints an endpoint that is not ready is the first ground for
  // refusal; the limit on call attempts is looked at only on INS64 lines.
  if (L3HasTerminalEndpoints(controller->DProtocol) && !L3CallSetupAllowed(call)) {
    refusal = CAPI_REASON_L2_RELEASED;  // the terminal endpoint is not initialised
  } else if (controller->DProtocol == L3_PROTOCOL_INS64 && !CallAttemptAllowed(refs[0].content, refs[0].length)) {
    refusal = CALL_ATTEMPTS_EXHAUSTED;
  }
  if (refusal != 0) {
    // This refusal looks like a call that failed: CONNECT_CONF succeeds with the PLCI, then
    // DISCONNECT_IND gives the reason. The record stays in PLCI_RELEASED until DISCONNECT_RESP
    // removes it.
    confirm(record->plci, CAPI_NOERROR);
    UnbindOutgoing(record);
    record->state = PLCI_RELEASED;
    CapiSendDisconnectInd(application, record->plci, refusal);
    return CAPI_NOERROR;
  }
  const USHORT answer = L3SetupRequest(call, parameters, additional);
  // The application has not been given the PLCI yet, so the record can go at once and the error is
  // returned directly.
  if (answer != CAPI_NOERROR) {
    UnbindOutgoing(record);
    PlciFree(application, record);
    return answer;
  }
  // Done only after layer 3 has accepted the SETUP, so a refused request does not touch the
  // attempt data. The record needs its own copy of the number because refs points into the
  // message.
  if (controller->DProtocol == L3_PROTOCOL_INS64) {
    CallAttemptStore(record->calledNumber, refs[0].content, refs[0].length);
    CallAttemptUpdate(refs[0].content, refs[0].length, false);
  }
  record->state = PLCI_OUTGOING;
  return confirm(record->plci, CAPI_NOERROR);
}

// Ends an offer in one of three ways. While other applications still hold the offer, only this
// record is released and the call goes on; the last one refuses the call towards the network, or
// just releases it when the reject value asks to ignore it. The record must still have its call.
void CapiRejectCall(AppRecord* application, PlciRecord* record, USHORT reject) {
  L3CallRecord* call = record->call;
  const USHORT cause = CauseOfReject(reject);
  // Counted before the state changes, as this record has to be among the offers.
  const ULONG offers = OffersOf(record->plci);
  if (cause != 0 && offers <= 1) {
    // Q.931 allows RELEASE COMPLETE as the first answer to a SETUP; once ALERTING has gone out,
    // the call is cleared with DISCONNECT.
    if (record->state != PLCI_ALERTED) {
      L3SendReleaseComplete(call->link, call->callReference, cause);
      L3CallStateMachine(call, L3_EV_REJECT, 0);
    } else {
      L3DisconnectRequest(call, false, cause, {});
    }
  } else if (offers > 1) {
    record->state = PLCI_RELEASED;
    CapiSendDisconnectInd(application, record->plci, cause);
    // Detached so that this application's DISCONNECT_RESP cannot release a call that others may
    // still accept.
    record->call = nullptr;
  } else {
    L3ReleaseCall(call);
  }
}

// Accepts or rejects an offered call. A response has no confirmation, so every error is the put's
// return value.
USHORT CapiConnectResp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kConnectRespMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* record = Find(request);
  if (record == nullptr) return CAPI_ILLEGAL_IDENTIFIER;
  if ((record->state != PLCI_OFFERED && record->state != PLCI_ALERTED) || record->call == nullptr) {
    return CAPI_WRONG_STATE;
  }
  // 0 accepts the call; any other value is a reject reason.
  const USHORT reject = request.reader.Word(12);
  if (reject != 0) {
    CapiRejectCall(application, record, reject);
    return CAPI_NOERROR;
  }
  StructRef refs[5];
  USHORT info = SplitFrom(request, 14, refs, 5);
  L3AdditionalInfo additional{};
  if (info == CAPI_NOERROR) info = SplitAdditionalInfo(refs[4], &additional);
  // A malformed parameter leaves the offer open, and the application may respond again.
  if (info != CAPI_NOERROR) return info;
  info = BProtocolParse(refs[0], &record->bProtocol);
  if (info != CAPI_NOERROR) {
    // Unlike the errors above, an unusable B protocol also ends the offer, with reject value 2,
    // which maps to normal clearing.
    CapiRejectCall(application, record, 2);
    return info;
  }
  L3CallRecord* call = record->call;
  // Several applications can hold a record of the same offer; from here on the call reports to
  // this one.
  call->application = application;
  call->plci = record;
  call->use = 2;
  RequestLinkForCall(call);
  // Skipped when ALERT_REQ has already done it.
  if (record->state == PLCI_OFFERED) L3AlertRequest(call, {});
  record->state = PLCI_ACCEPTED;
  return L3SetupResponse(call, {refs[1], refs[2], refs[3]}, additional);
}

USHORT CapiAlertReq(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kAlertReqMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* record = Find(request);
  USHORT info = CAPI_NOERROR;
  USHORT answer = CAPI_NOERROR;
  StructRef additional[1];
  L3AdditionalInfo split{};
  if (record == nullptr) {
    info = CAPI_ILLEGAL_IDENTIFIER;
  } else if ((info = SplitFrom(request, 12, additional, 1)) == CAPI_NOERROR &&
             (info = SplitAdditionalInfo(additional[0], &split)) == CAPI_NOERROR) {
    // A repeated ALERT_REQ sends nothing to the network and is confirmed with an info code.
    if (record->state == PLCI_ALERTED) {
      info = 0x0003;  // alert already sent
    } else if (record->state == PLCI_OFFERED && record->call != nullptr) {
      RequestLinkForCall(record->call);
      // Set before layer 3 runs, so that a release during the call is not overwritten and
      // ConfirmUnlessReleased can still see it.
      record->state = PLCI_ALERTED;
      answer = L3AlertRequest(record->call, split);
    } else {
      info = CAPI_WRONG_STATE;
    }
  }
  return ConfirmUnlessReleased(request, record, CAPI_ALERT_CONF, info, answer);
}

USHORT CapiInfoReq(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kInfoReqMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* record = Find(request);
  USHORT info = CAPI_NOERROR;
  USHORT answer = CAPI_NOERROR;
  StructRef refs[2];
  L3AdditionalInfo split{};
  if (record == nullptr) {
    info = CAPI_ILLEGAL_IDENTIFIER;
  } else if ((info = SplitFrom(request, 12, refs, 2)) == CAPI_NOERROR &&
             (info = SplitAdditionalInfo(refs[1], &split)) == CAPI_NOERROR) {
    // A record without a call fails the put itself, with no INFO_CONF, while an unknown PLCI is
    // confirmed with its info code.
    answer = record->call == nullptr ? CAPI_WRONG_STATE : L3InfoRequest(record->call, refs[0], split);
  }
  return ConfirmUnlessReleased(request, record, CAPI_INFO_CONF, info, answer);
}

// How the call is cleared depends on how far it has come: offered or in U1, waiting for the link,
// already being cleared by the other side, or anything later. X.25 on the D channel is handled
// before all of these.
USHORT CapiDisconnectReq(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kAlertReqMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* record = Find(request);
  USHORT info = CAPI_NOERROR;
  USHORT answer = CAPI_NOERROR;
  StructRef additional[1];
  L3AdditionalInfo split{};
  if (record == nullptr) {
    info = CAPI_ILLEGAL_IDENTIFIER;
  } else if (record->state == PLCI_RELEASED) {
    // DISCONNECT_IND has already gone out, so the request is dropped without a confirmation.
    return CAPI_NOERROR;
  } else if (record->state == PLCI_TAKEN_ELSEWHERE) {
    // The call now belongs to another application, so it is left alone and the request simply
    // succeeds.
    info = CAPI_NOERROR;
  } else if (record->state == PLCI_CREATED || record->state == PLCI_DISCONNECTING ||
             record->state == PLCI_TO_DELETE || record->call == nullptr) {
    info = CAPI_WRONG_STATE;
  } else if ((info = SplitFrom(request, 12, additional, 1)) == CAPI_NOERROR &&
             (info = SplitAdditionalInfo(additional[0], &split)) == CAPI_NOERROR) {
    L3CallRecord* call = record->call;
    if (record->bProtocol.b2 == B2_X25_ON_D_CHANNEL) {
      // No call to clear: the release ends the connection at once with
      // DISCONNECT_IND, so the request is confirmed before it.
      CapiSendConf(request.application, request.number(), CAPI_DISCONNECT_CONF, request.ident(), CAPI_NOERROR);
      record->state = PLCI_DISCONNECTING;
      L3ReleaseCall(call);
      return CAPI_NOERROR;
    }
    if (record->state == PLCI_OFFERED || call->callState == L3_U1) {
      // An offer ends for this application as for every other one: with
      // DISCONNECT_IND from the call's release.
      if (record->state != PLCI_OFFERED) record->state = PLCI_DISCONNECTING;
      // Needs the link and the call reference, so it goes out before the call is released.
      L3SendReleaseComplete(call->link, call->callReference, CAUSE_NORMAL_CLEARING);
      L3ReleaseCall(call);
    } else if (call->callState == L3_WAITING_FOR_LINK) {
      // Nothing went out yet; the link would keep the call waiting.
      record->state = PLCI_DISCONNECTING;
      L3CallStateMachine(call, L3_EV_RELEASE_REQUEST, 0);
    } else if (call->callState == L3_U12) {
      // In U12 the network has already sent its DISCONNECT, so the state machine carries on that
      // clearing instead of starting a new one.
      L3CallStateMachine(call, L3_EV_DISCONNECT_REQUEST, 0);
      record->state = PLCI_DISCONNECTING;
    } else {
      answer = L3DisconnectRequest(call, false, 0, split);
      // A refusal by layer 3 leaves the state as it was, and the application can repeat the
      // request.
      if (answer == CAPI_NOERROR) record->state = PLCI_DISCONNECTING;
    }
  }
  return ConfirmUnlessReleased(request, record, CAPI_DISCONNECT_CONF, info, answer);
}

// The last step of a PLCI's life, accepted only after DISCONNECT_IND or when another application
// took the call.
USHORT CapiDisconnectResp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kPlciOnlyMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* record = Find(request);
  if (record == nullptr) return CAPI_ILLEGAL_IDENTIFIER;
  if (record->state == PLCI_RELEASED) {
    // The connections go first, while the record that supplies their PLCI still exists.
    NcciFreeAllOfPlci(record->plci);
    PlciDestroy(application, record);
  } else if (record->state == PLCI_TAKEN_ELSEWHERE) {
    PlciFree(application, record);
  } else {
    return CAPI_WRONG_STATE;
  }
  return CAPI_NOERROR;
}

// Only checks the state; the connection is already up and nothing changes.
USHORT CapiConnectActiveResp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < kPlciOnlyMinimum) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* record = Find(request);
  if (record == nullptr) return CAPI_ILLEGAL_IDENTIFIER;
  return record->state == PLCI_ACTIVE ? CAPI_NOERROR : CAPI_WRONG_STATE;
}

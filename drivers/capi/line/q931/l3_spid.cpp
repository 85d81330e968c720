/*
 * Takes an endpoint from an assigned TEI to an accepted SPID, and decides by its progress which
 * calls and messages it takes. The steps share SpidState in the line record: TEI assignment sets
 * it to needed, link-up sends the SPID, and the network's answer or the SPID timer moves it on.
 * DMS-100 and NI-1 send INFORMATION and run the timer, while the 5ESS family sends management
 * messages without one. Party numbers are also matched here against the endpoint's configured
 * numbers.
 */
#include "l3_spid.h"

#include <cstring>

#include "adapter_record.h"
#include "dl_message.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "l3_message.h"
#include "l3_send.h"
#include "l3_timers.h"
#include "l3_variant.h"
#include "mfr_line.h"
#include "mfr_trace.h"
#include "q931_codes.h"
#include "q931_parser.h"
#include "string_routines.h"

namespace {

constexpr UCHAR kManagementIe = 0x7A;
constexpr UCHAR kSpidIe = 0x3A;
constexpr UCHAR kManagementType = 0xF7;
constexpr UCHAR kDummyReferenceLength = 0x00;
constexpr UCHAR kRequestSpid = 0xC3;
constexpr UCHAR kEndpointBroadcastUsid = 0xFF;
constexpr UCHAR kEndpointAllTids = 127;
// The management information's fixed octets: the SPID, and the answer to
// the network's acceptance.
constexpr UCHAR kManagementSpid[] = {0x03, 0x80, 0x81, 0x81, 0x81};
constexpr UCHAR kManagementAnswer[] = {0x03, 0x80, 0xA3, 0x81, 0x82};
// Both arrays must have this size, because SendManagement takes a reference to an array of exactly
// that length.
constexpr USHORT kManagementFixed = sizeof kManagementSpid;

EndpointConfig* Line(const L3CallRecord* call) { return call->lineRecord; }

USHORT SpidLength(const EndpointConfig* line) {
  // Stops one byte short of the field, so that even a Spid without a terminator gives a bounded
  // length.
  return static_cast<USHORT>(strnlen(line->Spid, kRecordSpidBytes - 1));
}

// The escaped management message on the global call reference, its
// element the fixed octets, a count and that many octets.
void SendManagement(L3CallRecord* call, const UCHAR (&fixed)[kManagementFixed], const UCHAR* octets, UCHAR count) {
  DlMessage* message = L3MsgAlloc(call);
  if (message == nullptr) return;
  // The element's length counts the fixed octets, the count octet and the data: a SPID of 4
  // characters gives 5 + 1 + 4 = 10.
  const UCHAR header[] = {Q931_PROTOCOL_DISCRIMINATOR, 0x01, 0x00, Q931_ESCAPE, kManagementType, Q931_LOCKING_SHIFT_6,
                          kManagementIe, static_cast<UCHAR>(kManagementFixed + 1 + count)};
  UCHAR* at = message->data;
  std::memcpy(at, header, sizeof header);
  at += sizeof header;
  std::memcpy(at, fixed, kManagementFixed);
  at += kManagementFixed;
  *at++ = count;
  std::memcpy(at, octets, count);
  message->end = static_cast<USHORT>(sizeof header + kManagementFixed + 1 + count);
  L3SendToLink(call->link, message, call->instanceId, DL_KIND_CALL);
}

void SendSpidManagement(L3CallRecord* call) {
  const EndpointConfig* line = Line(call);
  SendManagement(call, kManagementSpid, reinterpret_cast<const UCHAR*>(line->Spid),
                 static_cast<UCHAR>(SpidLength(line)));
}

// INFORMATION on the dummy call reference with the SPID element; the link
// may go once it is out.
void SendSpidInformation(L3CallRecord* call) {
  const EndpointConfig* line = Line(call);
  DlMessage* message = L3MsgAlloc(call);
  if (message == nullptr) return;
  const USHORT length = SpidLength(line);
  const UCHAR header[] = {Q931_PROTOCOL_DISCRIMINATOR, kDummyReferenceLength, Q931_INFORMATION, kSpidIe,
                          static_cast<UCHAR>(length)};
  UCHAR* at = message->data;
  std::memcpy(at, header, sizeof header);
  std::memcpy(at + sizeof header, line->Spid, length);
  message->end = static_cast<USHORT>(sizeof header + length);
  // Posted ahead of the release request, so that the SPID is out before the link goes.
  L3SendToLink(call->link, message, call->instanceId, DL_KIND_BEFORE_RELEASE);
  L3RequestLinkRelease(call->link);
}

bool Present(const IeSlot& slot) { return slot.identifier != 0; }

// The endpoint identifier of a SETUP or other message against the
// terminal's USID and TID; bit 8 of its second octet reverses the sense.
bool EndpointIdentifierAccepts(const IeSlot& endpoint, const EndpointConfig* line) {
  // With one octet only, contents[1] would already belong to whatever follows the element.
  if (endpoint.length < 2) return false;
  const UCHAR usid = endpoint.contents[0];
  const UCHAR tid = endpoint.contents[1] & 0x7F;
  // For a terminal with USID 5 and TID 7, the octets 05 88 are accepted (every TID but 8) and 05
  // 87 refused.
  if ((endpoint.contents[1] & 0x80) != 0) return usid == line->Usid && tid != line->Tid;
  return (usid == line->Usid && tid == line->Tid) || (usid == kEndpointBroadcastUsid && tid == line->Tid) ||
         (usid == line->Usid && tid == kEndpointAllTids);
}

// The characters of a configured number, behind its type octet.
const char* Characters(const UCHAR (&number)[kRecordNumberBytes]) {
  return reinterpret_cast<const char*>(number + 1);
}

bool NumberSet(const UCHAR (&number)[kRecordNumberBytes]) { return number[1] != 0; }

// The caller's pointer ends up inside the line record and is good only as long as that record is.
// The length includes the type octet, so 5551234 gives 8.
void UseNumber(const UCHAR (&configured)[kRecordNumberBytes], const UCHAR** number, USHORT* length) {
  *number = configured;
  *length = static_cast<USHORT>(1 + strnlen(Characters(configured), kRecordNumberBytes - 1));
}

}  // namespace

bool L3HasTerminalEndpoints(USHORT protocol) {
  return protocol == L3_PROTOCOL_5ESS || protocol == L3_PROTOCOL_DMS100 || protocol == L3_PROTOCOL_NI1 ||
         protocol == L3_PROTOCOL_G3_PBX || protocol == L3_PROTOCOL_5ESS_FAMILY;
}

bool L3Is5essFamily(USHORT protocol) {
  return protocol == L3_PROTOCOL_5ESS || protocol == L3_PROTOCOL_G3_PBX || protocol == L3_PROTOCOL_5ESS_FAMILY;
}

USHORT LineSpidCount(const AdapterRecord* controller) {
  USHORT count = 0;
  for (const EndpointConfig& endpoint : controller->Endpoint) {
    if (endpoint.Spid[0] != '\0') ++count;
  }
  return count;
}

bool L3SpidConfigured(const L3CallRecord* call) { return Line(call) != nullptr && Line(call)->Spid[0] != '\0'; }

// Needs a line record. The state is stored before the notification goes out, and the notification
// goes out even when the state stays the same.
void L3SetSpidState(L3CallRecord* call, USHORT state) {
  Line(call)->SpidState = state;
  MfrNotifySpidState(call->controller);
}

// The protocol decides both the message and the bookkeeping. The 5ESS family sends without
// touching the state or the timer, DMS-100 counts its two tries in the state, and NI-1 stays in
// sent, so that each expiry repeats the SPID without limit. Other protocols send nothing.
void L3SendSpid(L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  if (L3Is5essFamily(protocol)) {
    if (L3SpidConfigured(call)) SendSpidManagement(call);
    return;
  }
  if (protocol == L3_PROTOCOL_DMS100) {
    const USHORT state = Line(call)->SpidState;
    if (state == SPID_STATE_SENT_AGAIN) {
      // Two tries without an answer: DMS-100 gives up.
      L3SetSpidState(call, SPID_STATE_NEEDED);
      L3TimerStop(call, L3_SPID_TIMER);
      return;
    }
    SendSpidInformation(call);
    // The first try leads to sent, the second to sent again, where the next expiry takes the
    // branch above.
    L3SetSpidState(call, state == SPID_STATE_SENT ? SPID_STATE_SENT_AGAIN : SPID_STATE_SENT);
    L3TimerStart(call, L3_SPID_TIMER);
    return;
  }
  if (protocol == L3_PROTOCOL_NI1) {
    SendSpidInformation(call);
    L3SetSpidState(call, SPID_STATE_SENT);
    L3TimerStart(call, L3_SPID_TIMER);
  }
}

void L3SpidTeiAssigned(L3CallRecord* call) {
  if (L3HasTerminalEndpoints(L3Protocol(call))) L3SetSpidState(call, SPID_STATE_NEEDED);
}

void L3SpidLinkUp(L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  // Checked before the state is read, because L3SpidConfigured also covers a call without a line
  // record.
  if (!L3HasTerminalEndpoints(protocol) || !L3SpidConfigured(call)) return;
  const USHORT state = Line(call)->SpidState;
  // In this state a link-up sends nothing: a 5ESS family endpoint has been rejected, and for the
  // others a SPID is already out and the timer looks after it.
  const USHORT busy = L3Is5essFamily(protocol) ? SPID_STATE_FAILED : SPID_STATE_SENT;
  if (state != busy) L3SendSpid(call);
}

void L3SpidTimerExpired(L3CallRecord* call) {
  switch (Line(call)->SpidState) {
    case SPID_STATE_ASKED:
      // The network asked again and then stayed silent until the timer ran out, which counts as
      // acceptance.
      L3SetSpidState(call, SPID_STATE_INITIALISED);
      MfrNotifyAll(call->controller);
      return;
    case SPID_STATE_SENT:
      L3SendSpid(call);
      return;
    case SPID_STATE_SENT_AGAIN:
      if (L3Protocol(call) == L3_PROTOCOL_DMS100) L3SendSpid(call);
      return;
    default:
      return;
  }
}

bool L3CallSetupAllowed(L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  const USHORT state = Line(call)->SpidState;
  // A 5ESS family endpoint that still needs its SPID sends it and lets the call go ahead without
  // waiting for the answer.
  if (L3Is5essFamily(protocol) && state == SPID_STATE_NEEDED && L3SpidConfigured(call)) {
    L3SendSpid(call);
    return true;
  }
  if (state == SPID_STATE_INITIALISED) return true;
  // DMS-100 and NI-1 must wait for initialisation; the rest may call in other states too, even a
  // 5ESS endpoint whose SPID failed.
  return protocol != L3_PROTOCOL_DMS100 && protocol != L3_PROTOCOL_NI1;
}

int L3SpidCheckIncoming(L3Descriptor* descriptor, L3CallRecord* call) {
  const USHORT protocol = L3Protocol(call);
  const EndpointConfig* line = Line(call);
  const USHORT state = line->SpidState;
  if (protocol == L3_PROTOCOL_DMS100 || protocol == L3_PROTOCOL_NI1) return state == SPID_STATE_INITIALISED;
  if (!L3Is5essFamily(protocol)) return 1;
  const IeSlot& endpoint = descriptor->ies[SLOT_CODESET6_ENDPOINT];
  const bool named = Present(endpoint);
  auto sendSpid = [&] {
    L3SendSpid(call);
    descriptor->flags |= L3_FLAG_HANDLED;
  };
  // While the SPID is needed, a received message is itself a reason to send it. A message naming
  // an endpoint is refused without comparing, since USID and TID are only learnt on
  // initialisation.
  if (state == SPID_STATE_NEEDED) {
    if (L3SpidConfigured(call)) sendSpid();
    return named ? 0 : 1;
  }
  if (state == SPID_STATE_FAILED) {
    if (!named) return 1;
    sendSpid();
    return 0;
  }
  if (state != SPID_STATE_INITIALISED) return 0;
  // The G3 PBX protocol takes a message without comparing its endpoint identifier.
  if (protocol == L3_PROTOCOL_G3_PBX || !named) return 1;
  return EndpointIdentifierAccepts(endpoint, line) ? 1 : 0;
}

int L3FindNumber(const UCHAR* number, USHORT length, const EndpointConfig* line) {
  if (number == nullptr || length < 1) return -1;
  // C1 35 35 has bit 8 set and its digits start at index 1; 21 80 35 35 has an octet 3a and they
  // start at index 2.
  const USHORT skip = (number[0] & 0x80) != 0 ? 1 : 2;
  if (length <= skip) return -1;
  const char* digits = reinterpret_cast<const char*>(number + skip);
  const auto digitCount = static_cast<USHORT>(length - skip);
  // LastNumberIndex is inclusive, and kRecordNumbers keeps k inside the array if the index is
  // larger.
  for (USHORT k = 0; k <= line->LastNumberIndex && k < kRecordNumbers; ++k) {
    // A result of 0 is a match and the first one wins: 2025551234 finds a configured 5551234.
    if (NumberTailMatch(Characters(line->Numbers[k]), digits, digitCount) == 0) return k;
  }
  return -1;
}

bool L3MatchMsn(const UCHAR** number, USHORT* length, const L3CallRecord* call, const EndpointConfig* line) {
  const int k = L3FindNumber(*number, *length, line);
  if (k < 0) return false;
  UseNumber(line->Numbers[k], number, length);
  if (line->SignalPrimaryDN == 1 && NumberSet(line->Numbers[0])) {
    // With SignalDN2AsPrimaryDN1 the primary number comes from the controller's first endpoint
    // instead of this one; if it is not set there, the matched number stays.
    const EndpointConfig& primary = line->SignalDN2AsPrimaryDN1 == 1 ? call->controller->Endpoint[0] : *line;
    if (NumberSet(primary.Numbers[0])) UseNumber(primary.Numbers[0], number, length);
  }
  return true;
}

void L3SpidInformationReceived(L3CallRecord* call, const L3Descriptor* descriptor) {
  // Sent before any change below, so it carries the state in which the message arrived.
  if (Present(descriptor->ies[SLOT_SPID])) MfrSendCallNotification(descriptor, Line(call)->SpidState);
  if (Present(descriptor->ies[SLOT_CAUSE])) {
    // A SPID timer that is still running does nothing when it expires in this state.
    L3SetSpidState(call, SPID_STATE_NEEDED);
    return;
  }
  const IeSlot& request = descriptor->ies[SLOT_INFORMATION_REQUEST];
  // Without a cause, anything but a request for the SPID counts as acceptance, including an
  // information request that is empty or asks for something else.
  if (!Present(request) || request.length < 1 || request.contents[0] != kRequestSpid) {
    L3SetSpidState(call, SPID_STATE_INITIALISED);
    MfrNotifyAll(call->controller);
    return;
  }
  if (!L3SpidConfigured(call)) return;
  L3SendSpid(call);
  // L3SendSpid has set sent and started the timer. NI-1 replaces the state with asked, so that the
  // same timer completes the initialisation instead of repeating the SPID.
  L3SetSpidState(call, L3Protocol(call) == L3_PROTOCOL_NI1 ? SPID_STATE_ASKED : SPID_STATE_SENT);
}

void L3MgmtInfoReceived(L3CallRecord* call, const L3Descriptor* descriptor) {
  const IeSlot& management = descriptor->ies[SLOT_MANAGEMENT_INFORMATION];
  if (!Present(management)) return;
  const UCHAR* c = management.contents - 1;  // c[1] .. c[L], as the octets are counted
  EndpointConfig* line = Line(call);
  if (management.length == 8) {
    // The length of 8 makes c[8] readable. Contents of 03 80 93 81 82 02 05 87 give USID 5 and,
    // without bit 8, TID 7.
    line->Usid = c[7];
    line->Tid = c[8] & 0x7F;
    L3SetSpidState(call, SPID_STATE_INITIALISED);
    MfrNotifyAll(call->controller);
    // The same contents call for an answer: 93 has both low bits set and 10 under the mask 70, and
    // 82 without bit 8 is 2.
    if ((c[3] & 3) == 3 && (c[3] & 0x70) == 0x10 && (c[5] & 0x7F) == 2) {
      // The answer repeats the octets the count names, as far as the element holds them.
      const UCHAR held = static_cast<UCHAR>(management.length - 6);
      SendManagement(call, kManagementAnswer, &c[7], c[6] < held ? c[6] : held);
    }
    return;
  }
  if (management.length != 4) return;
  // Contents of 03 80 D1 81 are a rejection. 03 80 81 81 ask for the SPID again, and sending it
  // leaves the state as it was.
  if ((c[3] & 0x70) == 0x50) {
    L3SetSpidState(call, SPID_STATE_FAILED);
  } else if ((c[4] & 0x7F) == 1 && (c[3] & 0x70) == 0 && (c[3] & 3) == 1) {
    SendSpidManagement(call);
  }
}

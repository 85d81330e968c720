// Terminal initialisation of the North American protocols: the SPIDs of the
// line's two terminal endpoints, their states, the endpoint check of
// received messages, and the matching of numbers against an endpoint's
// directory numbers.
#pragma once

#include "ntdef.h"

struct AdapterRecord;
struct EndpointConfig;
struct L3CallRecord;
struct L3Descriptor;

// The SpidState of an endpoint.
enum SpidState : USHORT {
  SPID_STATE_NONE = 0,
  SPID_STATE_NEEDED = 1,      // TEI assigned, SPID rejected, or DMS-100 gave up
  SPID_STATE_SENT = 2,
  SPID_STATE_SENT_AGAIN = 3,  // DMS-100's second try
  SPID_STATE_ASKED = 4,       // NI-1 asked for it again; the SPID timer completes it
  SPID_STATE_FAILED = 5,      // 5ESS family
  SPID_STATE_INITIALISED = 6,
};

// The protocols whose terminals initialise with SPIDs.
bool L3HasTerminalEndpoints(USHORT protocol);
// Of those, the 5ESS family (management messages, endpoint identifiers).
bool L3Is5essFamily(USHORT protocol);

// Endpoints with a SPID of the controller (0, 1 or 2).
USHORT LineSpidCount(const AdapterRecord* controller);
bool L3SpidConfigured(const L3CallRecord* call);
// Every change tells the applications that watch the SPID state.
void L3SetSpidState(L3CallRecord* call, USHORT state);
// Starts or repeats terminal initialisation on the call's link.
void L3SendSpid(L3CallRecord* call);

// DL code 5007 on a protocol with terminal endpoints: initialisation needed.
void L3SpidTeiAssigned(L3CallRecord* call);
// The link is up (primitive 8): initialisation, when a SPID is configured.
void L3SpidLinkUp(L3CallRecord* call);
// The SPID timer ran out.
void L3SpidTimerExpired(L3CallRecord* call);

// Whether an outgoing call may be set up on the call's endpoint now.
bool L3CallSetupAllowed(L3CallRecord* call);
// The endpoint check of a received message: 0 refuses it for this record.
// May send the SPID and mark the message handled.
int L3SpidCheckIncoming(L3Descriptor* descriptor, L3CallRecord* call);

// The first of the line record's configured numbers (up to its last to
// compare) whose characters and the party number's digits (after its octet
// 3, and octet 3a when bit 8 of octet 3 is clear) end alike over the
// shorter of the two; -1 for none, or for a number without digits.
int L3FindNumber(const UCHAR* number, USHORT length, const EndpointConfig* line);

// Matches a party number's digits (after its octet 3, and octet 3a when
// bit 8 of octet 3 is clear) by their tail against the line record's
// configured numbers. On a match *number and *length become the matching
// configured number (its type octet, then the characters), or the primary
// number the line record asks to signal instead.
bool L3MatchMsn(const UCHAR** number, USHORT* length, const L3CallRecord* call, const EndpointConfig* line);

// INFORMATION with the dummy call reference (DMS-100, NI-1).
void L3SpidInformationReceived(L3CallRecord* call, const L3Descriptor* descriptor);
// The management information message of the 5ESS family.
void L3MgmtInfoReceived(L3CallRecord* call, const L3Descriptor* descriptor);

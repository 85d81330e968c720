// A layer-3 instance's call: the context of one of the controller's four
// layer-3 instances, bound to one signalling link. Cleared at creation.
#pragma once

#include "ntdef.h"

struct AdapterRecord;
struct AppRecord;
struct DlMessage;
struct EndpointConfig;
struct PlciRecord;

inline constexpr USHORT L3_CALL_TIMERS = 7;
// The call reference octet's flag: set in what this side sends for a call
// the network offered.
inline constexpr USHORT L3_CALL_REFERENCE_FLAG = 0x80;
// Waiting for the data link; reported as state 1.
inline constexpr USHORT L3_STATE_WAIT_LINK = 0x81;

struct L3CallRecord {
  USHORT instanceId;
  USHORT link;        // instance id of its LAPD link
  USHORT originated;  // 1 from a setup request until the release
  USHORT reserved;
  ULONG callValue;    // controller number OR the PLCI value
  USHORT use;         // 0 free, 1 offered to applications, 2 owned by a PLCI
  USHORT callState;
  USHORT followUp;    // 255 = none
  USHORT callReference;
  USHORT direction;   // 1 outgoing, 0 incoming
  USHORT cause;
  USHORT t308Repeated;
  USHORT linkRetried;
  // Characters of the called number that SETUP could not carry: the
  // number's first octet, then those characters. From the stack pool.
  USHORT overflowLength;
  UCHAR* overflow;
  USHORT timerIds[L3_CALL_TIMERS];
  AdapterRecord* controller;
  EndpointConfig* lineRecord;  // the SPID and numbers of the call's link
  DlMessage* keptSetup;
  USHORT bChannel;  // 0 none, 1, 2
  USHORT bConnectionUp;
  USHORT bChannelEarly;
  AppRecord* application;
  PlciRecord* plci;
};

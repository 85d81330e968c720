// A call's B-channel connection: building its stack of entities from the
// PLCI's B protocols, taking it down, and queueing data requests into it.
#pragma once

#include "ncci.h"
#include "ntdef.h"

struct L3CallRecord;
struct PlciRecord;

// 1 when built; 0 when the call has its stack already, has no B channel
// (but for X.25 on the D channel), or no connection record is free.
USHORT BchStackCreate(PlciRecord* plci, L3CallRecord* call);

// Mode 1: the application itself goes, and sees no DISCONNECT_B3_IND.
inline constexpr USHORT BCH_STACK_DESTROY_APPLICATION = 1;
USHORT BchStackDestroy(PlciRecord* plci, L3CallRecord* call, USHORT mode);

// The DATA_B3_REQ words a send block carries.
struct DataB3Request {
  UCHAR* data;
  USHORT length;
  USHORT messageNumber;
  USHORT dataHandle;
  USHORT flags;
};

// Queues one send block down the connection's stack: the put's answer. An
// exhausted heap answers 0x1108, and so does a connection whose worker
// cannot take the block: a request is never accepted and left unconfirmed.
USHORT EntityDataRequest(NcciCapiRecord* capi, const DataB3Request& request);

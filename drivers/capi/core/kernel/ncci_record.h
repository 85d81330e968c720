// The connection record: one per B-channel connection, three in the driver.
// It is the argument of every entity message; the message kernel owns its
// worker fields, the CAPI layer the rest.
#pragma once

#include "b_protocol_params.h"
#include "nt/ke.h"
#include "ntdef.h"
#include "stack_binding.h"

struct AppRecord;
struct BchChannelRecord;
struct LapbLinkRecord;
struct NcciCapiRecord;
struct PlciRecord;
struct WorkerContext;

struct NcciRecord {
  ULONG inUse;
  ULONG stackBound;  // 1 while the B-channel stack exists
  ULONG teardown;    // the application is being released: no DISCONNECT_B3_IND
  void* softModemContext;
  BchChannelRecord* bchChannel;
  LapbLinkRecord* lapbRecord;
  ULONG ncci;
  USHORT bChannel;  // 0 none, 1, 2
  AppRecord* application;
  NcciCapiRecord* capiRecord;  // null while no B3 connection exists
  PlciRecord* plci;
  BProtocolParams bProtocol;
  USHORT levels[STACK_LEVELS];  // the entity of each level, bottom to top
  StackBindingTable binding;
  // The worker that delivers the connection's entity messages.
  WorkerContext* worker;
  ULONG threadStarted;
  void* samplePool;
  // The record whose pending reads the worker completes: the application,
  // or the connection's own pool.
  AppRecord* bufferOwner;
  KMUTEX mutex;  // held around every entity call of the connection
};

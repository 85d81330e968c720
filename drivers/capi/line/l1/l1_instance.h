// Layer 1 of one adapter's D-channel stack: the ISAC-S, its users (the LAPD
// links), their receive addresses, the activation state and its timers, and
// the D-channel receive assembly and transmit queue. Taken zeroed from the
// stack pool when the instance is created.
#pragma once

#include "ntdef.h"

struct AdapterRecord;
struct DFrameTx;

inline constexpr ULONG L1_USERS = 10;
inline constexpr ULONG L1_ADDRESSES = 10;

// A receive address; all zero is a free entry, 0xFFFF matches any SAPI or TEI.
struct LinkAddress {
  USHORT user;
  USHORT sapi;
  USHORT tei;
};

struct L1Instance {
  USHORT instanceId;  // class << 8 | registry slot
  USHORT users[L1_USERS];  // 0 = free slot
  ULONG_PTR userContexts[L1_USERS];  // beside each user, its context
  LinkAddress addresses[L1_ADDRESSES];
  USHORT traceUser;  // 0 = none
  AdapterRecord* adapter;
  USHORT state;  // 0-7; L1_STATE_ACTIVATED sends frames
  USHORT timer1;  // 0 = not running
  USHORT timer2;
  USHORT followUp;  // 0x83 = none
  // Receive assembly.
  USHORT rxStatus;
  USHORT rxLength;
  UCHAR* rxBuffer;
  // Transmit queue.
  DFrameTx* queueHead;
  USHORT txBusy;  // 1 while a chunk is being written
  USHORT headerSent;
  USHORT dataSent;
  DFrameTx* current;
};

// The link record of a LAPB/X.75 or V.120 connection: its configuration,
// the states of its link and flow-control machines, its sequence variables,
// timers and block lists.
#pragma once

#include "ntdef.h"
#include "entity_message.h"

struct NcciRecord;

inline constexpr USHORT B2_X75 = 0;
inline constexpr USHORT B2_V120 = 9;

inline constexpr USHORT LAPB_N2 = 7;
inline constexpr USHORT LAPB_XID_RETRIES = 2;

// Link states.
inline constexpr USHORT LAPB_DISCONNECTED = 0;
inline constexpr USHORT LAPB_INCOMING_SETUP = 1;
inline constexpr USHORT LAPB_OUTGOING_SETUP = 2;
inline constexpr USHORT LAPB_INFORMATION_TRANSFER = 3;
inline constexpr USHORT LAPB_FRMR_RECEIVED = 6;
inline constexpr USHORT LAPB_DISCONNECTING = 7;
inline constexpr USHORT LAPB_AWAITING_LOWER = 8;
inline constexpr USHORT LAPB_AWAITING_LOWER_XID = 9;
inline constexpr USHORT LAPB_XID_SENT = 10;
inline constexpr USHORT LAPB_XID_INDICATED = 11;
inline constexpr USHORT LAPB_XID_ANSWERED = 12;

struct LapbLinkRecord {
  NcciRecord* connection;
  USHORT active;
  USHORT lowerEntity;
  USHORT upperEntity;
  UCHAR addressA;
  UCHAR addressB;
  UCHAR v120Octet2;
  UCHAR v120Octet1;
  USHORT modulus;
  USHORT windowK;
  USHORT t1Timer;
  USHORT retryCounter;
  USHORT busyCounter;
  USHORT xidRetryCounter;
  USHORT xidTimer;
  SendBlock* xidBlock;
  USHORT linkState;
  USHORT originator;
  USHORT subStates;
  USHORT vs;
  USHORT vr;
  USHORT va;
  USHORT ownBusy;
  SHORT receiveLimit;
  SHORT receivePending;
  USHORT lastP;
  SendBlock* iFrameQueue;
  SendBlock* controlList;
  SendBlock* lastSent;
  USHORT outstanding;
  // B2 protocol of the connection: 0 X.75, 9 V.120.
  USHORT b2Protocol;
  // I frames acknowledged by the peer while the layer below still held
  // them; each is confirmed upward when the layer below gives it back.
  SendBlock* acknowledgedList;
  // 1 while the link sets itself up again after a FRMR: the reset was
  // indicated upward, so its end is not a new establishment there.
  USHORT reestablishing;
};

inline bool LapbIsV120(const LapbLinkRecord& link) { return link.b2Protocol == B2_V120; }

// The record as a new stack with entity 10 has it: cleared, then the B2
// configuration and the application's receive limit.
void LapbLinkConfigure(LapbLinkRecord& link, USHORT b2Protocol, UCHAR addressA, UCHAR addressB, USHORT modulus,
                       USHORT windowK, SHORT receiveLimit);

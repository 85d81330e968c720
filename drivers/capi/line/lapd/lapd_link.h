// One LAPD data link: its addresses, the states of its three machines, its
// sequence variables, timers and queues. Taken cleared from the stack pool
// when the instance is created.
#pragma once

#include "dl_message.h"
#include "l1_instance.h"
#include "ntdef.h"

struct AdapterRecord;
struct NcciRecord;

inline constexpr ULONG LAPD_USERS = 4;
inline constexpr ULONG LAPD_TIMERS = 4;

// Link flags.
inline constexpr USHORT LINK_KEEP_ESTABLISHED = 0x1;
inline constexpr USHORT LINK_PACKET = 0x2;
inline constexpr USHORT LINK_NETWORK_SIDE = 0x4;  // this value exactly
inline constexpr USHORT LINK_WINDOW_7 = 0x8;

// What CreateDChannelStack hands a new link; the link frees it after reading.
struct L2LinkSetup {
  USHORT lowerInstance;
  USHORT unused1[2];
  USHORT automaticTei;  // 1 = the network assigns the TEI
  USHORT configuredTei;
  USHORT unused5[3];
  USHORT linkFlags;
};

struct LapdLink {
  USHORT instanceId;
  USHORT linkIndex;  // added to the identity-request reference
  USHORT lowerInstance;
  USHORT userIds[LAPD_USERS];  // 0 = free slot
  ULONG_PTR userContexts[LAPD_USERS];
  USHORT linkState;
  USHORT pf;           // P/F of the last received frame
  USHORT receivedNs;
  USHORT receivedNr;
  USHORT receivedIsCommand;
  USHORT mdlState;
  USHORT teiState;
  USHORT teiFollowUp;
  USHORT teiRetries;
  USHORT ri;
  USHORT sapi;
  USHORT tei;
  USHORT rc;
  USHORT vs;
  USHORT va;
  USHORT vr;
  USHORT timerIds[LAPD_TIMERS];  // by timer number - 1; 0 = not running
  DlMessage* unitDataQueue;
  DlMessage* iQueue;
  DlMessage* currentIFrame;
  USHORT ownReceiverBusy;
  USHORT peerReceiverBusy;
  USHORT pendingEvent;  // kept until layer 1 is active
  ULONG_PTR pendingData;
  USHORT modulus;
  USHORT windowK;
  USHORT teiMode;  // 1 automatic, 0 fixed
  USHORT fixedTei;
  USHORT linkFlags;
  USHORT acknowledgePending;
  USHORT rejectException;
  USHORT layer3Initiated;
  AdapterRecord* controller;
  LinkAddress registeredAddress;  // user 0 while none is registered
  NcciRecord* packetUser;
};

inline bool LinkHasTei(const LapdLink& link) { return link.tei != 127; }

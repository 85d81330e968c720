// PLCIs: the driver's pool of eight PLCI numbers, and each application's
// record of a call it holds. Layer 3 reaches these for the calls it runs;
// everything here runs under the CAPI-layer lock.
#pragma once

#include "b_protocol_params.h"
#include "ntdef.h"

struct AppRecord;
struct L3CallRecord;
struct NcciRecord;

inline constexpr ULONG PLCI_SLOTS = 8;
// In a PLCI: the call came from the network.
inline constexpr ULONG PLCI_FROM_NETWORK = 0x8000;
inline constexpr ULONG PLCI_NUMBER_MASK = 0x7F00;

// PlciRecord states.
enum PlciState : USHORT {
  PLCI_CREATED = 0,
  PLCI_OUTGOING = 1,     // SETUP sent
  PLCI_OFFERED = 2,      // CONNECT_IND sent
  PLCI_ALERTED = 3,
  PLCI_ACCEPTED = 4,     // CONNECT sent
  PLCI_ACTIVE = 5,
  PLCI_DISCONNECTING = 6,
  PLCI_RELEASED = 7,     // DISCONNECT_IND sent, DISCONNECT_RESP awaited
  PLCI_TAKEN_ELSEWHERE = 8,  // another application took the call
  PLCI_TO_DELETE = 9,
};

inline constexpr USHORT PLCI_CALLED_NUMBER_BYTES = 23;

struct PlciRecord {
  PlciRecord* next;
  AppRecord* application;
  void* heap;
  L3CallRecord* call;  // null once unbound
  ULONG plci;
  USHORT state;
  // The called number of an outgoing call on an INS64 line, zero-terminated.
  char calledNumber[PLCI_CALLED_NUMBER_BYTES];
  BProtocolParams bProtocol;
  NcciRecord* connection;  // null until a B-channel stack is bound
};

// Empties the pool.
void PlciPoolReset();
// The number of the first free slot ((slot + 1) << 8), 0 when all are taken.
ULONG PlciAlloc();
// The same, marked as a call from the network.
ULONG PlciAllocNetwork();
// An unknown PLCI is ignored by both.
void PlciAddRef(ULONG plci);
void PlciRelease(ULONG plci);
// Slots in use, for the tests and the self test's refusal.
ULONG PlciSlotsInUse();

// A cleared record with the call's PLCI, at the head of the application's
// list; null when its heap has no room.
PlciRecord* PlciCreateIncoming(AppRecord* application, L3CallRecord* call);
PlciRecord* PlciFind(AppRecord* application, ULONG plci);
// Releases its call (event 0x86, or at once when the call is in U0) and
// frees the record.
void PlciDestroy(AppRecord* application, PlciRecord* record);
// Deletes the record, or marks it while the stack thread delivers to its
// application.
void PlciFree(AppRecord* application, PlciRecord* record);
// Every other application's record of the PLCI gets state 8 and
// DISCONNECT_IND with `reason`.
void DisconnectOtherOffers(L3CallRecord* call, ULONG plci, USHORT reason);

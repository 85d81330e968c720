// The B3 side of the CAPI layer: the pool of three connection records with
// their NCCIs, and the CAPI record of a connection with its B3 state.
#pragma once

#include "entity_message.h"
#include "ncci_record.h"
#include "ntdef.h"

struct AppRecord;
struct PlciRecord;

inline constexpr ULONG NCCI_RECORDS = 3;
// Unconfirmed DATA_B3_REQs a connection takes.
inline constexpr USHORT NCCI_DATA_WINDOW = 7;

enum NcciState : USHORT {
  NCCI_NOT_SET = 0,
  NCCI_CONNECT_REQ_PENDING = 1,  // CONNECT_B3_REQ passed down, confirmation from the layer
  NCCI_CONNECT_CONF_SENT = 2,
  NCCI_CONNECT_IND_SENT = 3,
  NCCI_CONNECT_RESP_ACCEPTED = 4,
  NCCI_ACTIVE = 5,
  NCCI_RESETTING = 6,
  NCCI_RELEASE_PASSED_DOWN = 7,
  NCCI_RELEASE_WAITS_FOR_DATA = 8,
  NCCI_DISCONNECT_IND_SENT = 9,
};

// The CAPI view of one connection, from the application's heap.
struct NcciCapiRecord {
  SendBlock* pending;  // DATA_B3_REQs not yet confirmed, through sendLink
  USHORT applId;
  AppRecord* application;
  void* heap;
  ULONG ncci;
  NcciRecord* connection;
  USHORT b3Protocol;
  USHORT transparentB1;
  USHORT state;
  USHORT outstanding;
  USHORT savedMessageNumber;
  USHORT dataHandleCounter;
};

// Empties the pool; at system start.
void NcciPoolInit();

// The first free record, cleared, with NCCI slot << 16 | PLCI; null when
// all three are in use.
NcciRecord* NcciAlloc(ULONG plci, ULONG stackBound);
// Stops the connection's worker first: a worker that does not end keeps
// the record, which it may still use. Null is ignored.
void NcciFree(NcciRecord* record);
NcciRecord* NcciFindByNcci(ULONG ncci);
NcciRecord* NcciFindById(USHORT bChannel);
void NcciFreeAllOfPlci(ULONG plci);
// Records in use with that B2 protocol, on the controller (NCCI low 7 bits)
// or on any when 0.
ULONG NcciCount(ULONG controller, USHORT b2);
ULONG NcciInUse();

// The CAPI record of the connection with that NCCI, when it belongs to the
// application.
NcciCapiRecord* NcciFind(AppRecord* application, ULONG ncci);
// 0, or 0x2004 when the record has one already or the heap has no room.
USHORT NcciBuildConfig(NcciRecord* record, NcciCapiRecord** out);
// Frees the CAPI record and unhangs it from its connection.
void NcciFreeConfig(NcciCapiRecord* capi);

// The entity a connection's B3 primitives go to: the top of its stack.
USHORT NcciTopEntity(const NcciRecord* record);

// The connection's mutex for the scope: the put handlers hold it while they
// change a CAPI record that the NCCI entity changes too. Lock order:
// CAPI-layer lock, then this, then the stack mutex.
class ConnectionLockScope {
 public:
  explicit ConnectionLockScope(NcciRecord* record) : record_(record) {
    KeWaitForSingleObject(&record_->mutex, Executive, KernelMode, FALSE, nullptr);
  }
  ~ConnectionLockScope() { KeReleaseMutex(&record_->mutex, FALSE); }
  ConnectionLockScope(const ConnectionLockScope&) = delete;
  ConnectionLockScope& operator=(const ConnectionLockScope&) = delete;

 private:
  NcciRecord* record_;
};

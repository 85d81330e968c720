/*
 * Hands out connection records from a fixed pool and hangs a CAPI record from the application's
 * heap on a connection once B3 starts. NcciAlloc takes a slot and derives the NCCI from it.
 * NcciBuildConfig needs the record's application set by then and links the two records to each
 * other. NcciFree takes them apart in a fixed order: worker, CAPI record, slot. The lookups scan
 * the pool and pass over slots not in use.
 */
#include "ncci.h"

#include <cstring>

#include "app_table.h"
#include "capi/capi_info.h"
#include "entity_worker.h"
#include "heap.h"
#include "plci.h"
#include "sync_wrappers.h"
#include "trace_error.h"

namespace {

NcciRecord records[NCCI_RECORDS];
ULONG recordsInUse;

// The upper word is the slot counted from one: 0x00020101 gives 2, the second record.
constexpr ULONG SlotOf(ULONG ncci) { return ncci >> 16; }

bool UsesTransparentB1(USHORT b1) { return b1 == 1 || b1 == 6 || b1 == 0x8001; }

}  // namespace

void NcciPoolInit() {
  for (NcciRecord& record : records) record.inUse = 0;
  recordsInUse = 0;
}

NcciRecord* NcciAlloc(ULONG plci, ULONG stackBound) {
  for (ULONG slot = 0; slot < NCCI_RECORDS; ++slot) {
    NcciRecord& record = records[slot];
    if (record.inUse != 0) continue;
    // This wipes the mutex of an earlier use as well, so it has to be initialised again
    // afterwards.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.inUse = 1;
    record.stackBound = stackBound;
    record.ncci = ((slot + 1) << 16) | plci;
    KeInitializeMutex(&record.mutex, 0);
    ++recordsInUse;
    return &record;
  }
  return nullptr;
}

void NcciFree(NcciRecord* record) {
  if (record == nullptr || record->inUse == 0) return;
  if (!EntityStopWorker(record)) {
    TraceError("NcciFree: the connection's worker still runs; the connection record is kept");
    return;
  }
  // The slot is still in use here, because NcciFreeConfig writes to this record through the CAPI
  // record's back pointer.
  if (record->capiRecord != nullptr) NcciFreeConfig(record->capiRecord);
  record->inUse = 0;
  --recordsInUse;
}

// The PLCI half takes no part in the match: 0x00020101 and 0x00020000 find the same record.
NcciRecord* NcciFindByNcci(ULONG ncci) {
  for (NcciRecord& record : records) {
    if (record.inUse != 0 && SlotOf(record.ncci) == SlotOf(ncci)) return &record;
  }
  return nullptr;
}

NcciRecord* NcciFindById(USHORT bChannel) {
  for (NcciRecord& record : records) {
    if (record.inUse != 0 && record.bChannel == bChannel) return &record;
  }
  return nullptr;
}

void NcciFreeAllOfPlci(ULONG plci) {
  for (NcciRecord& record : records) {
    if (record.inUse != 0 && (record.ncci & 0xFFFF) == plci) {
      // The PLCI lets go first, so that it does not keep a pointer to a record back in the pool.
      if (record.plci != nullptr) record.plci->connection = nullptr;
      NcciFree(&record);
    }
  }
}

ULONG NcciCount(ULONG controller, USHORT b2) {
  ULONG count = 0;
  for (const NcciRecord& record : records) {
    if (record.inUse == 0 || record.bProtocol.b2 != b2) continue;
    if (controller == 0 || (record.ncci & 0x7F) == controller) ++count;
  }
  return count;
}

ULONG NcciInUse() { return recordsInUse; }

NcciCapiRecord* NcciFind(AppRecord* application, ULONG ncci) {
  NcciRecord* record = NcciFindByNcci(ncci);
  if (record == nullptr || record->capiRecord == nullptr || record->capiRecord->application != application) {
    return nullptr;
  }
  return record->capiRecord;
}

// On failure `out` is left untouched. On success the state is NCCI_NOT_SET from the clearing, and
// the caller sets the real one.
USHORT NcciBuildConfig(NcciRecord* record, NcciCapiRecord** out) {
  AppRecord* application = record->application;
  if (record->capiRecord != nullptr || application == nullptr) return CAPI_OUT_OF_NCCI;
  auto* capi = static_cast<NcciCapiRecord*>(SyncHeapAlloc(application->heapBase, sizeof(NcciCapiRecord)));
  if (capi == nullptr) return CAPI_OUT_OF_NCCI;
  std::memset(static_cast<void*>(capi), 0, sizeof *capi);
  capi->applId = application->applId;
  capi->application = application;
  capi->heap = application->heapBase;
  capi->ncci = record->ncci;
  capi->connection = record;
  capi->b3Protocol = record->bProtocol.b3;
  capi->transparentB1 = UsesTransparentB1(record->bProtocol.b1) ? 1 : 0;
  record->capiRecord = capi;
  *out = capi;
  return CAPI_NOERROR;
}

void NcciFreeConfig(NcciCapiRecord* capi) {
  if (capi->connection != nullptr) capi->connection->capiRecord = nullptr;
  SyncHeapFree(capi);
}

USHORT NcciTopEntity(const NcciRecord* record) { return record->binding.entries[STACK_BINDING_TOP]; }

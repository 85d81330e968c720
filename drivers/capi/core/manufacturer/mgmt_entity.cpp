/*
 * Passes each of layer 1's trace records on as a trace indication and then frees it, so the poster
 * must give up both the record and its data.
 */
#include "mgmt_entity.h"

#include <span>

#include "forward_seams.h"
#include "l1_entity.h"
#include "l1_trace.h"
#include "mfr_trace.h"
#include "sync_wrappers.h"

ULONG_PTR MgmtEntity(ULONG_PTR, USHORT primitive, USHORT, ULONG_PTR data) {
  if (primitive != L1_TRACE_IND) return 0;
  auto* record = reinterpret_cast<L1TraceRecord*>(data);
  if (record == nullptr) return 0;
  MfrSendTraceInd(static_cast<USHORT>(record->kind), static_cast<USHORT>(record->flags),
                  std::span<const UCHAR>(record->data, record->length));
  // The data goes first, as its pointer is read from the record.
  SyncPoolFree(record->data);
  SyncPoolFree(record);
  return 0;
}

void InstallManufacturer() { forwardSeams.mgmtEntity = MgmtEntity; }

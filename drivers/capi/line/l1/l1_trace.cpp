/*
 * Copies activation texts and D-channel frames into pool records and posts them to the instance's
 * trace user. Both entry points return at once when traceUser is 0; otherwise they get a record
 * from NewRecord, fill its block and end in Post. The record and its block belong to the receiver
 * once the ring has taken them.
 */
#include "l1_trace.h"

#include <cstring>
#include <string_view>

#include "adapter_record.h"
#include "l1_entity.h"
#include "stack_pool.h"
#include "stack_ring.h"

namespace {

constexpr std::string_view TEXT_ACTIVATED = "layer 1 activated";
constexpr std::string_view TEXT_DEACTIVATED = "layer 1 deactivated";

// The record with a data block of `length` bytes, or null when the pool has
// not both.
L1TraceRecord* NewRecord(ULONG kind, ULONG flags, ULONG length) {
  auto* record = static_cast<L1TraceRecord*>(PoolAlloc(sizeof(L1TraceRecord)));
  if (record == nullptr) return nullptr;
  record->data = static_cast<UCHAR*>(PoolAlloc(length));
  if (record->data == nullptr) {
    // Without its data block the record is of no use, so a failed call leaves nothing allocated.
    PoolFree(record);
    return nullptr;
  }
  record->kind = kind;
  record->flags = flags;
  record->length = length;
  return record;
}

// A record the ring refuses would be lost with its block: it goes back.
void Post(L1Instance* layer1, L1TraceRecord* record) {
  if (!StackPost(layer1->traceUser, L1_TRACE_IND, layer1->adapter->ControllerNumber,
                 reinterpret_cast<ULONG_PTR>(record))) {
    PoolFree(record->data);
    PoolFree(record);
  }
}

}  // namespace

void L1TraceActivation(L1Instance* layer1, bool activated) {
  if (layer1->traceUser == 0) return;
  const std::string_view text = activated ? TEXT_ACTIVATED : TEXT_DEACTIVATED;
  // One byte more than the text, for the NUL: "layer 1 activated" has 17 characters, so the length
  // is 18.
  L1TraceRecord* record = NewRecord(L1_TRACE_TEXT, activated ? 1 : 0, static_cast<ULONG>(text.size() + 1));
  if (record == nullptr) return;
  std::memcpy(record->data, text.data(), text.size());
  record->data[text.size()] = 0;
  Post(layer1, record);
}

void L1TraceFrame(L1Instance* layer1, ULONG flags, std::span<const UCHAR> first, std::span<const UCHAR> second) {
  if (layer1->traceUser == 0) return;
  L1TraceRecord* record = NewRecord(L1_TRACE_FRAME, flags, static_cast<ULONG>(first.size() + second.size()));
  if (record == nullptr) return;
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!first.empty()) std::memcpy(record->data, first.data(), first.size());
  if (!second.empty()) std::memcpy(record->data + first.size(), second.data(), second.size());
  Post(layer1, record);
}

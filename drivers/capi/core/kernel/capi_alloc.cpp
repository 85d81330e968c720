/*
 * Puts a header in front of each pool block whose pointer names the caller's memory, and frees a
 * block only when that pointer matches.
 */
#include "capi_alloc.h"

#include "memory_routines.h"

namespace {

CapiAllocHeader* HeaderOf(PVOID memory) { return static_cast<CapiAllocHeader*>(memory) - 1; }

}  // namespace

PVOID CapiAlloc(ULONG size) {
  auto* header = static_cast<CapiAllocHeader*>(
      ExAllocatePoolWithTag(NonPagedPool, SIZE_T{size} + sizeof(CapiAllocHeader), CAPI_POOL_TAG));
  if (header == nullptr) {
    return nullptr;
  }
  header->requestedSize = size;
  header->memory = header + 1;
  return header->memory;
}

ULONG CapiFree(PVOID memory) {
  // Both addresses are checked before the header is read, because reading an unmapped one would
  // fault.
  if (memory == nullptr || !IsValidAddress(memory) || !IsValidAddress(HeaderOf(memory)) ||
      HeaderOf(memory)->memory != memory) {
    return 0;
  }
  ExFreePoolWithTag(HeaderOf(memory), CAPI_POOL_TAG);
  return 1;
}

PVOID CapiReplaceWithoutCopy(PVOID old, ULONG size) {
  PVOID fresh = CapiAlloc(size);
  if (fresh == nullptr) {
    return old;
  }
  CapiFree(old);
  return fresh;
}

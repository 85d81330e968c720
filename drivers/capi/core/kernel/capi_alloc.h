// The thin guarded allocation for large or long-lived blocks: non-paged pool
// under the driver's tag, with a header that lets a free refuse memory the
// driver did not hand out.
#pragma once

#include "nt/ex.h"
#include "ntdef.h"

inline constexpr ULONG CAPI_POOL_TAG = MakePoolTag("Capi");

// In front of the caller's memory. The second word points back at that
// memory, which is how a free recognises its own blocks.
struct CapiAllocHeader {
  ULONG requestedSize;
  PVOID memory;
};

// Null when the pool has no room.
PVOID CapiAlloc(ULONG size);

// 1 when the block was freed; 0, freeing nothing, for memory CapiAlloc did
// not hand out.
ULONG CapiFree(PVOID memory);

// Takes a new block of `size` bytes and, once it has it, frees `old` WITHOUT
// copying anything across: the soft-modem kit's memory hook expects exactly
// that. When no new block can be had, `old` comes back and stays the
// caller's.
PVOID CapiReplaceWithoutCopy(PVOID old, ULONG size);

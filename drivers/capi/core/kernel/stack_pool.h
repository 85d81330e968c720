// The static stack pool of the D-channel layers: instance contexts, link
// set-up records, received D-channel frames and the layers' small messages.
// No lock of its own: threads come through the synchronised wrappers.
#pragma once

#include "ntdef.h"

inline constexpr ULONG POOL_TAG_FREE = 0x45AD;
inline constexpr ULONG POOL_TAG_ALLOCATED = 0x98ED;
inline constexpr ULONG POOL_TAG_END = 0xEE11;

inline constexpr ULONG STACK_POOL_SIZE = 5984;

void PoolInit();

// Null when no free block holds `size` bytes.
void* PoolAlloc(ULONG size);

// Ignores null and anything the pool did not hand out; a second free of the
// same memory does nothing.
void PoolFree(void* memory);

// The first sub-block of the pool, for a walk over the chain.
void* StackPoolArea();

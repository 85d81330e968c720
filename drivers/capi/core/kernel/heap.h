// Boundary-tag heaps carved out of fixed blocks: the general heap, one per
// registered application and one per protocol context that needs its own.
// No lock of their own: threads come through the synchronised wrappers.
#pragma once

#include "ntdef.h"

// The heap header at the start of the block; the sub-block chain follows.
struct HeapHeader {
  USHORT heapNumber;
  ULONG netSize;  // block size less this header
  ULONG reserved[2];
};

inline constexpr ULONG HEAP_TAG_FREE = 0x1A56;
inline constexpr ULONG HEAP_TAG_ALLOCATED = 0x1234;
inline constexpr ULONG HEAP_TAG_END = 0xABAB;

// Heap numbers 1..34 are the applications' (their table position).
inline constexpr USHORT HEAP_NUMBER_X25 = 35;
inline constexpr USHORT HEAP_NUMBER_SAMPLE_POOL = 36;
inline constexpr USHORT HEAP_NUMBER_SOFT_MODEM = 37;
inline constexpr USHORT HEAP_NUMBER_GENERAL = 40;
inline constexpr USHORT HEAP_NUMBER_BCH_POOL = 41;
inline constexpr USHORT HEAP_NUMBER_MANUFACTURER = 42;

inline constexpr USHORT GENERAL_HEAP_SIZE = 3854;

// `block` must be aligned for a pointer.
void HeapInit(void* block, USHORT size, USHORT heapNumber);

// Null for a null heap, a size of 0 or no free block large enough.
void* HeapAlloc(void* heap, USHORT size);

// Ignores null and anything not allocated from a heap; a second free of the
// same memory does nothing.
void HeapFree(void* memory);

// The general heap: SendBlocks of DATA_B3 requests and LAPB frame records.
void GeneralHeapInit();
void* GeneralHeap();

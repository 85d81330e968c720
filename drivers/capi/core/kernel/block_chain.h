// The boundary-tag chain behind the heaps and the stack pool: first fit,
// split only when more than 32 bytes would be left, coalesce on free. The
// heap and the pool differ only in their tags and the owner word.
#pragma once

#include "ntdef.h"

// Every sub-block starts with this header; the caller's memory follows it.
// The owner word carries an address, so it is pointer-sized, and every
// length is a multiple of the alignment, so the memory handed out can hold
// any record of the driver.
struct SubBlockHeader {
  ULONG tag;
  ULONG length;          // to the next header, this header included
  ULONG previousLength;  // back to the previous header; 0 for the first
  ULONG_PTR owner;       // the heap's address while allocated (heaps only)
};

inline constexpr ULONG BLOCK_ALIGNMENT = alignof(SubBlockHeader);
inline constexpr ULONG SUB_BLOCK_HEADER_SIZE = sizeof(SubBlockHeader);
inline constexpr ULONG BLOCK_SPLIT_SLACK = 32;

struct BlockChainTags {
  ULONG free;
  ULONG allocated;
  ULONG end;
};

// Formats `size` bytes at `first` (aligned) as one free block and the end
// marker, which takes the last whole header of the area.
void BlockChainFormat(UCHAR* first, ULONG size, const BlockChainTags& tags);

// First fit over the chain of `size` bytes at `first`; null when no free
// block holds `count` bytes.
void* BlockChainAlloc(UCHAR* first, ULONG size, const BlockChainTags& tags, ULONG count, ULONG_PTR owner);

// Acts only on memory whose header carries the allocated tag.
void BlockChainFree(void* memory, const BlockChainTags& tags);

// The header in front of memory a chain handed out.
SubBlockHeader* SubBlockOf(void* memory);

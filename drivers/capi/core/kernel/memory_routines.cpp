/*
 * Copies, clears and compares bytes with 16-bit counts, except for one copy with a 32-bit count,
 * and asks the memory manager whether an address is valid.
 */
#include "memory_routines.h"

#include <cstring>

#include "nt/mm.h"

void MemCopy(void* destination, const void* source, USHORT count) { std::memcpy(destination, source, count); }

ULONG MemCopy32(void* destination, const void* source, ULONG count) {
  std::memcpy(destination, source, count);
  return 1;
}

void MemZero(void* destination, USHORT count) { std::memset(destination, 0, count); }

SHORT MemCompare(const void* a, const void* b, USHORT count) {
  // An empty compare counts as different.
  if (count == 0) {
    return 1;
  }
  const auto* left = static_cast<const UCHAR*>(a);
  const auto* right = static_cast<const UCHAR*>(b);
  for (USHORT i = 0; i < count; ++i) {
    if (left[i] != right[i]) {
      // The bytes are unsigned, so the result runs from -255 to 255; 0x01 against 0xFF gives -254.
      return static_cast<SHORT>(left[i] - right[i]);
    }
  }
  return 0;
}

SHORT MemCompareLength(const void* a, USHORT lengthA, const void* b, USHORT lengthB) {
  if (lengthA != lengthB || lengthA == 0) {
    return 1;
  }
  return MemCompare(a, b, lengthA);
}

BOOLEAN IsValidAddress(const void* address) { return MmIsAddressValid(const_cast<void*>(address)); }

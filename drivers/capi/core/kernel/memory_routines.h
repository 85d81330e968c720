// The driver's own memory routines. Counts are 16-bit except in MemCopy32.
#pragma once

#include "ntdef.h"

void MemCopy(void* destination, const void* source, USHORT count);

// Result 1, for callers that chain it into a success test.
ULONG MemCopy32(void* destination, const void* source, ULONG count);

void MemZero(void* destination, USHORT count);

// a minus b at the first unequal byte, 0 when all bytes are equal. Nothing to
// compare counts as unequal: a count of 0 gives 1.
SHORT MemCompare(const void* a, const void* b, USHORT count);

// 1 when the lengths differ or are 0, else as MemCompare.
SHORT MemCompareLength(const void* a, USHORT lengthA, const void* b, USHORT lengthB);

// The system's test whether the address is valid (resident).
BOOLEAN IsValidAddress(const void* address);

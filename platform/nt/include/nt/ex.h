// Executive: pool allocation, raised statuses and the random source.
#pragma once

#include "ntdef.h"

// A pool tag is the four bytes that a pool dump shows, in memory order.
// Written as a multi-character literal ('Capi') the bytes come out reversed
// on this little-endian machine (and the compiler warns), so tags are made
// from their text: MakePoolTag("Capi") shows "Capi" in memory.
constexpr ULONG MakePoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

// Pool memory lies below 4 GiB and is aligned to 16. Any pool call above
// DISPATCH_LEVEL, and paged pool at DISPATCH_LEVEL, stop the machine.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
// Untagged blocks carry the tag "None".
PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
void ExFreePool(PVOID P);
void ExFreePoolWithTag(PVOID P, ULONG Tag);

// The platform raises a status as an exception (probes of caller memory);
// code that guarded with __try/__except catches this type instead.
struct __attribute__((visibility("default"))) NtStatusException {
  NTSTATUS Status;
};

[[noreturn]] void ExRaiseStatus(NTSTATUS Status);

// Fills the buffer with octets of the operating system's random source, fit
// for seeding key generators. A test may make it deterministic
// (ntctl/random_source.h).
void ExGenRandom(PVOID Buffer, ULONG Length);

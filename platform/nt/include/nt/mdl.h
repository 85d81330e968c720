// Memory descriptor lists: a caller's buffer described for direct I/O, and
// the probes of caller memory.
#pragma once

#include "ntdef.h"
#include "nt/ps.h"

struct IRP;

#ifndef PAGE_SIZE
#define PAGE_SIZE 0x1000
#endif

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_WRITE_OPERATION 0x0080

// The user address of a buffer is StartVa + ByteOffset; its system address
// (MappedSystemVa once mapped) is a second mapping of the same pages.
struct MDL {
  MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PEPROCESS Process;
  PVOID MappedSystemVa;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
};
using PMDL = MDL*;

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };

enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

// Attached to Irp->MdlAddress (or chained behind it when SecondaryBuffer)
// when Irp is given.
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, IRP* Irp);
void IoFreeMdl(PMDL Mdl);

// Raises NtStatusException(STATUS_ACCESS_VIOLATION) for a UserMode range
// outside the current process's user arena or a range that is not valid.
void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
void MmUnlockPages(PMDL MemoryDescriptorList);
void MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
// NULL when the system mapping cannot be made.
PVOID MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode);
void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
PVOID MmGetSystemAddressForMdl(PMDL Mdl);
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, MM_PAGE_PRIORITY Priority);

inline PVOID MmGetMdlVirtualAddress(const MDL* Mdl) {
  return static_cast<PUCHAR>(Mdl->StartVa) + Mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(const MDL* Mdl) { return Mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(const MDL* Mdl) { return Mdl->ByteOffset; }

// The range must lie in the current process's user arena; a length of 0
// checks nothing. Failures raise STATUS_ACCESS_VIOLATION or
// STATUS_DATATYPE_MISALIGNMENT as NtStatusException.
void ProbeForRead(const void* Address, SIZE_T Length, ULONG Alignment);
void ProbeForWrite(PVOID Address, SIZE_T Length, ULONG Alignment);

// MDLs over caller buffers, their system mappings, and the probes of caller
// memory. A user buffer's system address is a second mapping of its pages,
// so the two addresses differ while writes show through both.
#include <cinttypes>

#include "io_manager.h"
#include "nt/ex.h"
#include "nt/mm.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"

namespace {

// Rounds down to a page boundary: with 4 KB pages, 0x12345 gives 0x12000.
PVOID PageStart(PVOID va) { return reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(va) & ~ULONG_PTR{PAGE_SIZE - 1}); }

// False for a thread without a process and for a process without a user heap, so a user-mode check
// fails there.
bool InCurrentUserArena(const void* p, SIZE_T length) {
  PEPROCESS process = PsGetCurrentProcess();
  return process != nullptr && process->UserArena != nullptr && process->UserArena->Contains(p, length);
}

// Every page of the range passes MmIsAddressValid.
bool RangeValid(const void* p, SIZE_T length) {
  // For p = 0x1FF0 and length 0x20 with 4 KB pages, the loop visits 0x1000 and 0x2000. The first
  // page is probed at p itself, as its start lies before the range. Callers pass a nonzero length;
  // with zero, last would fall before p.
  auto first = reinterpret_cast<ULONG_PTR>(p) & ~ULONG_PTR{PAGE_SIZE - 1};
  auto last = reinterpret_cast<ULONG_PTR>(p) + length - 1;
  for (ULONG_PTR page = first; page <= last; page += PAGE_SIZE) {
    ULONG_PTR probe = page < reinterpret_cast<ULONG_PTR>(p) ? reinterpret_cast<ULONG_PTR>(p) : page;
    if (!MmIsAddressValid(reinterpret_cast<PVOID>(probe))) return false;
  }
  return true;
}

// A zero length passes whatever the address. Alignment is tested before the range, so a misaligned
// bad pointer raises STATUS_DATATYPE_MISALIGNMENT, and an alignment of 0 skips that test and its
// division.
void Probe(const void* address, SIZE_T length, ULONG alignment) {
  if (length == 0) return;
  if (alignment != 0 && reinterpret_cast<ULONG_PTR>(address) % alignment != 0) {
    ExRaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
  }
  auto start = reinterpret_cast<ULONG_PTR>(address);
  // The wrap test comes first: a start 16 bytes below the top of the address space with length 32
  // ends at 16, less than the start, and is refused before the pages are walked.
  if (start + length < start || !InCurrentUserArena(address, length) || !RangeValid(address, length)) {
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  }
}

}  // namespace

// Only describes the buffer; locking and mapping are separate steps. NULL comes from an injected
// fault or an empty pool, and the IRP is then unchanged.
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN, IRP* Irp) {
  if (IopShouldFail(ntctl::IoFault::AllocateMdl)) return nullptr;
  auto mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kMdlTag));
  if (mdl == nullptr) return nullptr;
  *mdl = MDL{};
  mdl->Size = sizeof(MDL);
  mdl->StartVa = PageStart(VirtualAddress);
  // Start page and offset add up to the caller's address again: 0x12000 and 0x345 for 0x12345.
  mdl->ByteOffset = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(VirtualAddress) & (PAGE_SIZE - 1));
  mdl->ByteCount = Length;
  if (Irp != nullptr) {
    // A secondary MDL goes to the end of the IRP's chain. A primary one, or the first of an empty
    // chain, is stored in MdlAddress itself.
    if (SecondaryBuffer && Irp->MdlAddress != nullptr) {
      PMDL last = Irp->MdlAddress;
      while (last->Next != nullptr) last = last->Next;
      last->Next = mdl;
    } else {
      Irp->MdlAddress = mdl;
    }
  }
  return mdl;
}

// Frees this MDL alone: it neither follows Next nor unlinks it from an IRP. The pages must be
// unlocked first.
void IoFreeMdl(PMDL Mdl) {
  NT_ASSERT_MSG(!(Mdl->MdlFlags & MDL_PAGES_LOCKED), "IoFreeMdl on MDL %p whose pages are still locked",
                static_cast<void*>(Mdl));
  ExFreePoolWithTag(Mdl, kMdlTag);
}

void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation) {
  PMDL mdl = MemoryDescriptorList;
  PVOID va = MmGetMdlVirtualAddress(mdl);
  const SIZE_T length = mdl->ByteCount;
  if (length != 0) {
    // A buffer outside every arena is a mistake in the calling code and stops the process, while a
    // bad range inside one raises a status the caller can handle. Both happen before the MDL
    // changes, so a failed lock leaves it unlocked.
    NT_ASSERT_MSG(ntctl::ArenaOf(va) != nullptr && ntctl::ArenaOf(va)->Contains(va, length),
                  "MmProbeAndLockPages on %p..+%zu, which lies outside every arena: I/O buffers must come from "
                  "the pool or a process's user heap",
                  va, length);
    if (AccessMode == UserMode && !InCurrentUserArena(va, length)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    if (!RangeValid(va, length)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  }
  mdl->Process = AccessMode == UserMode ? PsGetCurrentProcess() : nullptr;
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
  // IoReadAccess means the device only reads the buffer; the other operations may write to it and
  // are marked so.
  if (Operation != IoReadAccess) mdl->MdlFlags |= MDL_WRITE_OPERATION;
}

void MmUnlockPages(PMDL MemoryDescriptorList) {
  PMDL mdl = MemoryDescriptorList;
  NT_ASSERT_MSG(mdl->MdlFlags & MDL_PAGES_LOCKED, "MmUnlockPages on MDL %p whose pages are not locked",
                static_cast<void*>(mdl));
  // Unlocking also drops a system mapping, so callers need not unmap first. Nonpaged pool is left
  // out because its system address is the buffer itself, not an alias.
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) && !(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL)) {
    MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
  }
  mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_WRITE_OPERATION);
}

void MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList) {
  PMDL mdl = MemoryDescriptorList;
  // Pool memory already has a system address, so no second mapping is made and none has to be
  // undone.
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

PVOID MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode) {
  PMDL mdl = MemoryDescriptorList;
  NT_ASSERT_MSG(AccessMode == KernelMode, "MmMapLockedPages into user mode is not provided");
  NT_ASSERT_MSG(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL),
                "MmMapLockedPages on MDL %p whose pages are not locked", static_cast<void*>(mdl));
  // A mapping that can fail is the stand-in's choice: the platform would
  // stop here, but the drivers handle NULL.
  if (IopShouldFail(ntctl::IoFault::MapMdl)) return nullptr;
  // An empty MDL maps 1 byte instead of 0. MmUnmapLockedPages uses the same rule, so the two
  // lengths match.
  PVOID alias = ntctl::MapSystemAlias(MmGetMdlVirtualAddress(mdl), mdl->ByteCount == 0 ? 1 : mdl->ByteCount);
  if (alias == nullptr) return nullptr;
  mdl->MappedSystemVa = alias;
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return alias;
}

void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
  PMDL mdl = MemoryDescriptorList;
  NT_ASSERT_MSG(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA, "MmUnmapLockedPages on MDL %p that is not mapped",
                static_cast<void*>(mdl));
  ntctl::UnmapSystemAlias(BaseAddress, mdl->ByteCount == 0 ? 1 : mdl->ByteCount);
  mdl->MappedSystemVa = nullptr;
  mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, MM_PAGE_PRIORITY) {
  // An existing mapping is reused, so repeated calls give the same address and create no further
  // alias. Otherwise the result may be NULL, and the MDL stays unmapped.
  if (Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return Mdl->MappedSystemVa;
  return MmMapLockedPages(Mdl, KernelMode);
}

PVOID MmGetSystemAddressForMdl(PMDL Mdl) { return MmGetSystemAddressForMdlSafe(Mdl, NormalPagePriority); }

// Reads and writes share one check, so both probes pass or raise alike for the same arguments.
void ProbeForRead(const void* Address, SIZE_T Length, ULONG Alignment) { Probe(Address, Length, Alignment); }

void ProbeForWrite(PVOID Address, SIZE_T Length, ULONG Alignment) { Probe(Address, Length, Alignment); }

/*
 * Drives memory descriptor lists from two sides: a scripted driver receives direct-I/O requests
 * that a client program sends through the native file calls, and the remaining tests call the Io,
 * Mm and probe routines directly. The driver's handlers store what they see in locals of the test,
 * which are checked once the native call has returned. Injected faults make a single mapping or
 * allocation fail. Buffers come from the client's heap or from the pool, and which of the two it
 * is decides whether a user-mode lock or probe succeeds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "nt/ex.h"
#include "nt/mdl.h"
#include "ntctl/address_policy.h"
#include "ntctl/io_faults.h"
#include "ntctl/pool.h"
#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "testsupport/row_name.h"
#include "testsupport/scripted_driver.h"

namespace {

constexpr ULONG kTestTag = MakePoolTag("MdlT");

// Compares the address as an integer: 0xFFFFFFFF passes and 0x100000000 does not.
bool Below4GiB(const void* p) { return reinterpret_cast<ULONG_PTR>(p) < (ULONG_PTR{1} << 32); }

// Turns the exception by which the probe and lock routines report failure into a status that can
// be compared; an action that returns normally gives STATUS_SUCCESS. An exception of another type
// passes through to the test framework.
NTSTATUS Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const NtStatusException& raised) {
    return raised.Status;
  }
  return STATUS_SUCCESS;
}

class DirectIoTest : public ::testing::Test {
 protected:
  // A fault that a test armed but did not use up would otherwise strike the next test.
  void TearDown() override { ntctl::ClearIoFaults(); }
  // DO_DIRECT_IO is what makes reads and writes arrive with an MDL in irp->MdlAddress.
  testsupport::ScriptedDriver driver{DO_DIRECT_IO};
};

TEST_F(DirectIoTest, ReadBufferHasADistinctSystemAddressOverTheSamePages) {
  PVOID userAddress = nullptr;
  PVOID systemAddress = nullptr;
  ULONG byteCount = 0;
  // The handler captures the locals by reference, so they must outlive the requests; it is
  // registered before the file is used.
  driver.On(IRP_MJ_READ, [&](PDEVICE_OBJECT, PIRP irp) {
    userAddress = MmGetMdlVirtualAddress(irp->MdlAddress);
    byteCount = MmGetMdlByteCount(irp->MdlAddress);
    systemAddress = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
    // Three bytes are written, and the same 3 is reported as the transfer count at completion.
    std::memcpy(systemAddress, "xyz", 3);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 3);
  });
  testsupport::ClientProgram client("direct");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  auto buffer = client.Allocate<char>(100);
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 100, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(userAddress, buffer);
  EXPECT_EQ(byteCount, 100u);
  EXPECT_NE(systemAddress, buffer);
  EXPECT_TRUE(Below4GiB(systemAddress) && Below4GiB(userAddress));
  EXPECT_EQ(std::string(buffer, 3), "xyz") << "written through the system address, seen at the user address";
  // The address serves only as a lookup value here; after completion it must not be dereferenced.
  EXPECT_FALSE(ntctl::IsSystemAliasMapped(systemAddress)) << "the mapping goes at completion";
  // Zero bytes under this tag show that the MDL built for the read was released along with its
  // mapping.
  EXPECT_EQ(ntctl::PoolBytesOutstanding(MakePoolTag("Mdl ")), 0u);
  NtClose(file);
}

TEST_F(DirectIoTest, FailedMappingGivesNull) {
  // Starts at a non-null value, so the null checked below must have come from the mapping call and
  // not from a handler that did not run.
  PVOID systemAddress = reinterpret_cast<PVOID>(1);
  driver.On(IRP_MJ_WRITE, [&](PDEVICE_OBJECT, PIRP irp) {
    systemAddress = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
    return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
  });
  testsupport::ClientProgram client("unmapped");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  auto buffer = client.Allocate(8);
  // Armed only after the open and the allocation, so that the mapping inside the handler is the
  // call it hits.
  ntctl::FailIoCall(ntctl::IoFault::MapMdl);
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtWriteFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 8, nullptr, nullptr), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(systemAddress, nullptr);
  NtClose(file);
}

TEST_F(DirectIoTest, ZeroLengthTransferHasNoMdl) {
  // Non-null for the same reason: only the handler can turn it into null.
  PMDL seen = reinterpret_cast<PMDL>(1);
  driver.On(IRP_MJ_READ, [&](PDEVICE_OBJECT, PIRP irp) {
    seen = irp->MdlAddress;
    return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
  });
  testsupport::ClientProgram client("empty");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  auto buffer = client.Allocate(1);
  IO_STATUS_BLOCK iosb{};
  // The returned status is ignored, because the test is about what the handler saw in the IRP.
  NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 0, nullptr, nullptr);
  EXPECT_EQ(seen, nullptr);
  NtClose(file);
}

TEST_F(DirectIoTest, UserBufferOutsideTheCallersHeapIsAnAccessViolation) {
  testsupport::ClientProgram client("stray");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  // Valid memory, but from the pool and not from the client's heap, which is what a user-mode
  // request must refuse.
  PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 16, kTestTag);
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtReadFile(file, nullptr, nullptr, nullptr, &iosb, pool, 16, nullptr, nullptr), STATUS_ACCESS_VIOLATION);
  // The create is the only request the driver got: the read was turned down while its buffers were
  // being set up, before it was sent.
  EXPECT_EQ(driver.Majors(), std::vector<UCHAR>{IRP_MJ_CREATE});
  EXPECT_EQ(ntctl::PoolBytesOutstanding(MakePoolTag("Mdl ")), 0u);
  ExFreePoolWithTag(pool, kTestTag);
  NtClose(file);
}

TEST(Mdl, NonPagedPoolKeepsOneAddress) {
  PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 64, kTestTag);
  // Starts 8 bytes into the block, so that a lost offset would show in the address and byte-offset
  // checks.
  PMDL mdl = IoAllocateMdl(static_cast<PUCHAR>(pool) + 8, 40, FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  MmBuildMdlForNonPagedPool(mdl);
  EXPECT_TRUE(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL);
  // Pool memory already has a system address, so the MDL hands back the buffer's own address and
  // no alias is made.
  EXPECT_EQ(MmGetSystemAddressForMdl(mdl), static_cast<PUCHAR>(pool) + 8);
  // With the block at page offset 0x40, for example, the expected byte offset is 0x48.
  EXPECT_EQ(MmGetMdlByteOffset(mdl), (reinterpret_cast<ULONG_PTR>(pool) + 8) % PAGE_SIZE);
  IoFreeMdl(mdl);
  ExFreePoolWithTag(pool, kTestTag);
}

TEST(Mdl, KernelModeLockAndMapOfPool) {
  PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 32, kTestTag);
  PMDL mdl = IoAllocateMdl(pool, 32, FALSE, FALSE, nullptr);
  // Pages have to be locked before they are mapped. KernelMode lets a pool address through that
  // UserMode would refuse.
  MmProbeAndLockPages(mdl, KernelMode, IoModifyAccess);
  auto mapped = static_cast<PUCHAR>(MmMapLockedPages(mdl, KernelMode));
  ASSERT_NE(mapped, nullptr);
  EXPECT_NE(static_cast<PVOID>(mapped), pool);
  // A write through the alias must appear at the same index in the pool block, which proves that
  // both addresses share the memory.
  mapped[5] = 0x5A;
  EXPECT_EQ(static_cast<PUCHAR>(pool)[5], 0x5A);
  EXPECT_TRUE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
  EXPECT_EQ(MmGetSystemAddressForMdl(mdl), mapped) << "a mapped MDL keeps its mapping";
  // Torn down in the reverse order of setup: mapping, page lock, MDL, then the memory it
  // describes.
  MmUnmapLockedPages(mapped, mdl);
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
  ExFreePoolWithTag(pool, kTestTag);
}

TEST(Mdl, AllocationCanFailAndChainsOnTheIrp) {
  PIRP irp = IoAllocateIrp(1, FALSE);
  PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 8, kTestTag);
  // The fault covers one call: the first allocation fails and the ones after it succeed.
  ntctl::FailIoCall(ntctl::IoFault::AllocateMdl);
  EXPECT_EQ(IoAllocateMdl(pool, 8, FALSE, FALSE, irp), nullptr);
  PMDL first = IoAllocateMdl(pool, 8, FALSE, FALSE, irp);
  // TRUE marks a secondary buffer, which goes to the end of the IRP's chain; FALSE above made the
  // first MDL the head.
  PMDL second = IoAllocateMdl(pool, 4, TRUE, FALSE, irp);
  EXPECT_EQ(irp->MdlAddress, first);
  EXPECT_EQ(first->Next, second);
  IoFreeMdl(second);
  IoFreeMdl(first);
  // Both MDLs are freed by now, so the IRP must not keep a pointer to them when it is freed
  // itself.
  irp->MdlAddress = nullptr;
  IoFreeIrp(irp);
  ExFreePoolWithTag(pool, kTestTag);
}

TEST(Mdl, UserModeLockOutsideTheCallersHeapRaises) {
  testsupport::ClientProgram client("locker");
  PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 8, kTestTag);
  PMDL mdl = IoAllocateMdl(pool, 8, FALSE, FALSE, nullptr);
  EXPECT_EQ(Raised([&] { MmProbeAndLockPages(mdl, UserMode, IoWriteAccess); }), STATUS_ACCESS_VIOLATION);
  // No lock was taken, which is why the MDL is freed below without MmUnlockPages.
  EXPECT_FALSE(mdl->MdlFlags & MDL_PAGES_LOCKED);
  IoFreeMdl(mdl);
  ExFreePoolWithTag(pool, kTestTag);
}

// One probe of a 64-byte block. Offset and length count from the start of the client's heap block,
// or of the pool block when outsideHeap is set; the same status is expected for reading and for
// writing.
struct ProbeCase {
  const char* label;
  std::size_t offset;
  std::size_t length;
  ULONG alignment;
  bool markInvalid;
  bool outsideHeap;
  NTSTATUS expected;
};
// Found by the test framework through the row's type, so failures show the label instead of raw
// bytes.
void PrintTo(const ProbeCase& row, std::ostream* out) { *out << row.label; }

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, ChecksTheRangeAgainstTheCallersHeap) {
  const ProbeCase& c = GetParam();
  testsupport::ClientProgram client("prober");
  PUCHAR heap = client.Allocate(64);
  PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 64, kTestTag);
  PUCHAR base = c.outsideHeap ? static_cast<PUCHAR>(pool) : heap;
  // The mark covers the whole heap block and has to be taken back before the test ends, as it is
  // not tied to the allocation.
  if (c.markInvalid) ntctl::MarkAddressRangeInvalid(heap, 64);
  EXPECT_EQ(Raised([&] { ProbeForRead(base + c.offset, c.length, c.alignment); }), c.expected) << "ProbeForRead";
  EXPECT_EQ(Raised([&] { ProbeForWrite(base + c.offset, c.length, c.alignment); }), c.expected) << "ProbeForWrite";
  if (c.markInvalid) ntctl::UnmarkAddressRangeInvalid(heap, 64);
  ExFreePoolWithTag(pool, kTestTag);
}

// Misaligned probes heap + 2 with alignment 4, and 2 % 4 is not 0. KernelMemory and
// EmptyChecksNothing use the same pool address; length 8 fails and length 0 passes, so an empty
// range is accepted wherever it points.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ProbeTest,
    ::testing::Values(ProbeCase{"Inside", 0, 64, 4, false, false, STATUS_SUCCESS},
                      ProbeCase{"Misaligned", 2, 8, 4, false, false, STATUS_DATATYPE_MISALIGNMENT},
                      ProbeCase{"KernelMemory", 0, 8, 1, false, true, STATUS_ACCESS_VIOLATION},
                      ProbeCase{"MarkedInvalid", 0, 8, 1, true, false, STATUS_ACCESS_VIOLATION},
                      ProbeCase{"EmptyChecksNothing", 0, 0, 1, false, true, STATUS_SUCCESS}),
    testsupport::NameFrom(&ProbeCase::label));

TEST(MdlDeathTest, BufferOutsideEveryArenaStopsNamingTheRule) {
  // Has to come before EXPECT_DEATH, since it decides how the child process is started.
  testsupport::UseFreshProcessForDeathTests();
  // A stack array belongs neither to the pool nor to a user heap, so even a KernelMode lock stops.
  // The MDL is not freed because the child ends inside the lock call.
  EXPECT_DEATH(
      {
        UCHAR stackBuffer[16];
        PMDL mdl = IoAllocateMdl(stackBuffer, sizeof stackBuffer, FALSE, FALSE, nullptr);
        MmProbeAndLockPages(mdl, KernelMode, IoReadAccess);
      },
      "lies outside every arena: I/O buffers must come from the pool or a process's user heap");
}

}  // namespace

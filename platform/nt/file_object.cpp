// File objects: one per open of a device. CREATE on open, CLEANUP when the
// last handle closes, CLOSE when the last reference goes: the handle, every
// outstanding request of the file, and each ObReferenceObject.
#include <mutex>
#include <vector>

#include "dispatcher.h"
#include "io_manager.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "object_manager.h"

namespace {

void CloseFile(PVOID object, ULONG handleCountAfterClose) {
  auto file = static_cast<PFILE_OBJECT>(object);
  // The driver's answer to a cleanup changes nothing for the closer.
  if (handleCountAfterClose == 0) IopSendSimpleRequest(file->DeviceObject, file, IRP_MJ_CLEANUP, KernelMode, 0);
}

void DeleteFile(PVOID object) {
  auto file = static_cast<PFILE_OBJECT>(object);
  // A file whose CREATE failed never reached the driver as open.
  if (file->DeviceObject == nullptr) return;
  IopSendSimpleRequest(file->DeviceObject, file, IRP_MJ_CLOSE, KernelMode, 0);
  IopDereferenceDevice(file->DeviceObject);
}

OBJECT_TYPE fileObjectType{"File", CloseFile, DeleteFile, MakePoolTag("File")};
POBJECT_TYPE fileObjectTypePointer = &fileObjectType;

// A last reference dropped above PASSIVE_LEVEL (a DPC completing the last
// request of a closed file) is released on this thread, because CLOSE goes
// to the driver at PASSIVE_LEVEL.
std::mutex deferredLock;
std::vector<PFILE_OBJECT> deferredFiles;
// Releases begun and not yet ended; `drained` is signalled while zero.
std::size_t releasesInFlight = 0;
KEVENT deferredWork;
KEVENT drained;
bool workerStarted = false;

void DeferredReleaseThread() {
  for (;;) {
    KeWaitForSingleObject(&deferredWork, Executive, KernelMode, FALSE, nullptr);
    std::vector<PFILE_OBJECT> files;
    {
      std::lock_guard guard(deferredLock);
      files.swap(deferredFiles);
    }
    for (PFILE_OBJECT file : files) {
      ObDereferenceObject(file);
      IopEndFileRelease();
    }
  }
}

// Started with the first file, at PASSIVE_LEVEL, where threads can be made.
void StartDeferredReleaseThread() {
  std::lock_guard guard(deferredLock);
  if (workerStarted) return;
  KeInitializeEvent(&deferredWork, SynchronizationEvent, FALSE);
  KeInitializeEvent(&drained, NotificationEvent, TRUE);
  // The platform's own thread: it lives as long as the process, and the
  // shutdown check does not count it as a driver's.
  KiLockGuard lock(KiDispatcherLock());
  KiStartServiceThreadLocked("I/O release thread", DeferredReleaseThread);
  workerStarted = true;
}

}  // namespace

POBJECT_TYPE* IoFileObjectType = &fileObjectTypePointer;

void IopBeginFileRelease() {
  std::lock_guard guard(deferredLock);
  NT_ASSERT_MSG(workerStarted, "a file reference released before any file was opened");
  if (releasesInFlight++ == 0) KeClearEvent(&drained);
}

void IopEndFileRelease() {
  std::lock_guard guard(deferredLock);
  if (--releasesInFlight == 0) KeSetEvent(&drained, IO_NO_INCREMENT, FALSE);
}

void IopDereferenceFile(PFILE_OBJECT file) {
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
    ObDereferenceObject(file);
    return;
  }
  // Only the last reference sends CLOSE; any other is dropped here.
  if (ObpDereferenceUnlessLast(file)) return;
  IopBeginFileRelease();
  std::lock_guard guard(deferredLock);
  deferredFiles.push_back(file);
  KeSetEvent(&deferredWork, IO_NO_INCREMENT, FALSE);
}

void IopDrainDeferredReleases() {
  {
    std::lock_guard guard(deferredLock);
    if (!workerStarted) return;
  }
  LARGE_INTEGER timeout;
  timeout.QuadPart = -5LL * 10'000'000;
  NT_ASSERT_MSG(KeWaitForSingleObject(&drained, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS,
                "file references of completed requests were not released within 5 s (a CLOSE that hangs?)");
}

NTSTATUS IopOpenFile(PCUNICODE_STRING name, KPROCESSOR_MODE mode, ACCESS_MASK access, ULONG createOptions,
                     ULONG disposition, PFILE_OBJECT* fileObject) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "opening a device");
  *fileObject = nullptr;
  StartDeferredReleaseThread();
  PDEVICE_OBJECT device;
  NTSTATUS status = IopReferenceDeviceByName(name, &device);
  if (!NT_SUCCESS(status)) return status;
  PVOID body;
  status = ObCreateObject(&fileObjectType, sizeof(FILE_OBJECT), &body);
  if (!NT_SUCCESS(status)) {
    IopDereferenceDevice(device);
    return status;
  }
  auto file = static_cast<PFILE_OBJECT>(body);
  file->Type = IO_TYPE_FILE;
  file->Size = sizeof(FILE_OBJECT);
  file->DeviceObject = device;
  file->ReadAccess = (access & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
  file->WriteAccess = (access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) != 0;
  if (createOptions & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) file->Flags |= FO_SYNCHRONOUS_IO;
  status = IopSendSimpleRequest(device, file, IRP_MJ_CREATE, mode, (disposition << 24) | (createOptions & 0x00FFFFFF));
  if (!NT_SUCCESS(status)) {
    // No CLOSE follows a refused CREATE.
    file->DeviceObject = nullptr;
    ObDereferenceObject(file);
    IopDereferenceDevice(device);
    return status;
  }
  *fileObject = file;
  return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK DesiredAccess, PFILE_OBJECT* FileObject,
                                  PDEVICE_OBJECT* DeviceObject) {
  PFILE_OBJECT file;
  NTSTATUS status = IopOpenFile(ObjectName, KernelMode, DesiredAccess, FILE_NON_DIRECTORY_FILE, FILE_OPEN, &file);
  if (!NT_SUCCESS(status)) return status;
  // The platform opens a handle and closes it at once: the driver sees
  // CLEANUP now and CLOSE at the caller's last ObDereferenceObject.
  ObReferenceObject(file);
  HANDLE handle;
  status = ObInsertObject(file, KernelMode, &handle);
  if (!NT_SUCCESS(status)) {
    ObDereferenceObject(file);
    return status;
  }
  ZwClose(handle);
  *FileObject = file;
  *DeviceObject = file->DeviceObject;
  return STATUS_SUCCESS;
}

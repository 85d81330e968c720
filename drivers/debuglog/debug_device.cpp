/*
 * Implements the debug-log device, which exists for the exports from its constructor to the start
 * of its destructor. Kernel clients fetch the version record and the function table by internal
 * device control; their finished lines then go through DeliverLine to the monitor buffer, the
 * debugger or both. The monitor's buffer, its event and the attached and armed flags change
 * together under the printing lock. Appending a line may signal the event once, and
 * SwapMonitorBuffer arms it again.
 */
#include "debug_device.h"

#include "debuglog/log_function_table.h"
#include "debuglog/wyx_device.h"
#include "log_function_table_instance.h"
#include "nt/dbg.h"
#include "nt/mdl.h"
#include "nt/ob.h"
#include "nt/rtl.h"
#include "nt/rtl_registry.h"
#include "request_buffer.h"

CWyxDevice::CWyxDevice(const CDeviceCreation& creation) : CDevice(creation) { SetWyxLoadedDevice(this); }

CWyxDevice::~CWyxDevice() {
  // Withdrawn first, so that exports called from now on answer "not loaded" before the records go.
  SetWyxLoadedDevice(nullptr);
  DetachMonitorBuffer();
  // Walks the kept records rather than the component list, and so also frees those deregistered
  // earlier.
  while (records != nullptr) {
    LogComponent* next = records->nextRecord;
    delete records;
    records = next;
  }
}

NTSTATUS CWyxDevice::OnInitialize(PUNICODE_STRING registryPath) {
  static constexpr char16_t kParameters[] = u"\\Parameters";
  // Length counts bytes without a NUL, while sizeof includes the suffix's own: a path of 100 bytes
  // gives 100 + 24 = 124, already terminated as the registry call needs.
  const USHORT length = static_cast<USHORT>(registryPath->Length + sizeof(kParameters));
  auto path = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, length, kWyxPoolTag));
  if (path == nullptr) return STATUS_SUCCESS;  // the setting stays 0
  RtlCopyMemory(path, registryPath->Buffer, registryPath->Length);
  RtlCopyMemory(reinterpret_cast<PUCHAR>(path) + registryPath->Length, kParameters, sizeof(kParameters));
  ULONG setting = 0;
  // The second, zeroed entry ends the table.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = const_cast<PWSTR>(u"DebugOutput");
  table[0].EntryContext = &setting;
  table[0].DefaultType = REG_NONE;
  // A failed query leaves debugOutput at 0 and does not keep the driver from loading.
  if (NT_SUCCESS(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL, path, table, nullptr,
                                        nullptr))) {
    debugOutput = static_cast<UCHAR>(setting != 0);
  }
  ExFreePool(path);
  return STATUS_SUCCESS;
}

NTSTATUS CWyxDevice::OnIrpMjCreate(PIRP irp) {
  CompleteRequest(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// Whichever handle is closed, an attached monitor goes with it.
NTSTATUS CWyxDevice::OnIrpMjClose(PIRP irp) {
  DetachMonitorBuffer();
  CompleteRequest(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS CWyxDevice::OnIrpMjInternalDeviceControl(PIRP irp) {
  RequestBuffer request(irp);
  NTSTATUS status = STATUS_INVALID_PARAMETER;
  ULONG_PTR information = 0;
  ULONG size = 0;
  switch (request.Code()) {
    case IOCTL_WYX_GET_LOG_VERSION_RECORD: {
      status = STATUS_BUFFER_TOO_SMALL;
      // The caller's first ULONG states the record size it expects; both that and the real output
      // buffer must hold the whole record. The stated size is echoed back, even when it is larger.
      if (request.Read(size) && size >= sizeof(LogVersionRecord) && request.FitsOutput(sizeof(LogVersionRecord))) {
        request.Write(0, LogVersionRecord{size, 2, 0, 0, 36, 0});
        status = STATUS_SUCCESS;
        information = sizeof(LogVersionRecord);
      }
      break;
    }
    case IOCTL_WYX_GET_LOG_FUNCTION_TABLE: {
      status = STATUS_BUFFER_TOO_SMALL;
      if (request.Read(size) && size >= sizeof(LogFunctionTable) && request.FitsOutput(sizeof(LogFunctionTable))) {
        // Copied because the size differs per caller while the constant table is shared.
        LogFunctionTable table = kLogFunctionTable;
        table.size = size;
        request.Write(0, table);
        status = STATUS_SUCCESS;
        information = sizeof(LogFunctionTable);
      }
      break;
    }
    default:
      break;
  }
  CompleteRequest(irp, status, information, IO_NO_INCREMENT);
  return status;
}

LogComponent* CWyxDevice::FindComponent(ULONG_PTR handle) {
  for (LogComponent* component = components.First(); component != nullptr; component = components.Next(component)) {
    // Compares addresses without following the handle, so a stale value just finds nothing. As
    // released records are kept, a new component cannot reuse an old handle's address. The caller
    // holds the list during the walk.
    if (reinterpret_cast<ULONG_PTR>(component) == handle) return component;
  }
  return nullptr;
}

void CWyxDevice::DeliverLine(const LogComponent& component, const char* line) {
  if (attached) AppendLine(line);
  // Passed as an argument, since a percent sign in the line would otherwise be read as a
  // conversion.
  if (component.debugOutput != 0) DbgPrint("%s", line);
}

void CWyxDevice::AppendLine(const char* line) {
  const bool signalled = KeReadStateEvent(attachment.event) != 0;
  monitor.Append(line);
  // At most one signal per attach or swap: of three lines after a swap, the first sets the event
  // and the others are only appended.
  if (!signalled && armed) {
    KeSetEvent(attachment.event, IO_NO_INCREMENT, FALSE);
    armed = false;
  }
}

NTSTATUS CWyxDevice::AttachMonitorBuffer(PIRP irp) {
  RequestBuffer request(irp);
  MonitorAttachRecord record{};
  if (!request.Read(record)) return STATUS_INVALID_PARAMETER;
  // Fewer than two bytes leave no half to write into.
  if (record.bufferAddress == 0 || record.bufferSize < 2) return STATUS_UNSUCCESSFUL;
  Attachment fresh;
  fresh.mdl = IoAllocateMdl(reinterpret_cast<PVOID>(record.bufferAddress), record.bufferSize, FALSE, FALSE, nullptr);
  if (fresh.mdl == nullptr) return STATUS_UNSUCCESSFUL;
  // Probing a bad user address raises an exception. No pages are locked then, so freeing the MDL
  // is all the cleanup needed.
  try {
    MmProbeAndLockPages(fresh.mdl, irp->RequestorMode, IoWriteAccess);
  } catch (const NtStatusException&) {
    IoFreeMdl(fresh.mdl);
    return STATUS_UNSUCCESSFUL;
  }
  auto system = static_cast<char*>(MmGetSystemAddressForMdl(fresh.mdl));
  PVOID event = nullptr;
  // The reference keeps the event alive after the monitor closes its handle. On failure
  // fresh.event is still null, and Release undoes only the steps that were done.
  if (system == nullptr ||
      !NT_SUCCESS(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(ULONG_PTR{record.eventHandle}),
                                            EVENT_MODIFY_STATE, *ExEventObjectType, irp->RequestorMode, &event,
                                            nullptr))) {
    Release(fresh);
    return STATUS_UNSUCCESSFUL;
  }
  fresh.event = static_cast<PKEVENT>(event);
  // A second attach replaces the first, whose pages and event go back.
  printLock.Acquire();
  Attachment earlier = attached ? attachment : Attachment{};
  attachment = fresh;
  eventHandle = record.eventHandle;
  monitor.Attach({system, record.bufferSize});
  attached = true;
  armed = true;
  printLock.Release();
  // Done after the swap and outside the spin lock: no line can still be writing to the old pages.
  Release(earlier);
  return STATUS_SUCCESS;
}

void CWyxDevice::DetachMonitorBuffer() {
  printLock.Acquire();
  // Without a monitor this copy is empty and Release does nothing, so detaching twice is harmless.
  Attachment earlier = attached ? attachment : Attachment{};
  attached = false;
  armed = false;
  attachment = Attachment{};
  printLock.Release();
  Release(earlier);
}

void CWyxDevice::SwapMonitorBuffer() {
  printLock.Acquire();
  if (attached) {
    monitor.Swap();
    armed = true;
  }
  printLock.Release();
}

void CWyxDevice::Release(const Attachment& attachment) {
  if (attachment.event != nullptr) ObDereferenceObject(attachment.event);
  if (attachment.mdl == nullptr) return;
  PMDL mdl = attachment.mdl;
  // The flags tell how far the attach got. The order matters: the mapping goes before the page
  // lock, and the MDL that describes both goes last.
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) && !(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL)) {
    MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
  }
  if (mdl->MdlFlags & MDL_PAGES_LOCKED) MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

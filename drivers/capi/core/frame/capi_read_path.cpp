// The way out of the message queues: READ and the internal get, the pended
// reads and the parties that complete them.
#include <cstring>
#include <span>

#include "app_table.h"
#include "basetsd.h"
#include "cal_operations.h"
#include "capi/capi_bytes.h"
#include "capi/capi_device.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_device_extension.h"
#include "capi_device_requests.h"
#include "capi_info_status.h"
#include "nt/mdl.h"
#include "stack_thread.h"

namespace {

constexpr ULONG kMaxDataB3Length = 2048;

ULONG_PTR MarkerOf(PIRP irp) { return reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[0]); }

USHORT RequestApplId(PIRP irp) { return FileApplId(IoGetCurrentIrpStackLocation(irp)->FileObject); }

PIRP IrpOf(PLIST_ENTRY entry) { return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry); }

void CompleteRead(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR boost) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, boost);
}

CCHAR Boost(const CapiDeviceExtension* extension) { return static_cast<CCHAR>(extension->ControllerConfig.BoostValue); }

// Where the next message goes, and how much of the request it filled.
struct Delivery {
  PIRP irp;
  UCHAR* buffer;       // READ: the system mapping of the caller's buffer
  ULONG bufferLength;  // READ: its byte count
  ULONG length;
};

// Offered the head message under the stack mutex: anything but 0 leaves it
// in the queue, so a reader that cannot take it loses nothing.
USHORT TakeIntoRequest(PVOID context, const UCHAR* message) {
  auto* delivery = static_cast<Delivery*>(context);
  const USHORT length = CapiByteReader(std::span(message, sizeof(USHORT))).Word(CAPI_MSG_LENGTH);
  CapiByteReader header(std::span(message, length));
  const bool dataB3 = header.Word(CAPI_MSG_COMMAND) == CAPI_DATA_B3_IND;
  const ULONG dataLength = dataB3 ? header.Word(CAPI_DATA_B3_DATA_LENGTH) : 0;
  const auto* data = dataB3 ? static_cast<const UCHAR*>(UlongToPtr(header.Dword(CAPI_DATA_B3_DATA))) : nullptr;
  if (dataB3 && (header.Short() || data == nullptr || dataLength > kMaxDataB3Length)) return CAPI_MESSAGE_OS_RESOURCE;

  if (MarkerOf(delivery->irp) == kGetMarker) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(delivery->irp);
    auto* kernelMessage = static_cast<CapiKernelMessage*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    kernelMessage->message = const_cast<UCHAR*>(message);
    kernelMessage->data = const_cast<UCHAR*>(data);
    delivery->length = 0;
    return CAPI_NOERROR;
  }
  if (delivery->buffer == nullptr || length > delivery->bufferLength) return CAPI_MESSAGE_OS_RESOURCE;
  if (dataB3 && CAPI_DATA_B3_MESSAGE_SIZE + dataLength > delivery->bufferLength) return CAPI_MESSAGE_OS_RESOURCE;
  std::memcpy(delivery->buffer, message, length);
  delivery->length = length;
  if (dataB3) {
    std::memcpy(delivery->buffer + CAPI_DATA_B3_MESSAGE_SIZE, data, dataLength);
    // The reader sees its own address of the data, not the driver's.
    const auto* userData = static_cast<const UCHAR*>(MmGetMdlVirtualAddress(delivery->irp->MdlAddress)) +
                           CAPI_DATA_B3_MESSAGE_SIZE;
    CapiByteWriter(std::span(delivery->buffer, CAPI_DATA_B3_MESSAGE_SIZE))
        .Dword(CAPI_DATA_B3_DATA, PtrToUlongChecked(userData));
    delivery->length = CAPI_DATA_B3_MESSAGE_SIZE + dataLength;
  }
  return CAPI_NOERROR;
}

// The next message into the request: its info and Information.
USHORT CopyMessageToIrp(CapiDeviceExtension* extension, PIRP irp, USHORT applId, ULONG* length) {
  Delivery delivery{irp, nullptr, 0, 0};
  if (MarkerOf(irp) == kReadMarker) {
    delivery.buffer = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    delivery.bufferLength = MmGetMdlByteCount(irp->MdlAddress);
  }
  const USHORT info = CAL_TakeMessage(&extension->CalContext, applId, TakeIntoRequest, &delivery);
  *length = info == CAPI_NOERROR ? delivery.length : 0;
  return info;
}

// Puts a request the device owns back on its pending list, cancellable
// again; one cancelled meanwhile is completed here.
void Repend(CapiDeviceExtension* extension, PIRP irp, PLIST_ENTRY list) {
  KIRQL cancelIrql;
  IoAcquireCancelSpinLock(&cancelIrql);
  if (irp->Cancel) {
    IoReleaseCancelSpinLock(cancelIrql);
    CompleteRead(irp, STATUS_CANCELLED, 0, IO_NO_INCREMENT);
    return;
  }
  IoSetCancelRoutine(irp, CancelPendingRead);
  KeAcquireSpinLockAtDpcLevel(&extension->PendingReadsLock);
  InsertTailList(list, &irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLockFromDpcLevel(&extension->PendingReadsLock);
  IoReleaseCancelSpinLock(cancelIrql);
}

// The head of the pending list with its cancel routine withdrawn, or null
// when the list is empty. A request whose cancellation is under way stays
// with the canceller, its link pointing to itself.
PIRP TakePendingRead(CapiDeviceExtension* extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->PendingReadsLock, &irql);
  PIRP taken = nullptr;
  while (taken == nullptr && !IsListEmpty(&extension->PendingReads)) {
    PLIST_ENTRY entry = RemoveHeadList(&extension->PendingReads);
    PIRP irp = IrpOf(entry);
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
      InitializeListHead(entry);
    } else {
      taken = irp;
    }
  }
  KeReleaseSpinLock(&extension->PendingReadsLock, irql);
  return taken;
}

}  // namespace

NTSTATUS CapiReadRequest(CapiDeviceExtension* extension, PIRP irp, USHORT applId) {
  // While a thread drains the message kernel the queue counts as empty: the
  // read pends and that thread's completion pass serves it.
  const USHORT state = StackBusyCount != 0 ? CAPI_QUEUE_EMPTY : AppQueueEmpty(applId);
  if (state == CAPI_NOERROR) {
    ULONG length = 0;
    const USHORT info = CopyMessageToIrp(extension, irp, applId, &length);
    const NTSTATUS status = CapiInfoToNtStatus(info);
    CompleteRead(irp, status, length, Boost(extension));
    return status;
  }
  if (state != CAPI_QUEUE_EMPTY) {
    const NTSTATUS status = CapiInfoToNtStatus(state);
    CompleteRead(irp, status, 0, Boost(extension));
    return status;
  }
  IoMarkIrpPending(irp);
  Repend(extension, irp, &extension->PendingReads);
  return STATUS_PENDING;
}

NTSTATUS NtCapiRead(PDEVICE_OBJECT device, PIRP irp) {
  auto* extension = static_cast<CapiDeviceExtension*>(device->DeviceExtension);
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file == nullptr) {
    CompleteRead(irp, STATUS_UNSUCCESSFUL, 0, Boost(extension));
    return STATUS_UNSUCCESSFUL;
  }
  const USHORT applId = FileApplId(file);
  if (applId == 0) {
    const NTSTATUS status = CapiInfoToNtStatus(CAPI_ILLEGAL_APPLICATION);
    CompleteRead(irp, status, 0, Boost(extension));
    return status;
  }
  irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(kReadMarker);
  return CapiReadRequest(extension, irp, applId);
}

void CancelPendingRead(PDEVICE_OBJECT device, PIRP irp) {
  auto* extension = static_cast<CapiDeviceExtension*>(device->DeviceExtension);
  KIRQL irql;
  KeAcquireSpinLock(&extension->PendingReadsLock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&extension->PendingReadsLock, irql);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  CompleteRead(irp, STATUS_CANCELLED, 0, IO_NO_INCREMENT);
}

bool CompletePendingReads(CapiDeviceExtension* extension) {
  if (extension == nullptr) return false;
  bool delivered = false;
  LIST_ENTRY kept;
  InitializeListHead(&kept);
  for (PIRP irp = TakePendingRead(extension); irp != nullptr; irp = TakePendingRead(extension)) {
    const USHORT applId = RequestApplId(irp);
    const USHORT state = AppQueueEmpty(applId);
    if (state == CAPI_QUEUE_EMPTY) {
      Repend(extension, irp, &kept);
    } else if (state == CAPI_NOERROR) {
      ULONG length = 0;
      const USHORT info = CopyMessageToIrp(extension, irp, applId, &length);
      delivered |= info == CAPI_NOERROR;
      CompleteRead(irp, CapiInfoToNtStatus(info), length, Boost(extension));
    } else {
      CompleteRead(irp, STATUS_UNSUCCESSFUL, 0, Boost(extension));
    }
  }
  // The kept requests go back behind any that arrived meanwhile, in order.
  KIRQL irql;
  KeAcquireSpinLock(&extension->PendingReadsLock, &irql);
  while (!IsListEmpty(&kept)) InsertTailList(&extension->PendingReads, RemoveHeadList(&kept));
  KeReleaseSpinLock(&extension->PendingReadsLock, irql);
  return delivered;
}

USHORT NtReleaseApplication(CapiDeviceExtension* extension, USHORT applId) {
  LIST_ENTRY released;
  InitializeListHead(&released);
  KIRQL applicationIrql;
  KeAcquireSpinLock(&extension->ApplicationLock, &applicationIrql);
  KeAcquireSpinLockAtDpcLevel(&extension->PendingReadsLock);
  for (PLIST_ENTRY entry = extension->PendingReads.Flink; entry != &extension->PendingReads;) {
    PLIST_ENTRY next = entry->Flink;
    PIRP irp = IrpOf(entry);
    if (RequestApplId(irp) == applId) {
      RemoveEntryList(entry);
      if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
        InitializeListHead(entry);  // its canceller completes it
      } else {
        InsertTailList(&released, entry);
      }
    }
    entry = next;
  }
  KeReleaseSpinLockFromDpcLevel(&extension->PendingReadsLock);
  KeReleaseSpinLock(&extension->ApplicationLock, applicationIrql);
  while (!IsListEmpty(&released)) CompleteRead(IrpOf(RemoveHeadList(&released)), STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
  return CAL_Release(&extension->CalContext, applId);
}

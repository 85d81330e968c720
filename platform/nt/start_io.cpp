// The device queue and StartIo: one packet at a time per device. Nothing
// starts the next packet by itself; the driver calls IoStartNextPacket.
#include "io_manager.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"

void KeInitializeDeviceQueue(PKDEVICE_QUEUE DeviceQueue) {
  DeviceQueue->Type = 0;
  DeviceQueue->Size = sizeof(KDEVICE_QUEUE);
  InitializeListHead(&DeviceQueue->DeviceListHead);
  KeInitializeSpinLock(&DeviceQueue->Lock);
  DeviceQueue->Busy = FALSE;
}

// Returns FALSE when the queue was idle: the entry is not linked, the queue turns busy on its
// behalf, and the caller must start it. TRUE means that it waits in the list.
BOOLEAN KeInsertDeviceQueue(PKDEVICE_QUEUE DeviceQueue, PKDEVICE_QUEUE_ENTRY DeviceQueueEntry) {
  KIRQL irql;
  KeAcquireSpinLock(&DeviceQueue->Lock, &irql);
  BOOLEAN inserted = DeviceQueue->Busy;
  if (inserted) {
    InsertTailList(&DeviceQueue->DeviceListHead, &DeviceQueueEntry->DeviceListEntry);
  } else {
    DeviceQueue->Busy = TRUE;
  }
  DeviceQueueEntry->Inserted = inserted;
  KeReleaseSpinLock(&DeviceQueue->Lock, irql);
  return inserted;
}

BOOLEAN KeInsertByKeyDeviceQueue(PKDEVICE_QUEUE DeviceQueue, PKDEVICE_QUEUE_ENTRY DeviceQueueEntry, ULONG SortKey) {
  KIRQL irql;
  KeAcquireSpinLock(&DeviceQueue->Lock, &irql);
  DeviceQueueEntry->SortKey = SortKey;
  BOOLEAN inserted = DeviceQueue->Busy;
  if (inserted) {
    // Behind every entry with a key not above this one.
    PLIST_ENTRY next = DeviceQueue->DeviceListHead.Flink;
    // With keys 1 and 5 waiting, a new 3 stops at the 5 and goes between them, while a new 5
    // passes the old one, so equal keys stay in order of arrival.
    while (next != &DeviceQueue->DeviceListHead &&
           CONTAINING_RECORD(next, KDEVICE_QUEUE_ENTRY, DeviceListEntry)->SortKey <= SortKey) {
      next = next->Flink;
    }
    // Inserting at the tail of `next` links the entry just before it; when the walk came back to
    // the list head, that is the end of the queue.
    InsertTailList(next, &DeviceQueueEntry->DeviceListEntry);
  } else {
    DeviceQueue->Busy = TRUE;
  }
  DeviceQueueEntry->Inserted = inserted;
  KeReleaseSpinLock(&DeviceQueue->Lock, irql);
  return inserted;
}

// NULL means that nothing waited and the queue is now idle. When an entry is returned the queue
// stays busy, so later arrivals keep waiting behind it.
PKDEVICE_QUEUE_ENTRY KeRemoveDeviceQueue(PKDEVICE_QUEUE DeviceQueue) {
  KIRQL irql;
  KeAcquireSpinLock(&DeviceQueue->Lock, &irql);
  NT_ASSERT_MSG(DeviceQueue->Busy, "KeRemoveDeviceQueue on a device queue that is not busy");
  PKDEVICE_QUEUE_ENTRY entry = nullptr;
  if (IsListEmpty(&DeviceQueue->DeviceListHead)) {
    DeviceQueue->Busy = FALSE;
  } else {
    entry = CONTAINING_RECORD(RemoveHeadList(&DeviceQueue->DeviceListHead), KDEVICE_QUEUE_ENTRY, DeviceListEntry);
    entry->Inserted = FALSE;
  }
  KeReleaseSpinLock(&DeviceQueue->Lock, irql);
  return entry;
}

// Inserted is tested under the queue lock, so if this call races with KeRemoveDeviceQueue only one
// of them gets the entry; the loser here returns FALSE.
BOOLEAN KeRemoveEntryDeviceQueue(PKDEVICE_QUEUE DeviceQueue, PKDEVICE_QUEUE_ENTRY DeviceQueueEntry) {
  KIRQL irql;
  KeAcquireSpinLock(&DeviceQueue->Lock, &irql);
  BOOLEAN wasInserted = DeviceQueueEntry->Inserted;
  if (wasInserted) {
    RemoveEntryList(&DeviceQueueEntry->DeviceListEntry);
    DeviceQueueEntry->Inserted = FALSE;
  }
  KeReleaseSpinLock(&DeviceQueue->Lock, irql);
  return wasInserted;
}

void IoStartPacket(PDEVICE_OBJECT DeviceObject, PIRP Irp, PULONG Key, PDRIVER_CANCEL CancelFunction) {
  KIRQL oldIrql;
  // Held until the end, so DriverStartIo runs at DISPATCH_LEVEL whichever way the packet gets
  // there.
  KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
  KIRQL cancelIrql = DISPATCH_LEVEL;
  if (CancelFunction != nullptr) {
    // Taken before the routine is set and kept until the packet is queued or current, so a cancel
    // cannot run the routine on a packet that is in neither place.
    IoAcquireCancelSpinLock(&cancelIrql);
    IoSetCancelRoutine(Irp, CancelFunction);
  }
  PKDEVICE_QUEUE_ENTRY entry = &Irp->Tail.Overlay.DeviceQueueEntry;
  BOOLEAN queued = Key != nullptr ? KeInsertByKeyDeviceQueue(&DeviceObject->DeviceQueue, entry, *Key)
                                  : KeInsertDeviceQueue(&DeviceObject->DeviceQueue, entry);
  if (!queued) {
    DeviceObject->CurrentIrp = Irp;
    // Released before the call, since DriverStartIo may take the cancel lock itself.
    if (CancelFunction != nullptr) IoReleaseCancelSpinLock(cancelIrql);
    DeviceObject->DriverObject->DriverStartIo(DeviceObject, Irp);
  } else if (CancelFunction != nullptr) {
    // Cancelled before it was queued: nobody saw its routine yet, so run it
    // now (it releases the lock).
    if (Irp->Cancel && IoSetCancelRoutine(Irp, nullptr) != nullptr) {
      // The routine passes this level to IoReleaseCancelSpinLock; it is DISPATCH_LEVEL here, and
      // the caller's own level comes back at the end.
      Irp->CancelIrql = cancelIrql;
      CancelFunction(DeviceObject, Irp);
    } else {
      IoReleaseCancelSpinLock(cancelIrql);
    }
  }
  KeLowerIrql(oldIrql);
}

// The device queue must be busy, or KeRemoveDeviceQueue stops. A DriverStartIo that calls this
// directly nests one call deeper for each waiting packet.
void IoStartNextPacket(PDEVICE_OBJECT DeviceObject, BOOLEAN Cancelable) {
  KIRQL oldIrql;
  KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
  KIRQL cancelIrql = DISPATCH_LEVEL;
  // With Cancelable, a packet leaves the queue and becomes CurrentIrp under one hold of the cancel
  // lock, so a cancel routine finds it in one place or the other.
  if (Cancelable) IoAcquireCancelSpinLock(&cancelIrql);
  DeviceObject->CurrentIrp = nullptr;
  PKDEVICE_QUEUE_ENTRY entry = KeRemoveDeviceQueue(&DeviceObject->DeviceQueue);
  if (entry != nullptr) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.DeviceQueueEntry);
    DeviceObject->CurrentIrp = irp;
    if (Cancelable) IoReleaseCancelSpinLock(cancelIrql);
    DeviceObject->DriverObject->DriverStartIo(DeviceObject, irp);
  } else if (Cancelable) {
    IoReleaseCancelSpinLock(cancelIrql);
  }
  KeLowerIrql(oldIrql);
}

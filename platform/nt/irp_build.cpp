// Requests built for a caller: the buffers of each transfer method, and the
// IoBuild* requests that drivers send to each other.
#include <algorithm>

#include "io_manager.h"
#include "nt/ex.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"

namespace {

// Gives the IRP a pool buffer that completion will free, as the flags set here tell it to. Size
// zero succeeds with SystemBuffer left null. inputLength must not exceed size; a null input skips
// the copy.
NTSTATUS AttachSystemBuffer(PIRP irp, SIZE_T size, const void* input, SIZE_T inputLength) {
  if (size == 0) return STATUS_SUCCESS;
  PVOID buffer = ExAllocatePoolWithTag(NonPagedPool, size, kSystemBufferTag);
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  if (input != nullptr) RtlCopyMemory(buffer, input, inputLength);
  irp->AssociatedIrp.SystemBuffer = buffer;
  irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
  return STATUS_SUCCESS;
}

PIRP BuildFsdRequest(ULONG major, PDEVICE_OBJECT device, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                     PIO_STATUS_BLOCK iosb) {
  PIRP irp = IopAllocateIrp(device->StackSize, true);
  if (irp == nullptr) return nullptr;
  irp->RequestorMode = KernelMode;
  irp->UserIosb = iosb;
  irp->Tail.Overlay.Thread = PsGetCurrentThread();
  irp->Iop.Origin = IopOriginBuilt;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = static_cast<UCHAR>(major);
  if (major == IRP_MJ_READ || major == IRP_MJ_WRITE) {
    if (!NT_SUCCESS(IopSetReadWriteBuffers(irp, device, static_cast<UCHAR>(major), buffer, length, KernelMode))) {
      // Freed directly: the IRP has not been sent and is on no thread's list yet.
      IopFreeIrpMemory(irp);
      return nullptr;
    }
    stack->Parameters.Read.ByteOffset.QuadPart = offset != nullptr ? offset->QuadPart : 0;
  }
  return irp;
}

}  // namespace

// Picks the transfer method from the device's flags, with DO_BUFFERED_IO winning if both are set.
// It fills the next stack location, so it must run before IoCallDriver. Exceptions from probing or
// locking come back as a status; on failure the caller still owns the IRP and must free it.
NTSTATUS IopSetReadWriteBuffers(PIRP irp, PDEVICE_OBJECT device, UCHAR major, PVOID buffer, ULONG length,
                                KPROCESSOR_MODE mode) {
  const bool read = major == IRP_MJ_READ;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->Parameters.Read.Length = length;
  irp->Flags |= read ? IRP_READ_OPERATION : IRP_WRITE_OPERATION;
  try {
    if (device->Flags & DO_BUFFERED_IO) {
      if (mode == UserMode) {
        // A read has the caller's buffer written to, so it is probed for writing; a write only
        // reads it.
        if (read) ProbeForWrite(buffer, length, 1);
        else ProbeForRead(buffer, length, 1);
      }
      NTSTATUS status = AttachSystemBuffer(irp, length, read ? nullptr : buffer, length);
      if (!NT_SUCCESS(status)) return status;
      if (read) {
        irp->Flags |= IRP_INPUT_OPERATION;
        irp->UserBuffer = buffer;
        // Limits the copy-back at completion: for a 4-byte read, a driver reporting Information 10
        // still gets 4 bytes copied.
        irp->Iop.OutputLength = length;
      }
    } else if (device->Flags & DO_DIRECT_IO) {
      // A zero-length transfer has no MDL; the drivers answer that case.
      if (length == 0) return STATUS_SUCCESS;
      PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, irp);
      if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
      try {
        // The access is the device's view of memory: a read stores into these pages, so it needs
        // IoWriteAccess.
        MmProbeAndLockPages(mdl, mode, read ? IoWriteAccess : IoReadAccess);
      } catch (const NtStatusException&) {
        // IoAllocateMdl hung the MDL on the IRP, so the link is cut before the free. The rethrow
        // reaches the outer handler, which turns it into the returned status.
        irp->MdlAddress = nullptr;
        IoFreeMdl(mdl);
        throw;
      }
    } else {
      irp->UserBuffer = buffer;
    }
  } catch (const NtStatusException& raised) {
    return raised.Status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS IopSetDeviceControlBuffers(PIRP irp, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                    ULONG outputLength, KPROCESSOR_MODE mode) {
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  stack->Parameters.DeviceIoControl.IoControlCode = code;
  // Set for every method: drivers read their internal requests' input here
  // even when the code says METHOD_BUFFERED.
  stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
  // The low two bits of a control code are its transfer method. 0x222080, for example, ends in 00,
  // which is METHOD_BUFFERED.
  switch (code & 3) {
    case METHOD_BUFFERED: {
      if (mode == UserMode) {
        try {
          ProbeForRead(input, inputLength, 1);
          ProbeForWrite(output, outputLength, 1);
        } catch (const NtStatusException& raised) {
          return raised.Status;
        }
      }
      // One buffer of exactly the larger length: the output is written over
      // the input.
      NTSTATUS status = AttachSystemBuffer(irp, std::max(inputLength, outputLength), input, inputLength);
      if (!NT_SUCCESS(status)) return status;
      if (outputLength != 0) irp->Flags |= IRP_INPUT_OPERATION;
      irp->UserBuffer = output;
      irp->Iop.OutputLength = outputLength;
      return STATUS_SUCCESS;
    }
    case METHOD_NEITHER:
      irp->UserBuffer = output;
      return STATUS_SUCCESS;
    default:
      ntctl::Fatal("device control 0x%08X uses METHOD_IN_DIRECT or METHOD_OUT_DIRECT, which the stand-in does not "
                   "provide",
                   code);
  }
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  PIRP irp = IopAllocateIrp(DeviceObject->StackSize, true);
  if (irp == nullptr) return nullptr;
  irp->RequestorMode = KernelMode;
  irp->UserIosb = IoStatusBlock;
  irp->UserEvent = Event;
  irp->Flags = IRP_SYNCHRONOUS_API;
  irp->Iop.Origin = IopOriginBuilt;
  IoGetNextIrpStackLocation(irp)->MajorFunction =
      InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  if (!NT_SUCCESS(IopSetDeviceControlBuffers(irp, IoControlCode, InputBuffer, InputBufferLength, OutputBuffer,
                                             OutputBufferLength, KernelMode))) {
    IopFreeIrpMemory(irp);
    return nullptr;
  }
  // Queued last, so the failure path above can free the IRP without unlinking it. The status block
  // and event stay the caller's and must outlive the request; a null Event just means no signal.
  IopQueueThreadIrp(irp);
  return irp;
}

PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                  PLARGE_INTEGER StartingOffset, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  PIRP irp = BuildFsdRequest(MajorFunction, DeviceObject, Buffer, Length, StartingOffset, IoStatusBlock);
  if (irp == nullptr) return nullptr;
  irp->UserEvent = Event;
  // Added to the flags, not assigned, because the buffer setup has already stored flags that
  // completion acts on.
  irp->Flags |= IRP_SYNCHRONOUS_API;
  IopQueueThreadIrp(irp);
  return irp;
}

// Neither signals an event nor joins the thread's list, so the caller learns of the end through a
// completion routine or the status block.
PIRP IoBuildAsynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                   PLARGE_INTEGER StartingOffset, PIO_STATUS_BLOCK IoStatusBlock) {
  return BuildFsdRequest(MajorFunction, DeviceObject, Buffer, Length, StartingOffset, IoStatusBlock);
}

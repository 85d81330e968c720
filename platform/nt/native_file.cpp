// The native file API of user-mode callers. Requests run with RequestorMode
// UserMode in the calling thread, which keeps them on its IrpList until they
// complete.
#include "nt/ntfile.h"

#include "io_manager.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"

namespace {

// A request on an open file, with what it needs to finish: the file and
// event it references and the event a synchronous caller waits on.
class UserRequest {
 public:
  // Collects all that a request needs before its buffers are set up. On success the request holds
  // the file, the optional event and the IRP, and the caller must go on to Abandon or Send. On
  // failure whatever was taken so far has been given back and the caller just returns the status.
  NTSTATUS Begin(HANDLE fileHandle, HANDLE eventHandle, PIO_APC_ROUTINE apcRoutine, PIO_STATUS_BLOCK ioStatusBlock,
                 UCHAR major, const char* what) {
    KiCheckIrqlAtMost(PASSIVE_LEVEL, what);
    NT_ASSERT_MSG(apcRoutine == nullptr, "%s with a user APC routine, which the stand-in does not provide", what);
    // The type argument makes a handle to something else, such as an event, fail with
    // STATUS_OBJECT_TYPE_MISMATCH. The reference keeps the file alive even if its handle is closed
    // during the request.
    NTSTATUS status =
        ObReferenceObjectByHandle(fileHandle, 0, *IoFileObjectType, UserMode, reinterpret_cast<PVOID*>(&file_), nullptr);
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_OBJECT device = file_->DeviceObject;
    if (device->DeviceObjectExtension->DeletePending) {
      // The class has no destructor that releases anything, so each early return has to undo the
      // earlier steps by hand.
      ObDereferenceObject(file_);
      return STATUS_DELETE_PENDING;
    }
    PKEVENT event = nullptr;
    if (eventHandle != nullptr) {
      status = ObReferenceObjectByHandle(eventHandle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                         reinterpret_cast<PVOID*>(&event), nullptr);
      if (!NT_SUCCESS(status)) {
        ObDereferenceObject(file_);
        return status;
      }
      // A signal left over from an earlier request would otherwise end the wait for this one at
      // once.
      KeClearEvent(event);
    }
    irp_ = IopAllocateIrp(device->StackSize, true);
    if (irp_ == nullptr) {
      if (event != nullptr) ObDereferenceObject(event);
      ObDereferenceObject(file_);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    synchronous_ = (file_->Flags & FO_SYNCHRONOUS_IO) != 0;
    // A notification event stays signalled, so a wait that starts after completion still returns.
    KeInitializeEvent(&done_, NotificationEvent, FALSE);
    irp_->RequestorMode = UserMode;
    irp_->UserIosb = ioStatusBlock;
    // A synchronous caller without an event of its own waits on ours.
    irp_->UserEvent = event != nullptr ? event : synchronous_ ? &done_ : nullptr;
    // Tells a caller's event, which carries an object reference, from done_, a plain KEVENT
    // without an object header that must not be dereferenced as an object.
    irp_->Iop.EventReferenced = event != nullptr;
    irp_->Iop.FileReferenced = TRUE;
    irp_->Iop.Origin = IopOriginNative;
    irp_->Tail.Overlay.OriginalFileObject = file_;
    // The next stack location becomes the current one of the driver that IoCallDriver passes the
    // request to.
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp_);
    stack->MajorFunction = major;
    stack->FileObject = file_;
    return STATUS_SUCCESS;
  }

  // Releases a request whose buffers could not be set up.
  NTSTATUS Abandon(NTSTATUS status) {
    // The event pointer is read from the IRP, so this must happen before the IRP's memory is
    // freed.
    if (irp_->Iop.EventReferenced) ObDereferenceObject(irp_->UserEvent);
    IopFreeIrpMemory(irp_);
    ObDereferenceObject(file_);
    return status;
  }

  PIRP Irp() const { return irp_; }
  PDEVICE_OBJECT Device() const { return file_->DeviceObject; }

  // Sends the request; a synchronous file returns only when it is complete.
  NTSTATUS Send(PIO_STATUS_BLOCK ioStatusBlock) {
    // Copied beforehand because the driver may complete the IRP during the call below, after which
    // the IRP must not be touched.
    PKEVENT waitOn = irp_->UserEvent;
    // Queued before the driver runs, since a request completed within the call has to be on the
    // thread's list already.
    IopQueueThreadIrp(irp_);
    NTSTATUS status = IoCallDriver(file_->DeviceObject, irp_);
    // On a file without FO_SYNCHRONOUS_IO, STATUS_PENDING goes straight back to the caller, who
    // learns of completion through the event or status block.
    if (synchronous_ && status == STATUS_PENDING) {
      KeWaitForSingleObject(waitOn, Executive, UserMode, FALSE, nullptr);
      // STATUS_PENDING only said that the request was unfinished; the final status is in the
      // caller's block, not in the IRP, which may be gone.
      status = ioStatusBlock->Status;
    }
    return status;
  }

 private:
  PFILE_OBJECT file_ = nullptr;
  PIRP irp_ = nullptr;
  bool synchronous_ = false;
  // Part of this object, and so on the calling thread's stack. Only synchronous requests use it,
  // because their Send does not return until the request is complete; an asynchronous one would
  // signal a dead stack frame.
  KEVENT done_;
};

// The common path of reads and writes: take the references, attach the buffer, fill in offset and
// key, send. Only the major code and the name used in messages differ.
NTSTATUS ReadWrite(UCHAR major, HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                   PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key,
                   const char* what) {
  UserRequest request;
  NTSTATUS status = request.Begin(FileHandle, Event, ApcRoutine, IoStatusBlock, major, what);
  if (!NT_SUCCESS(status)) return status;
  PIRP irp = request.Irp();
  status = IopSetReadWriteBuffers(irp, request.Device(), major, Buffer, Length, UserMode);
  // A buffer that is refused, for instance pool memory passed by a user-mode caller, ends here and
  // the driver does not see the request.
  if (!NT_SUCCESS(status)) return request.Abandon(status);
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  // A missing offset means 0, not a current file position, and a missing key means 0 as well.
  // Writes are filled in through Parameters.Read too.
  stack->Parameters.Read.ByteOffset.QuadPart = ByteOffset != nullptr ? ByteOffset->QuadPart : 0;
  stack->Parameters.Read.Key = Key != nullptr ? *Key : 0;
  return request.Send(IoStatusBlock);
}

}  // namespace

// Opens the named object and puts a handle to it in the current process's table. The unnamed
// parameters are ignored; only the name, access, options and disposition reach the open. The
// handle is cleared first, so a failed open leaves NULL.
NTSTATUS NtCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER, ULONG, ULONG, ULONG CreateDisposition,
                      ULONG CreateOptions, PVOID, ULONG) {
  *FileHandle = nullptr;
  PFILE_OBJECT file;
  NTSTATUS status = IopOpenFile(ObjectAttributes->ObjectName, UserMode, DesiredAccess, CreateOptions,
                                CreateDisposition, &file);
  IoStatusBlock->Status = status;
  IoStatusBlock->Information = 0;
  if (!NT_SUCCESS(status)) return status;
  // The handle takes over the reference that the open returned, so none is dropped here.
  status = ObInsertObject(file, UserMode, FileHandle);
  IoStatusBlock->Status = status;
  return status;
}

NTSTATUS NtDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID,
                               PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode, PVOID InputBuffer,
                               ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength) {
  UserRequest request;
  NTSTATUS status =
      request.Begin(FileHandle, Event, ApcRoutine, IoStatusBlock, IRP_MJ_DEVICE_CONTROL, "NtDeviceIoControlFile");
  if (!NT_SUCCESS(status)) return status;
  // The low two bits of a control code give its transfer method: 0 is buffered and 3 is neither,
  // while 1 and 2 are the direct ones that stop here. A code ending in hex digit 4 has method 0,
  // one ending in 7 has method 3.
  NT_ASSERT_MSG((IoControlCode & 3) == METHOD_BUFFERED || (IoControlCode & 3) == METHOD_NEITHER,
                "NtDeviceIoControlFile with code 0x%08X: direct-I/O device controls from user mode are not provided",
                IoControlCode);
  status = IopSetDeviceControlBuffers(request.Irp(), IoControlCode, InputBuffer, InputBufferLength, OutputBuffer,
                                      OutputBufferLength, UserMode);
  if (!NT_SUCCESS(status)) return request.Abandon(status);
  return request.Send(IoStatusBlock);
}

NTSTATUS NtReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID, PIO_STATUS_BLOCK IoStatusBlock,
                    PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key) {
  return ReadWrite(IRP_MJ_READ, FileHandle, Event, ApcRoutine, IoStatusBlock, Buffer, Length, ByteOffset, Key,
                   "NtReadFile");
}

NTSTATUS NtWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID,
                     PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                     PULONG Key) {
  return ReadWrite(IRP_MJ_WRITE, FileHandle, Event, ApcRoutine, IoStatusBlock, Buffer, Length, ByteOffset, Key,
                   "NtWriteFile");
}

// Cancels what the current thread has outstanding on this one file; requests of other threads are
// left alone. The status block is written only on success, so a bad handle leaves it unchanged.
NTSTATUS NtCancelIoFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "NtCancelIoFile");
  PFILE_OBJECT file;
  NTSTATUS status =
      ObReferenceObjectByHandle(FileHandle, 0, *IoFileObjectType, UserMode, reinterpret_cast<PVOID*>(&file), nullptr);
  if (!NT_SUCCESS(status)) return status;
  PETHREAD thread = PsGetCurrentThread();
  IopCancelThreadIrps(thread, file);
  // Cancelling only asks for an early end, so the requests are waited for before success is
  // reported. The reference taken above keeps the file valid until then.
  IopWaitForThreadIrps(thread, file, "NtCancelIoFile");
  ObDereferenceObject(file);
  IoStatusBlock->Status = STATUS_SUCCESS;
  IoStatusBlock->Information = 0;
  return STATUS_SUCCESS;
}

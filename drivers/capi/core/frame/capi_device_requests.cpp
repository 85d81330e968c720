/*
 * Turns requests on a CAPI device into calls of the CAL layer and completes them with the CAPI
 * info translated to an NTSTATUS. The link between the two is the file object's context, which
 * holds the ApplID: create clears it, a successful registration sets it, and release and close
 * clear it again. Writes, puts and gets are refused while it is 0. Except for a get, which is
 * handed on and may pend, each request is completed before its handler returns. The interrupt
 * routines at the end share the device extension with the requests and leave the waking of waiters
 * to the DPC.
 */
#include "capi_device_requests.h"

#include <span>

#include "adapter_seams.h"
#include "cal_operations.h"
#include "capi/capi_bytes.h"
#include "capi/capi_device.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_device_extension.h"
#include "capi_info_status.h"
#include "driver_entry.h"
#include "entity_worker.h"
#include "nt/mdl.h"
#include "nt/rtl.h"

namespace {

CapiDeviceExtension* ExtensionOf(PDEVICE_OBJECT device) {
  return static_cast<CapiDeviceExtension*>(device->DeviceExtension);
}

CCHAR Boost(PDEVICE_OBJECT device) { return static_cast<CCHAR>(ExtensionOf(device)->ControllerConfig.BoostValue); }

// The status is returned from the parameter and not from the request, because the request may be
// gone once IoCompleteRequest has been called. No caller may touch it afterwards either.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR boost) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, boost);
  return status;
}

// The number itself is stored in the pointer, so there is no memory behind the context and nothing
// to free when the file goes.
void SetFileApplId(PFILE_OBJECT file, USHORT applId) {
  file->FsContext = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(applId));
}

// Information requests: the CAL_GetInfo kind and the output it fills.
struct InfoRequest {
  ULONG code;
  USHORT kind;
  ULONG outputLength;
};

constexpr InfoRequest kInfoRequests[] = {
    {IOCTL_CAPI_GET_MANUFACTURER, CAL_INFO_MANUFACTURER, CAPI_MANUFACTURER_LENGTH},
    {IOCTL_CAPI_GET_VERSION, CAL_INFO_VERSION, CAPI_VERSION_LENGTH},
    {IOCTL_CAPI_GET_SERIAL_NUMBER, CAL_INFO_SERIAL_NUMBER, CAPI_SERIAL_NUMBER_LENGTH},
    {IOCTL_CAPI_GET_PROFILE, CAL_INFO_PROFILE, CAPI_PROFILE_LENGTH},
};

// A file holds one application at most: a second registration is refused until a release has
// cleared the first. The ApplID is stored only on success, so a file whose limits were refused can
// try again.
NTSTATUS Register(PDEVICE_OBJECT device, PIRP irp, PFILE_OBJECT file, ULONG inputLength) {
  if (FileApplId(file) != 0) return Complete(irp, STATUS_UNSUCCESSFUL, 0, Boost(device));
  if (inputLength < sizeof(CapiRegisterParams)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, Boost(device));
  // The reader covers exactly the structure, even if the caller sent more. Its four words lie at
  // the byte offsets 0, 2, 4 and 6.
  CapiByteReader params(std::span(static_cast<const UCHAR*>(irp->AssociatedIrp.SystemBuffer), sizeof(CapiRegisterParams)));
  CapiDeviceExtension* extension = ExtensionOf(device);
  USHORT applId = 0;
  const USHORT info = CAL_Register(&extension->CalContext, extension, params.Word(0), params.Word(2), params.Word(4),
                                   params.Word(6), &applId);
  if (info == CAPI_NOERROR) SetFileApplId(file, applId);
  return Complete(irp, CapiInfoToNtStatus(info), 0, Boost(device));
}

NTSTATUS Information(PDEVICE_OBJECT device, PIRP irp, const InfoRequest& request, ULONG inputLength,
                     ULONG outputLength) {
  // A short buffer is refused before anything is read or written.
  if (outputLength < request.outputLength) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, Boost(device));
  USHORT controller = 0;
  auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  if (request.kind == CAL_INFO_PROFILE) {
    if (inputLength < sizeof(USHORT)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, Boost(device));
    // Input and output share the one system buffer, so the controller number must be read before
    // the buffer is cleared for the answer. In the other order each profile request would ask for
    // controller 0.
    controller = CapiByteReader(std::span<const UCHAR>(buffer, sizeof(USHORT))).Word(0);
    RtlZeroMemory(buffer, request.outputLength);
  }
  const USHORT info = CAL_GetInfo(&ExtensionOf(device)->CalContext, controller, request.kind, buffer);
  // A failed request reports 0 bytes, so the I/O manager copies no output back to the caller.
  return Complete(irp, CapiInfoToNtStatus(info), info == CAPI_NOERROR ? request.outputLength : 0, Boost(device));
}

// How many bytes a written message occupies, or 0 when the buffer is
// shorter than what the message claims.
ULONG ClaimedLength(std::span<const UCHAR> buffer) {
  CapiByteReader reader(buffer);
  const USHORT commandWord = reader.Word(CAPI_MSG_COMMAND);
  ULONG claimed = reader.Word(CAPI_MSG_LENGTH);
  // The data of a DATA_B3_REQ follow the message in the same buffer, so they count as well; the
  // message's own length word is not used for this command.
  if (commandWord == CAPI_DATA_B3_REQ) claimed = CAPI_DATA_B3_MESSAGE_SIZE + reader.Word(CAPI_DATA_B3_DATA_LENGTH);
  // The reader is asked only after the last read, so a buffer that ends before one of the needed
  // fields is caught here.
  if (reader.Short() || claimed > buffer.size()) return 0;
  return claimed;
}

}  // namespace

USHORT FileApplId(PFILE_OBJECT file) { return static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(file->FsContext) & 0xFFFF); }

NTSTATUS NtCapiCreate(PDEVICE_OBJECT, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file == nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
  // Opening does not register: the file starts without an application and gets one by
  // IOCTL_CAPI_REGISTER.
  SetFileApplId(file, 0);
  return Complete(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
}

// A program that ends without releasing loses its application here. Close succeeds whatever the
// release answers, since the caller could do nothing about it.
NTSTATUS NtCapiClose(PDEVICE_OBJECT device, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file != nullptr && FileApplId(file) != 0) {
    NtReleaseApplication(ExtensionOf(device), FileApplId(file));
    SetFileApplId(file, 0);
  }
  return Complete(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
}

NTSTATUS NtCapiCleanup(PDEVICE_OBJECT, PIRP irp) {
  // The I/O manager does not act on a cleanup's status.
  return Complete(irp, STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
}

NTSTATUS NtCapiShutdown(PDEVICE_OBJECT device, PIRP irp) {
  // This goes through the whole controller, not just the application of the file that the request
  // came with.
  NtReleaseAllApplications(device);
  return Complete(irp, STATUS_SUCCESS, 0, Boost(device));
}

// Handles registration, release and the information codes of the table. The internal put and get
// codes are not known here and end as an invalid parameter like any other code.
NTSTATUS NtCapiDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PFILE_OBJECT file = stack->FileObject;
  if (file == nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0, Boost(device));
  const auto& parameters = stack->Parameters.DeviceIoControl;
  const ULONG code = parameters.IoControlCode;
  if (code == IOCTL_CAPI_REGISTER) return Register(device, irp, file, parameters.InputBufferLength);
  if (code == IOCTL_CAPI_RELEASE) {
    // A file without an application passes 0, and the release's own answer becomes the status. The
    // context is cleared in either case, so the file can register again.
    const USHORT info = NtReleaseApplication(ExtensionOf(device), FileApplId(file));
    SetFileApplId(file, 0);
    return Complete(irp, CapiInfoToNtStatus(info), 0, Boost(device));
  }
  for (const InfoRequest& request : kInfoRequests) {
    if (request.code == code) {
      return Information(device, irp, request, parameters.InputBufferLength, parameters.OutputBufferLength);
    }
  }
  return Complete(irp, STATUS_INVALID_PARAMETER, 0, Boost(device));
}

// The checks run in an order that matters: file and buffer, then the application, then the
// mapping, then the claimed length. The message is changed only after the last of them, so a
// refused write leaves the caller's bytes alone.
NTSTATUS NtCapiWrite(PDEVICE_OBJECT device, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file == nullptr || irp->MdlAddress == nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0, Boost(device));
  const USHORT applId = FileApplId(file);
  if (applId == 0) return Complete(irp, CapiInfoToNtStatus(CAPI_ILLEGAL_APPLICATION), 0, Boost(device));
  auto* message = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  if (message == nullptr) return Complete(irp, CapiInfoToNtStatus(CAPI_MESSAGE_OS_RESOURCE), 0, Boost(device));
  const std::span<UCHAR> buffer(message, MmGetMdlByteCount(irp->MdlAddress));
  // Refused before the ApplID is written: the driver reads no byte past the
  // ones written.
  const ULONG claimed = ClaimedLength(buffer);
  if (claimed == 0) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, Boost(device));
  // The file's own ApplID replaces what the caller wrote, so a program cannot send in the name of
  // another application.
  CapiByteWriter(buffer).Word(CAPI_MSG_APPL_ID, applId);
  const bool dataB3 = CapiByteReader(buffer).Word(CAPI_MSG_COMMAND) == CAPI_DATA_B3_REQ;
  // The DATA_B3 slot takes the data from behind the message; the caller's
  // own Data field stays as written.
  const USHORT info = CAL_PutMessage(&ExtensionOf(device)->CalContext, message, static_cast<USHORT>(claimed),
                                     dataB3 ? message + CAPI_DATA_B3_MESSAGE_SIZE : nullptr, TRUE);
  // The bytes reported are those of the message and its data; anything behind them in the caller's
  // buffer is not counted.
  return Complete(irp, CapiInfoToNtStatus(info), info == CAPI_NOERROR ? claimed : 0, Boost(device));
}

// The kernel clients' way in. The structure is reached through the caller's own pointer and not
// through a system copy, so it must stay valid until the request completes.
NTSTATUS NtCapiInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PFILE_OBJECT file = stack->FileObject;
  if (file == nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0, Boost(device));
  const auto& parameters = stack->Parameters.DeviceIoControl;
  if (parameters.IoControlCode != IOCTL_CAPI_PUT_MESSAGE_INTERNAL &&
      parameters.IoControlCode != IOCTL_CAPI_GET_MESSAGE_INTERNAL) {
    return Complete(irp, STATUS_INVALID_PARAMETER, 0, Boost(device));
  }
  auto* kernelMessage = static_cast<CapiKernelMessage*>(parameters.Type3InputBuffer);
  // Checked before the application, so a structure that is too short is reported as such even for
  // a file that never registered.
  if (kernelMessage == nullptr || parameters.InputBufferLength < sizeof(CapiKernelMessage)) {
    return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, Boost(device));
  }
  const USHORT applId = FileApplId(file);
  if (applId == 0) return Complete(irp, CapiInfoToNtStatus(CAPI_ILLEGAL_APPLICATION), 0, Boost(device));
  if (parameters.IoControlCode == IOCTL_CAPI_GET_MESSAGE_INTERNAL) {
    // The marker must be set before the request is handed on: it may pend there, and whoever
    // delivers the message later reads from it that this is a get and not a READ.
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(kGetMarker);
    return CapiReadRequest(ExtensionOf(device), irp, applId);
  }
  auto* message = static_cast<UCHAR*>(kernelMessage->message);
  if (message == nullptr) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, Boost(device));
  // A kernel client's message is as long as it says; that is its duty.
  CapiByteWriter(std::span(message, CAPI_MSG_HEADER_SIZE)).Word(CAPI_MSG_APPL_ID, applId);
  const USHORT length = CapiByteReader(std::span<const UCHAR>(message, CAPI_MSG_HEADER_SIZE)).Word(CAPI_MSG_LENGTH);
  const USHORT info = CAL_PutMessage(&ExtensionOf(device)->CalContext, message, length,
                                     static_cast<const UCHAR*>(kernelMessage->data), TRUE);
  return Complete(irp, CapiInfoToNtStatus(info), info == CAPI_NOERROR ? length : 0, Boost(device));
}

// Applications are released first, while the controller is still initialised, since their release
// works on the CAL context.
NTSTATUS NtCapiUnloadHook(PDEVICE_OBJECT device) {
  NtReleaseAllApplications(device);
  DeviceDeinit(device->DriverObject, device);
  return 0;
}

bool NtReleaseAllApplications(PDEVICE_OBJECT device) {
  CapiDeviceExtension* extension = ExtensionOf(device);
  bool released = false;
  const ULONG applications = CAL_GetMaxApplications(&extension->CalContext);
  // The counter is a ULONG so that the loop also ends at 65535 applications, where a USHORT would
  // wrap to 0.
  for (ULONG applId = 1; applId <= applications; ++applId) {
    // The release stands on the right of |=, which does not short-circuit, so the remaining
    // applications are released even after one has succeeded.
    released |= NtReleaseApplication(extension, static_cast<USHORT>(applId)) == CAPI_NOERROR;
  }
  return released;
}

BOOLEAN NtCapiIsr(PKINTERRUPT, PVOID context) {
  auto* extension = static_cast<CapiDeviceExtension*>(context);
  // During the interrupt test the board's service is not asked: the interrupt is claimed at once
  // and the DPC sets the event that the test waits for.
  if (extension->CalContext.calState == CAL_STATE_INTERRUPT_TEST) {
    IoRequestDpc(extension->Header.DeviceObject, nullptr, nullptr);
    return TRUE;
  }
  const BOOLEAN claimed = BoardInterruptService(extension->CalContext.adapter);
  // The service may have queued work for the stack thread or a connection's
  // worker.
  if (claimed && EntityWorkPending()) IoRequestDpc(extension->Header.DeviceObject, nullptr, nullptr);
  // FALSE tells the kernel that the interrupt was not this board's, so that another driver on a
  // shared line gets its turn.
  return claimed;
}

// Serves both reasons for queuing it, the interrupt test and pending work, by setting the same
// event.
void NtCapiDpc(PKDPC, PDEVICE_OBJECT device, PIRP, PVOID) {
  KeSetEvent(&ExtensionOf(device)->InterruptEvent, 16, FALSE);
}

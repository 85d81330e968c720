/*
 * Gives a driver one named device with a symbolic link and answers its control requests.
 * CreateTestDevice builds everything and installs the handlers, Control answers at once or passes
 * the request to the late answers, and Unload takes it all down. The names, the answer function
 * and the pool block are shared file state, so one image serves one device.
 */
#include <algorithm>
#include <iterator>
#include <string_view>

#include "late_answers.h"
#include "nt/ex.h"
#include "nt/rtl.h"
#include "test_device.h"

namespace machinetest {
namespace {

// A kernel image allocates only from pool: names live in fixed buffers.
struct CountedName {
  // The counted string points into this array, so a copy of the struct would still refer to the
  // original's text.
  WCHAR text[64];
  UNICODE_STRING counted;

  void Set(std::u16string_view prefix, std::u16string_view name) {
    // Longer names are cut at 64 characters. Length counts bytes without a terminator:
    // \Device\MachAlpha has 17 characters, so 34 bytes at two bytes each.
    const std::size_t length = std::min(prefix.size() + name.size(), std::size(text));
    for (std::size_t i = 0; i < length; ++i) text[i] = i < prefix.size() ? prefix[i] : name[i - prefix.size()];
    counted.Buffer = text;
    counted.Length = counted.MaximumLength = static_cast<USHORT>(length * sizeof(WCHAR));
  }
};

CountedName deviceName;
CountedName linkName;
ULONG (*answerOf)() = nullptr;
PVOID held = nullptr;

NTSTATUS OpenClose(PDEVICE_OBJECT, PIRP irp) { return FinishRequest(irp, STATUS_SUCCESS, 0); }

NTSTATUS Control(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  // Checked before the code, so an unknown code with a short buffer also gets
  // STATUS_BUFFER_TOO_SMALL.
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) {
    return FinishRequest(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  ULONG value;
  if (code == IOCTL_TEST_COUNTER) {
    value = BumpCounter();
  } else if (code == IOCTL_TEST_ANSWER) {
    value = answerOf();
  } else if (code == IOCTL_TEST_LATE_ANSWER) {
    // The request may already be completed when this returns, so it must not be touched
    // afterwards.
    return AnswerLater(irp, answerOf());
  } else {
    return FinishRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &value, sizeof value);
  return FinishRequest(irp, STATUS_SUCCESS, sizeof value);
}

void Unload(PDRIVER_OBJECT driver) {
  // The thread must end before the device and the driver's code go away.
  StopLateAnswers();
  IoDeleteSymbolicLink(&linkName.counted);
  while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  ExFreePoolWithTag(held, kTestPoolTag);
  held = nullptr;
}

}  // namespace

NTSTATUS FinishRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the argument, because the request may be gone once it is completed.
  return status;
}

NTSTATUS CreateTestDevice(PDRIVER_OBJECT driver, const char16_t* name, ULONG (*answer)()) {
  answerOf = answer;
  deviceName.Set(u"\\Device\\", name);
  linkName.Set(u"\\DosDevices\\", name);
  held = ExAllocatePoolWithTag(NonPagedPool, 100, kTestPoolTag);
  if (held == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, 0, &deviceName.counted, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (NT_SUCCESS(status)) {
    device->Flags |= DO_BUFFERED_IO;
    status = IoCreateSymbolicLink(&linkName.counted, &deviceName.counted);
    if (NT_SUCCESS(status)) {
      status = StartLateAnswers();
      // Each failure undoes the steps before it, in reverse: the link here, then the device, then
      // the pool block.
      if (!NT_SUCCESS(status)) IoDeleteSymbolicLink(&linkName.counted);
    }
    if (!NT_SUCCESS(status)) IoDeleteDevice(device);
  }
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(held, kTestPoolTag);
    held = nullptr;
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = OpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = OpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

}  // namespace machinetest

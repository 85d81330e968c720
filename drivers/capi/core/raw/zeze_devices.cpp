/*
 * Creates the two raw B-channel devices and the counter device, each under a symbolic link, and
 * fills their extensions with request handlers. All three extensions point to one channel record
 * inside the first device's extension, so that device has to outlive the other two. Installation
 * only places functions in the driver's seams. Creation runs later through its seam and needs a
 * CAPI device whose adapter is already set, because the record takes channel addresses out of it.
 */
#include "zeze_devices.h"

#include <cstring>
#include <string_view>

#include "adapter_record.h"
#include "adapter_seams.h"
#include "capi_device_extension.h"
#include "forward_seams.h"
#include "nt/dbg.h"
#include "zeze_channel.h"
#include "zeze_requests.h"
#include "zeze_transfer.h"

namespace {

// The binding found in the seam at install time; the wrapper that replaces it calls this one
// first.
void (*bindBchCallbacks)(AdapterRecord* controller) = nullptr;

// Returns the parameter and not the request's own field, because the request may be gone once
// IoCompleteRequest returns.
NTSTATUS Answer(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Succeed(PDEVICE_OBJECT, PIRP irp) { return Answer(irp, STATUS_SUCCESS); }
NTSTATUS Refuse(PDEVICE_OBJECT, PIRP irp) { return Answer(irp, STATUS_UNSUCCESSFUL); }
NTSTATUS NoUnloadWork(PDEVICE_OBJECT) { return 0; }

struct Names {
  const char16_t* device;
  const char16_t* link;
};

const Names kB1{u"\\Device\\ZEZE_B1", u"\\DosDevices\\ZEZE_B1"};
const Names kB2{u"\\Device\\ZEZE_B2", u"\\DosDevices\\ZEZE_B2"};
const Names kUvperf{u"\\Device\\UVPERF", u"\\DosDevices\\UVPERF"};

// The length is in bytes and leaves out the terminating null: the 15 characters of the first
// device name give 30. The text is not copied, so it has to outlive the result; the literals in
// the name constants do.
UNICODE_STRING Counted(const char16_t* text) {
  const auto bytes = static_cast<USHORT>(std::u16string_view(text).size() * sizeof(WCHAR));
  return {bytes, bytes, const_cast<PWSTR>(reinterpret_cast<const WCHAR*>(text))};
}

// The link text has to fit LinkNameBuffer. LinkName points into the header itself, so a header
// copied elsewhere would still refer to the old buffer.
void FillHeader(DeviceExtensionHeader& header, PDEVICE_OBJECT device, const char16_t* link) {
  const std::u16string_view name(link);
  header.Shutdown = Succeed;
  header.UnloadHook = NoUnloadWork;
  header.DeviceObject = device;
  std::memcpy(header.LinkNameBuffer, name.data(), name.size() * sizeof(WCHAR));
  header.LinkName = {static_cast<USHORT>(name.size() * sizeof(WCHAR)), sizeof header.LinkNameBuffer,
                     header.LinkNameBuffer};
}

void FillRawHeader(DeviceExtensionHeader& header, PDEVICE_OBJECT device, const char16_t* link) {
  FillHeader(header, device, link);
  header.Create = ZezeCreate;
  header.Close = ZezeClose;
  header.Cleanup = ZezeCleanup;
  header.Read = ZezeRead;
  header.Write = ZezeWrite;
  header.DeviceControl = ZezeDeviceControl;
  header.InternalDeviceControl = Refuse;
}

// Reads and writes here succeed at once with zero bytes; the counters come out through device
// control alone.
void FillCounterHeader(DeviceExtensionHeader& header, PDEVICE_OBJECT device, const char16_t* link) {
  FillHeader(header, device, link);
  header.Create = Succeed;
  header.Close = Succeed;
  header.Cleanup = Succeed;
  header.Read = Succeed;
  header.Write = Succeed;
  header.DeviceControl = UvperfDeviceControl;
  header.InternalDeviceControl = Succeed;
}

// The device with its link; null after printing what failed.
PDEVICE_OBJECT CreateWithLink(PDRIVER_OBJECT driver, ULONG extensionSize, const Names& names, const char* what,
                              bool printDeviceFailure, NTSTATUS* status) {
  UNICODE_STRING deviceName = Counted(names.device);
  PDEVICE_OBJECT device = nullptr;
  *status = IoCreateDevice(driver, extensionSize, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(*status)) {
    // The flag silences only this message; a failed link is printed for every device.
    if (printDeviceFailure) DbgPrint("IoCreateDevice(%s) failed\n", what);
    return nullptr;
  }
  // FillRecord sets neither Open, the request counts nor the counters, so they start from this
  // zeroing.
  std::memset(device->DeviceExtension, 0, extensionSize);
  UNICODE_STRING linkName = Counted(names.link);
  *status = IoCreateSymbolicLink(&linkName, &deviceName);
  if (!NT_SUCCESS(*status)) {
    DbgPrint("IoCreateSymbolicLink(%s) failed\n", what);
    // The caller gets a device with its link or nothing at all, and has no half-made device to
    // undo.
    IoDeleteDevice(device);
    return nullptr;
  }
  return device;
}

// The link goes first, so that at no moment does it name a deleted device.
void Remove(PDEVICE_OBJECT device, const Names& names) {
  UNICODE_STRING linkName = Counted(names.link);
  IoDeleteSymbolicLink(&linkName);
  IoDeleteDevice(device);
}

// Expects a zeroed record at its final address: list heads point to themselves, and the DPCs and
// the lookup table keep the channel's address.
void FillRecord(ZezeDeviceRecord& record, PDEVICE_OBJECT capiDevice, ULONG n) {
  auto* capiExtension = static_cast<CapiDeviceExtension*>(capiDevice->DeviceExtension);
  record.CapiDevice = capiDevice;
  record.CapiExtension = capiExtension;
  record.ControllerIndex = n;
  for (ULONG i = 0; i < BCH_CHANNELS; ++i) {
    ZezeChannel& channel = record.Channels[i];
    InitializeListHead(&channel.ReadQueue);
    InitializeListHead(&channel.WriteQueue);
    InitializeListHead(&channel.ReadsDone);
    InitializeListHead(&channel.WritesDone);
    channel.Device = &record;
    channel.Bch = &capiExtension->CalContext.adapter->BChannels[i];
    KeInitializeDpc(&channel.ReadDoneDpc, ZezeReadDoneDpc, &channel);
    KeInitializeDpc(&channel.WriteDoneDpc, ZezeWriteDoneDpc, &channel);
    // The chip callbacks receive only the B-channel record; this entry leads them back to the
    // channel.
    ZezeSetLookup(i, &channel, channel.Bch);
  }
}

}  // namespace

// An index above 1 creates nothing. If the second raw device fails, the first is removed again. If
// the counter device fails, both raw devices stay and its status is returned.
NTSTATUS ZezeCreateExtraDevices(PDRIVER_OBJECT driver, PDEVICE_OBJECT capiDevice, ULONG n) {
  if (n > 1) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  PDEVICE_OBJECT b1 = CreateWithLink(driver, sizeof(ZezeB1Extension), kB1, "ZEZE_B1", true, &status);
  if (b1 == nullptr) return status;
  PDEVICE_OBJECT b2 = CreateWithLink(driver, sizeof(ZezeDeviceExtension), kB2, "ZEZE_B2", true, &status);
  if (b2 == nullptr) {
    Remove(b1, kB1);
    return status;
  }
  auto* b1Extension = static_cast<ZezeB1Extension*>(b1->DeviceExtension);
  ZezeDeviceRecord& record = b1Extension->Record;
  const PDEVICE_OBJECT raw[] = {b1, b2};
  const Names* names[] = {&kB1, &kB2};
  for (ULONG i = 0; i < BCH_CHANNELS; ++i) {
    auto* extension = static_cast<ZezeDeviceExtension*>(raw[i]->DeviceExtension);
    FillRawHeader(extension->Header, raw[i], names[i]->link);
    extension->ChannelIndex = i;
    extension->Record = &record;
    // With direct I/O the system locks the caller's buffer and describes it by an MDL, which
    // Transfer maps so that interrupt code can reach the bytes.
    raw[i]->Flags |= DO_DIRECT_IO;
  }
  FillRecord(record, capiDevice, n);

  PDEVICE_OBJECT counter = CreateWithLink(driver, sizeof(UvperfDeviceExtension), kUvperf, "UVPERF", false, &status);
  if (counter == nullptr) return status;
  auto* counterExtension = static_cast<UvperfDeviceExtension*>(counter->DeviceExtension);
  FillCounterHeader(counterExtension->Header, counter, kUvperf.link);
  counterExtension->Record = &record;
  counter->Flags |= DO_BUFFERED_IO;
  return status;
}

// To be called once: a second call would save the wrapper as the earlier binding, and the wrapper
// would then call itself without end.
void InstallRawDevices() {
  adapterSeams.createExtraDevices = [](PDRIVER_OBJECT driver, PDEVICE_OBJECT device, ULONG n) {
    return static_cast<ULONG>(ZezeCreateExtraDevices(driver, device, n));
  };
  bindBchCallbacks = forwardSeams.initBchCallbacks;
  forwardSeams.initBchCallbacks = [](AdapterRecord* controller) {
    // The earlier binding runs first; the idle tables are then filled to the controller's FIFO
    // size.
    if (bindBchCallbacks != nullptr) bindBchCallbacks(controller);
    InitIdleTables(controller);
  };
}

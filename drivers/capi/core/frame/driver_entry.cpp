/*
 * Loads and unloads the driver. On load it counts controller numbers up from 1, creates a device
 * and a symbolic link for each, and tries to bring the board up, until a number has no name. One
 * StartRun carries the counters, the detection state and the last status from attempt to attempt.
 * Requests reach their handlers through slots in the device extension, so the extension is filled
 * before the link exists. Flags in the extension record how far a start got, and the teardown of a
 * failed start goes by them.
 */
#include "driver_entry.h"

#include <array>
#include <cstring>
#include <string_view>

#include "adapter_seams.h"
#include "cal_operations.h"
#include "capi_device_extension.h"
#include "capi_device_requests.h"
#include "capi_layer_seams.h"
#include "error_report.h"
#include "interrupt_exclusion.h"
#include "nt/dbg.h"
#include "nt/rtl.h"
#include "registry_config.h"
#include "sec_station_keys.h"
#include "stack_mutex.h"
#include "system_init.h"

namespace {

constexpr std::u16string_view kDevicePrefix = u"\\Device\\";
constexpr std::u16string_view kLinkPrefix = u"\\DosDevices\\";
constexpr ULONG kDeviceNameCharacters = 40;
// The kernel counts in 100 ns units, so 10,000,000 of them make the second; a positive value would
// mean an absolute time.
constexpr LONGLONG kInterruptTestTimeout = -10'000'000;  // 1 s, relative

// The driver serves one controller: every controller's CalInitLayer would
// clear and refill the one adapter record a started controller runs on.
constexpr char kOnlyOneAdapter[] = "Only one ISDN adapter is supported by this driver";

// Each slot gets its own instance, which lets devices of one driver have different handlers. The
// cast needs the header at offset 0 of the extension, and the slot must be filled.
template <PDEVICE_HANDLER DeviceExtensionHeader::*slot>
NTSTATUS NtDispatchStub(PDEVICE_OBJECT device, PIRP irp) {
  auto* header = static_cast<DeviceExtensionHeader*>(device->DeviceExtension);
  return (header->*slot)(device, irp);
}

struct DispatchEntry {
  UCHAR major;
  PDRIVER_DISPATCH stub;
};

// Major functions not listed here keep the I/O manager's default handler, which fails the request.
constexpr std::array<DispatchEntry, 8> kDispatch{{
    {IRP_MJ_CREATE, NtDispatchStub<&DeviceExtensionHeader::Create>},
    {IRP_MJ_CLOSE, NtDispatchStub<&DeviceExtensionHeader::Close>},
    {IRP_MJ_CLEANUP, NtDispatchStub<&DeviceExtensionHeader::Cleanup>},
    {IRP_MJ_SHUTDOWN, NtDispatchStub<&DeviceExtensionHeader::Shutdown>},
    {IRP_MJ_READ, NtDispatchStub<&DeviceExtensionHeader::Read>},
    {IRP_MJ_WRITE, NtDispatchStub<&DeviceExtensionHeader::Write>},
    {IRP_MJ_DEVICE_CONTROL, NtDispatchStub<&DeviceExtensionHeader::DeviceControl>},
    {IRP_MJ_INTERNAL_DEVICE_CONTROL, NtDispatchStub<&DeviceExtensionHeader::InternalDeviceControl>},
}};

struct RegistryFailure {
  const char* text;
  NTSTATUS status;
};

// By GetRegistryConfig's result; any other result is the first one's.
constexpr std::array<RegistryFailure, 8> kRegistryFailures{{
    {nullptr, STATUS_SUCCESS},
    {"GetRegistryConfig unknown error", STATUS_UNSUCCESSFUL},
    {"Error reading registry", STATUS_UNSUCCESSFUL},
    {"Invalid configuration data", STATUS_UNSUCCESSFUL},
    {"Invalid CardType", STATUS_UNSUCCESSFUL},
    {"Invalid CardClass", STATUS_UNSUCCESSFUL},
    {"Adapter cannot be detected", STATUS_ADAPTER_HARDWARE_ERROR},
    {"Adapter cannot be initialized", STATUS_ADAPTER_HARDWARE_ERROR},
}};

// One run of DriverEntry over the controllers.
struct StartRun {
  PDRIVER_OBJECT driver;
  PUNICODE_STRING registryPath;
  DetectionState detection;
  ULONG found;
  ULONG started;
  USHORT n;
  // Written only by controllers that got as far as BringUpController, and returned by DriverEntry
  // only when none started.
  NTSTATUS lastStatus;
};

// NoController ends the loop in DriverEntry. Skipped means that the device or its link could not
// be created; Handled covers a failed start as well as a successful one.
enum class ControllerOutcome { NoController, Skipped, Handled };

// Why a controller's start stopped: its text (null: none) and status.
struct StartFailure {
  const char* text;
  NTSTATUS status;
};

void FillExtension(CapiDeviceExtension* extension, PDEVICE_OBJECT device, std::u16string_view name) {
  DeviceExtensionHeader& header = extension->Header;
  header.Create = NtCapiCreate;
  header.Close = NtCapiClose;
  header.Cleanup = NtCapiCleanup;
  header.Shutdown = NtCapiShutdown;
  header.Read = NtCapiRead;
  header.Write = NtCapiWrite;
  header.DeviceControl = NtCapiDeviceControl;
  header.InternalDeviceControl = NtCapiInternalDeviceControl;
  header.UnloadHook = NtCapiUnloadHook;
  header.DeviceObject = device;
  // The string points into the extension itself, so it is valid only as long as the device exists.
  header.LinkName = {0, sizeof header.LinkNameBuffer, header.LinkNameBuffer};
  std::memcpy(header.LinkNameBuffer, kLinkPrefix.data(), kLinkPrefix.size() * sizeof(WCHAR));
  std::memcpy(header.LinkNameBuffer + kLinkPrefix.size(), name.data(), name.size() * sizeof(WCHAR));
  // Length is in bytes and leaves out any terminating zero: the 12-character prefix and a
  // 5-character name give 34.
  header.LinkName.Length = static_cast<USHORT>((kLinkPrefix.size() + name.size()) * sizeof(WCHAR));
  extension->ResourcesReported = 0;
  extension->ResourcesAllocated = 0;
  extension->HardwareInitialised = 0;
  std::memset(&extension->ControllerConfig, 0, sizeof extension->ControllerConfig);
  std::memset(&extension->CalContext, 0, sizeof extension->CalContext);
  KeInitializeEvent(&extension->InterruptEvent, NotificationEvent, FALSE);
  InitializeListHead(&extension->PendingReads);
  KeInitializeSpinLock(&extension->PendingReadsLock);
  KeInitializeSpinLock(&extension->ApplicationLock);
}

// Steps 7 to 22 of a controller whose device and link exist; null text and
// success when it runs.
StartFailure BringUpController(StartRun& run, PDEVICE_OBJECT device) {
  auto* extension = static_cast<CapiDeviceExtension*>(device->DeviceExtension);
  ControllerConfig& config = extension->ControllerConfig;
  CalContext& context = extension->CalContext;

  // Checked before detection and CalInitLayer, so the running controller's adapter record stays
  // untouched. None of the extension's flags is set yet, which leaves DeviceDeinit nothing to
  // undo.
  if (run.started > 0) return {kOnlyOneAdapter, STATUS_DEVICE_CONFIGURATION_ERROR};

  const ULONG result = GetRegistryConfig(extension, run.registryPath, run.n, &run.detection);
  if (result != REGISTRY_CONFIG_OK) {
    // A result past the table, such as 9, takes entry 1 and is reported as an unknown error.
    const RegistryFailure& failure = result < kRegistryFailures.size() ? kRegistryFailures[result] : kRegistryFailures[1];
    return {failure.text, failure.status};
  }
  // FillExtension cleared this flag, so if it is set by now, GetRegistryConfig has set it and the
  // resources are not reported a second time.
  if (extension->ResourcesReported == 0) {
    if (ReportAdapterResources(run.driver, device) != 1) {
      // The board must not keep decoding the addresses that conflicted.
      if (config.CardKind == CARD_KIND_ISA_PNP) IsaPnpConfigure(extension, 0, 0);
      return {"Resource conflict", STATUS_INSUFFICIENT_RESOURCES};
    }
    extension->ResourcesReported = 1;
  }
  if (CalInitLayer(&context, &config) == 0) return {"CalInitLayer failed", STATUS_ADAPTER_HARDWARE_ERROR};
  const ULONG allocated = DeviceAllocResources(device);
  // Set before the result is checked, so that DeviceDeinit calls DeviceFreeResources after a
  // failed allocation too.
  extension->ResourcesAllocated = 1;
  if (allocated != 1) return {"DriverEntry - DeviceAllocResources failed", STATUS_INSUFFICIENT_RESOURCES};
  SetStackInterrupt(extension->InterruptObject);
  if (NtCalUpdateLayer(extension) == 0) {
    if (config.CardKind != CARD_KIND_PCI) {
      return {"DriverInit - NtCalUpdateLayer failed", STATUS_INSUFFICIENT_RESOURCES};
    }
    // The next PCI board of the bus scan is tried under the same n.
    DeviceFreeResources(device);
    // With n and found both 1, they drop to 0 here; the loop in DriverEntry makes n 1 again and
    // StartController counts found back to 1. The null text keeps the attempt out of the error
    // log, but StartController still deletes its device and link.
    run.found -= 1;
    run.n -= 1;
    return {nullptr, STATUS_INSUFFICIENT_RESOURCES};
  }
  // Set ahead of CAL_InitCardHardware, so a failure in that call or in a later step makes
  // DeviceDeinit shut the hardware down.
  extension->HardwareInitialised = 1;
  context.interrupt = extension->InterruptObject;
  if (char* firstLinePath = FirstLinePathOf(context.adapter); firstLinePath != nullptr) {
    StoreFirstLinePath(*reinterpret_cast<char(*)[kFirstLinePathBytes]>(firstLinePath), run.registryPath);
  }
  if (CAL_InitCardHardware(&config, &context) == 0) return {"CAL_InitCardHardware failed", STATUS_INSUFFICIENT_RESOURCES};
  if (config.CardKind != CARD_KIND_PCCARD_ATTR && !TestIntToPc(extension)) {
    return {"TestIntToPc failed", STATUS_INSUFFICIENT_RESOURCES};
  }
  context.calState = CAL_STATE_TEST_INTERRUPT;
  if (CAL_InitCardDriver(&context) == 0) return {"CAL_InitCardDriver failed", STATUS_IO_DEVICE_ERROR};
  extension->HardwareInitialised = 1;
  CreateExtraDevices(run.driver, device, run.n);
  CAL_StartPresencePoll(&context);
  // Past this point the start can no longer fail. The count also makes BringUpController refuse
  // every later controller.
  run.started += 1;
  EnableBoardInterrupts(extension);
  return {nullptr, STATUS_SUCCESS};
}

ControllerOutcome StartController(StartRun& run) {
  std::array<WCHAR, kDeviceNameCharacters> nameBuffer{};
  UNICODE_STRING deviceName{0, static_cast<USHORT>(nameBuffer.size() * sizeof(WCHAR)), nameBuffer.data()};
  RtlAppendUnicodeToString(&deviceName, kDevicePrefix.data());
  // The first number without a name ends the whole run: with names for 1 and 3 only, 3 is not
  // looked at.
  if (!GetControllerDeviceName(&deviceName, run.registryPath, run.n)) return ControllerOutcome::NoController;
  run.found += 1;

  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(run.driver, sizeof(CapiDeviceExtension), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                 &device))) {
    ReportDriverError(run.driver, "Couldn't create CAPI device", 1);
    return ControllerOutcome::Skipped;
  }
  auto* extension = static_cast<CapiDeviceExtension*>(device->DeviceExtension);
  // The name without its device prefix, which FillExtension puts behind the link prefix. It is a
  // view into nameBuffer and ends with this call.
  const std::u16string_view name(nameBuffer.data() + kDevicePrefix.size(),
                                 deviceName.Length / sizeof(WCHAR) - kDevicePrefix.size());
  FillExtension(extension, device, name);
  if (!NT_SUCCESS(IoCreateSymbolicLink(&extension->Header.LinkName, &deviceName))) {
    IoDeleteDevice(device);
    ReportDriverError(run.driver, "Couldn't create symbolic link", 1);
    return ControllerOutcome::Skipped;
  }
  // Direct I/O makes the I/O manager describe a reader's buffer by an MDL, which the read path
  // maps and takes the byte count from.
  device->Flags |= DO_DIRECT_IO;
  IoInitializeDpcRequest(device, NtCapiDpc);

  const StartFailure outcome = BringUpController(run, device);
  if (outcome.status != STATUS_SUCCESS) {
    if (outcome.text != nullptr) ReportDriverError(run.driver, outcome.text, 1);
    // The order matters: DeviceDeinit works on the extension and the link's name is stored in it,
    // so the device goes last.
    DeviceDeinit(run.driver, device);
    IoDeleteSymbolicLink(&extension->Header.LinkName);
    IoDeleteDevice(device);
  }
  run.lastStatus = outcome.status;
  return ControllerOutcome::Handled;
}

BOOLEAN CompletePendingReadsOf(CapiDeviceExtension* device) { return CompletePendingReads(device) ? TRUE : FALSE; }

}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  StackMutexInit();
  ReadDriverParameters(registryPath, &driverSettings);
  if (driverSettings.InitialBreakpoint != 0) DbgBreakPoint();
  // The key is installed only when the registry gave it in full length; with any other length the
  // call is left out.
  if (driverSettings.KeyEncryptionKeyLength == sizeof driverSettings.KeyEncryptionKey) {
    SecSetKeyEncryptionKey(driverSettings.KeyEncryptionKey);
  }
  driver->DriverUnload = DriverUnload;
  for (const DispatchEntry& entry : kDispatch) driver->MajorFunction[entry.major] = entry.stub;
  capiLayerSeams.completePendingReads = CompletePendingReadsOf;

  // The status stands for a run in which no controller reaches BringUpController.
  StartRun run{driver, registryPath, {}, 0, 0, 1, STATUS_UNSUCCESSFUL};
  InitDetectionState(&run.detection);
  if (CAL_InitGlobal() == 0) {
    ReportDriverError(driver, "CAL_InitGlobal failed", 1);
    return STATUS_IO_DEVICE_ERROR;
  }
  while (StartController(run) != ControllerOutcome::NoController) run.n += 1;

  // One running controller is enough for success: with found 3 and started 1 the driver stays
  // loaded and only logs the failure. When none started, StartController has already deleted the
  // devices it created, which matters because a failed DriverEntry gets no unload call.
  if (run.started == 0) return run.lastStatus;
  if (run.found > run.started) ReportDriverError(driver, "One or more ISDN adapters could not be initialized", 1);
  return STATUS_SUCCESS;
}

void DriverUnload(PDRIVER_OBJECT driver) {
  // The one adapter record belongs to the controller that started.
  for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr; device = device->NextDevice) {
    auto* header = static_cast<DeviceExtensionHeader*>(device->DeviceExtension);
    // The hook tells which devices carry a CapiDeviceExtension; the cast below holds only for
    // those.
    if (header->UnloadHook == NtCapiUnloadHook) {
      SystemExit(static_cast<CapiDeviceExtension*>(device->DeviceExtension)->CalContext.adapter);
      break;
    }
  }
  // IoDeleteDevice unlinks the device, so the head is read afresh each round. The hook must leave
  // the device in place, since its link name and the device itself are still used after it.
  while (driver->DeviceObject != nullptr) {
    PDEVICE_OBJECT device = driver->DeviceObject;
    auto* header = static_cast<DeviceExtensionHeader*>(device->DeviceExtension);
    header->UnloadHook(device);
    IoDeleteSymbolicLink(&header->LinkName);
    IoDeleteDevice(device);
  }
  SetStackInterrupt(nullptr);
}

bool TestIntToPc(CapiDeviceExtension* extension) {
  // A signal left from earlier would pass the test without an interrupt.
  KeClearEvent(&extension->InterruptEvent);
  if (CAL_TestInterrupt(&extension->CalContext) == 0) return true;  // the board has no test
  LARGE_INTEGER timeout;
  timeout.QuadPart = kInterruptTestTimeout;
  const NTSTATUS waited = KeWaitForSingleObject(&extension->InterruptEvent, Executive, KernelMode, FALSE, &timeout);
  KeClearEvent(&extension->InterruptEvent);
  // STATUS_TIMEOUT also counts as success for NT_SUCCESS, so only the exact comparison tells an
  // interrupt from a timeout.
  return waited == STATUS_SUCCESS;
}

// Undoes a start as far as the extension's flags say it got, hardware before resources. A failing
// step does not stop the later ones; it only turns the result false.
bool DeviceDeinit(PDRIVER_OBJECT driver, PDEVICE_OBJECT device) {
  auto* extension = static_cast<CapiDeviceExtension*>(device->DeviceExtension);
  bool result = true;
  if (extension->HardwareInitialised != 0) {
    result = CAL_DeinitCardHardware(&extension->ControllerConfig, &extension->CalContext) != 0;
  }
  if (extension->ResourcesAllocated != 0) result &= DeviceFreeResources(device) != FALSE;
  if (extension->ResourcesReported != 0 && extension->ResourcesAllocated != 0) {
    result &= ReleaseAdapterResources(driver, device) != FALSE;
  }
  return result;
}

// One CAPI message in and its confirmation out through the CAPI device:
// WRITE then READ from a program, and the internal put then get of a
// kernel client. The board behind the driver is a stand-in that succeeds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "adapter_seams.h"
#include "cal_operations.h"
#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_layer_seams.h"
#include "driver_entry.h"
#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ntfile.h"
#include "nt/rtl.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "ntctl/io_machine.h"
#include "ntctl/machine_registry.h"
#include "ntctl/process.h"
#include "stack_mutex.h"

namespace {

constexpr char kConfiguration[] = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Ondrick\Parameters]
"Controllers"=hex(7):43,74,72,6c,31,00,00

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Ctrl1\Parameters]
"CapiDevice"=dword:00000001
"CardType"=dword:00001000
"CardRevision"=dword:00000001
"BusType"=dword:00000001
"BusNumber"=dword:00000000
"IoBaseAddress"=dword:00000300
"InterruptNumber"=dword:00000005

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Ctrl1\Parameters\Line1]
"LineAccess"=dword:00000001
"PrimaryClockSourceOn"=dword:00000000
"TESide"=dword:00000001
"LineBitrate"=dword:00000000
"CodingLaw"=dword:00000001
"BChannelBundling"=dword:00000000
"FirstBChannel"=dword:00000001
"LastBChannel"=dword:00000002
"BChannelMask"=dword:00000003
"LineCode"=dword:00000000
"FramingFormat"=dword:00000000
"DChannelOn"=dword:00000001
"DProtocol"=dword:00000001
"FixedTEI"=dword:00000000
"UseFixedTEI"=dword:00000000
"PointToMultipoint"=dword:00000001
"SPID1"=""
"SPID2"=""
"SPID1Property"=dword:00000000
"SPID2Property"=dword:00000000
"SignalDN2AsPrimaryDN1"=dword:00000000
"SignalPrimaryDN1"=dword:00000000
"SignalPrimaryDN2"=dword:00000000
"DN1"=hex(7):31,00,00
"DN2"=hex(7):32,00,00
"FaxMaxTransmissionRate"=dword:00000000
"FaxDisableECM"=dword:00000000
"CompressionType"=dword:00000000
)";

alignas(16) unsigned char adapterStandIn[1024];

// A board that answers every step with success, and call control that
// confirms a LISTEN_REQ at once.
void InstallBoardStandIn() {
  adapterSeams = {};
  adapterSeams.detectAdapter = [](CapiDeviceExtension*, DetectionState*, PCUNICODE_STRING) -> ULONG { return 0; };
  adapterSeams.reportAdapterResources = [](PDRIVER_OBJECT, PDEVICE_OBJECT) -> ULONG { return 1; };
  adapterSeams.releaseAdapterResources = [](PDRIVER_OBJECT, PDEVICE_OBJECT) -> BOOLEAN { return TRUE; };
  adapterSeams.calInitLayer = [](CalContext* context, ControllerConfig*) -> ULONG {
    CAL_InitContext(context, 7, reinterpret_cast<AdapterRecord*>(adapterStandIn));
    return 1;
  };
  adapterSeams.deviceAllocResources = [](PDEVICE_OBJECT) -> ULONG { return 1; };
  adapterSeams.deviceFreeResources = [](PDEVICE_OBJECT) -> BOOLEAN { return TRUE; };
  adapterSeams.ntCalUpdateLayer = [](CapiDeviceExtension*) -> ULONG { return 1; };
  capiLayerSeams = {};
  capiLayerSeams.controllerNumber = [](AdapterRecord*) -> USHORT { return 1; };
  capiLayerSeams.cardIdText = [](AdapterRecord*) { return ""; };
  capiLayerSeams.initCardHardware = [](ControllerConfig*, CalContext*) -> ULONG { return 1; };
  capiLayerSeams.deinitCardHardware = [](ControllerConfig*, CalContext*) -> ULONG { return 1; };
  capiLayerSeams.testInterrupt = [](CalContext*) -> USHORT { return 0; };
  capiLayerSeams.listenReq = [](AppRecord* application, const UCHAR* message, USHORT) -> USHORT {
    CapiSendConf(application, static_cast<USHORT>(message[6] | message[7] << 8), CAPI_LISTEN_CONF, 1, 0);
    return 0;
  };
}

PDRIVER_OBJECT StartDriver() {
  ntctl::ClearMachineRegistry();
  if (!ntctl::LoadMachineRegistry(kConfiguration).ok) ntctl::Fatal("capi_device_bench: configuration refused");
  InstallBoardStandIn();
  PDRIVER_OBJECT driver = nullptr;
  if (ntctl::LoadDriver(u"Ondrick", DriverEntry, &driver) != STATUS_SUCCESS) ntctl::Fatal("Ondrick did not start");
  return driver;
}

std::vector<UCHAR> ListenReq() {
  return {26, 0, 0, 0, 0x05, 0x80, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0};
}

void BM_UserWriteAndRead(benchmark::State& state) {
  PDRIVER_OBJECT driver = StartDriver();
  PEPROCESS process = ntctl::CreateProcess("capibench");
  {
    ntctl::ProcessScope scope(process);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\DosDevices\\CAPI201");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    HANDLE handle = nullptr;
    NtCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    auto* params = static_cast<CapiRegisterParams*>(process->UserArena->Allocate(sizeof(CapiRegisterParams), 0));
    *params = {3072, 2, 7, 2048};
    NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &iosb, IOCTL_CAPI_REGISTER, params, sizeof *params,
                          nullptr, 0);
    const std::vector<UCHAR> listen = ListenReq();
    auto* message = static_cast<UCHAR*>(process->UserArena->Allocate(listen.size(), 0));
    auto* buffer = static_cast<UCHAR*>(process->UserArena->Allocate(2070, 0));
    for (auto _ : state) {
      std::memcpy(message, listen.data(), listen.size());
      NtWriteFile(handle, nullptr, nullptr, nullptr, &iosb, message, static_cast<ULONG>(listen.size()), nullptr, nullptr);
      if (NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, 2070, nullptr, nullptr) != STATUS_SUCCESS) {
        state.SkipWithError("READ did not deliver the confirmation");
        break;
      }
    }
    NtClose(handle);
    process->UserArena->Free(params, "bench");
    process->UserArena->Free(message, "bench");
    process->UserArena->Free(buffer, "bench");
  }
  ntctl::EndProcess(process);
  ntctl::UnloadDriver(driver);
}
BENCHMARK(BM_UserWriteAndRead);

// A get that finds a thread draining the message kernel pends until that
// thread's completion pass serves it.
NTSTATUS SendInternal(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength,
                      BOOLEAN internal) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, input, inputLength, nullptr, 0, internal, &done, &iosb);
  IoGetNextIrpStackLocation(irp)->FileObject = file;
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -5LL * 10'000'000;
    if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS) return STATUS_TIMEOUT;
    status = iosb.Status;
  }
  return status;
}

void BM_KernelPutAndGet(benchmark::State& state) {
  PDRIVER_OBJECT driver = StartDriver();
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\CAPI201");
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device);
  CapiRegisterParams params{3072, 2, 7, 2048};
  SendInternal(device, file, IOCTL_CAPI_REGISTER, &params, sizeof params, FALSE);
  std::vector<UCHAR> listen = ListenReq();
  for (auto _ : state) {
    CapiKernelMessage put{listen.data(), nullptr};
    SendInternal(device, file, IOCTL_CAPI_PUT_MESSAGE_INTERNAL, &put, sizeof put, TRUE);
    CapiKernelMessage get{};
    if (SendInternal(device, file, IOCTL_CAPI_GET_MESSAGE_INTERNAL, &get, sizeof get, TRUE) != STATUS_SUCCESS) {
      state.SkipWithError("the get did not deliver the confirmation");
      break;
    }
    benchmark::DoNotOptimize(get.message);
  }
  ObDereferenceObject(file);
  ntctl::UnloadDriver(driver);
}
BENCHMARK(BM_KernelPutAndGet);

}  // namespace

BENCHMARK_MAIN();

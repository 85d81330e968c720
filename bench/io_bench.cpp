// The I/O manager's round trips: a buffered device control on an open
// handle, and a read that pends and is completed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "nt/io.h"
#include "nt/ntfile.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "ntctl/io_machine.h"
#include "ntctl/process.h"

namespace {

// Runs a small driver against the I/O manager and times three round trips through it. Entry
// creates the device and sets its dispatch routines; Machine loads that driver, opens the device
// from a process and owns the event and user buffers the calls use. Device controls complete
// inside the dispatch routine, while reads are parked in the device extension until CompleteParked
// finishes them, either on the calling thread or from the DPC. There is one parking slot, so each
// read has to be completed before the next is issued.
constexpr ULONG IOCTL_BENCH_ECHO = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x900, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kPayload = 16;

struct BenchExtension {
  // Guards parked, which the reading thread fills and the DPC thread may empty.
  KSPIN_LOCK lock;
  PIRP parked;
  KEVENT dpcDone;
};

BenchExtension* Extension(PDEVICE_OBJECT device) { return static_cast<BenchExtension*>(device->DeviceExtension); }

// The result goes into the IRP before IoCompleteRequest, after which the IRP must not be touched.
// That is why the status is returned from the parameter and not read back.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Succeed(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS Echo(PDEVICE_OBJECT, PIRP irp) {
  // With METHOD_BUFFERED, input and output share one system buffer, so reporting the input length
  // is enough to send the data back: 16 bytes in, 16 bytes out.
  return Complete(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength);
}

NTSTATUS ParkRead(PDEVICE_OBJECT device, PIRP irp) {
  // The IRP is marked pending before it is stored, because another thread may complete it as soon
  // as it is in the slot. A dispatch routine that marks an IRP pending must return STATUS_PENDING.
  IoMarkIrpPending(irp);
  KIRQL irql;
  KeAcquireSpinLock(&Extension(device)->lock, &irql);
  Extension(device)->parked = irp;
  KeReleaseSpinLock(&Extension(device)->lock, irql);
  return STATUS_PENDING;
}

// Completes the parked read, as the device's DPC would.
void CompleteParked(PDEVICE_OBJECT device) {
  KIRQL irql;
  // The IRP is taken out under the lock but completed after the release, since IoCompleteRequest
  // must not be called with a spin lock held. A read must be parked at this point, as the pointer
  // is used without a null test.
  KeAcquireSpinLock(&Extension(device)->lock, &irql);
  PIRP irp = Extension(device)->parked;
  Extension(device)->parked = nullptr;
  KeReleaseSpinLock(&Extension(device)->lock, irql);
  Complete(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length);
}

void ReadDpc(PKDPC, PDEVICE_OBJECT device, PIRP, PVOID) { CompleteParked(device); }

void Unload(PDRIVER_OBJECT driver) { IoDeleteDevice(driver->DeviceObject); }

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  static WCHAR text[] = u"\\Device\\Bench";
  // Length leaves out the terminating null and MaximumLength includes it: 13 characters give 26
  // and 28 bytes.
  UNICODE_STRING name{sizeof text - sizeof(WCHAR), sizeof text, text};
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, sizeof(BenchExtension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  // Applies to reads and writes; a device control takes its buffering method from its control
  // code.
  device->Flags |= DO_BUFFERED_IO;
  KeInitializeSpinLock(&Extension(device)->lock);
  IoInitializeDpcRequest(device, ReadDpc);
  driver->MajorFunction[IRP_MJ_CREATE] = Succeed;
  driver->MajorFunction[IRP_MJ_CLEANUP] = Succeed;
  driver->MajorFunction[IRP_MJ_CLOSE] = Succeed;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Echo;
  driver->MajorFunction[IRP_MJ_READ] = ParkRead;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

// The driver loaded and a program with a handle on its device.
class Machine {
 public:
  // The flag decides whether the handle is synchronous. The read benchmarks pass false: on a
  // synchronous handle NtReadFile would wait for the read itself, and the caller would never get
  // to the step that completes it.
  explicit Machine(bool synchronous) {
    NT_ASSERT_MSG(NT_SUCCESS(ntctl::LoadDriver(u"Bench", Entry, &driver_)), "the bench driver did not load");
    process_ = ntctl::CreateProcess("bench");
    scope_ = new ntctl::ProcessScope(process_);
    static WCHAR text[] = u"\\Device\\Bench";
    UNICODE_STRING name{sizeof text - sizeof(WCHAR), sizeof text, text};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb;
    NTSTATUS status = NtCreateFile(&file_, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                                   FILE_NON_DIRECTORY_FILE | (synchronous ? FILE_SYNCHRONOUS_IO_NONALERT : 0),
                                   nullptr, 0);
    NT_ASSERT_MSG(NT_SUCCESS(status), "the bench device did not open (0x%08X)", static_cast<unsigned>(status));
    PVOID body;
    NT_ASSERT_MSG(NT_SUCCESS(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body)), "no event for the bench");
    event_ = static_cast<PKEVENT>(body);
    // A notification event stays signaled after a wait, so each DPC iteration depends on
    // NtReadFile clearing it when the next read starts.
    KeInitializeEvent(event_, NotificationEvent, FALSE);
    // ObInsertObject uses up the creation reference, so this extra one keeps event_ valid
    // independently of the handle. The destructor drops it.
    ObReferenceObject(event_);
    NT_ASSERT_MSG(NT_SUCCESS(ObInsertObject(event_, UserMode, &eventHandle_)), "no event handle for the bench");
    input_ = static_cast<PUCHAR>(process_->UserArena->Allocate(kPayload, 0));
    output_ = static_cast<PUCHAR>(process_->UserArena->Allocate(kPayload, 0));
    std::memset(input_, 0x5A, kPayload);
  }
  ~Machine() {
    process_->UserArena->Free(input_, "io_bench");
    process_->UserArena->Free(output_, "io_bench");
    NtClose(file_);
    NtClose(eventHandle_);
    ObDereferenceObject(event_);
    // The scope is held by pointer so that it can end here, after the frees and closes that need
    // the process and before EndProcess. The driver is unloaded last, once no handle to its device
    // is left.
    delete scope_;
    ntctl::EndProcess(process_);
    ntctl::UnloadDriver(driver_);
  }

  HANDLE File() const { return file_; }
  PDEVICE_OBJECT Device() const { return driver_->DeviceObject; }
  PUCHAR Input() const { return input_; }
  PUCHAR Output() const { return output_; }
  HANDLE EventHandle() const { return eventHandle_; }
  PKEVENT Event() const { return event_; }

 private:
  PDRIVER_OBJECT driver_ = nullptr;
  PEPROCESS process_ = nullptr;
  ntctl::ProcessScope* scope_ = nullptr;
  HANDLE file_ = nullptr;
  HANDLE eventHandle_ = nullptr;
  PKEVENT event_ = nullptr;
  PUCHAR input_ = nullptr;
  PUCHAR output_ = nullptr;
};

void BufferedDeviceControlRoundTrip(benchmark::State& state) {
  Machine machine(true);
  for (auto _ : state) {
    IO_STATUS_BLOCK iosb;
    NTSTATUS status = NtDeviceIoControlFile(machine.File(), nullptr, nullptr, nullptr, &iosb, IOCTL_BENCH_ECHO,
                                            machine.Input(), kPayload, machine.Output(), kPayload);
    if (status != STATUS_SUCCESS || iosb.Information != kPayload) {
      state.SkipWithError("the device control failed");
      break;
    }
  }
}
BENCHMARK(BufferedDeviceControlRoundTrip);

bool ReadCompleted(const IO_STATUS_BLOCK& iosb) {
  // The length check matters: the callers zero the block, and a zero status equals STATUS_SUCCESS,
  // but Information is 16 only after completion.
  return iosb.Status == STATUS_SUCCESS && iosb.Information == kPayload;
}

// The read pends and is completed on the calling thread right after.
void PendAndCompleteRead(benchmark::State& state) {
  Machine machine(false);
  for (auto _ : state) {
    IO_STATUS_BLOCK iosb{};
    NTSTATUS status = NtReadFile(machine.File(), nullptr, nullptr, nullptr, &iosb, machine.Output(), kPayload, nullptr,
                                 nullptr);
    if (status != STATUS_PENDING) {
      state.SkipWithError("the read did not pend");
      break;
    }
    // No wait follows, so the result must be in iosb by the time this call returns.
    CompleteParked(machine.Device());
    if (!ReadCompleted(iosb)) {
      state.SkipWithError("the read did not complete");
      break;
    }
  }
}
BENCHMARK(PendAndCompleteRead);

// The read pends and the device's DPC completes it on the DPC thread; the
// caller waits for the read's event, at most 5 s.
void PendAndCompleteReadByDpc(benchmark::State& state) {
  Machine machine(false);
  LARGE_INTEGER timeout;
  // A negative timeout is relative and counted in 100 ns units, so -50,000,000 is 5 s from the
  // start of each wait.
  timeout.QuadPart = -5 * 10'000'000LL;
  for (auto _ : state) {
    IO_STATUS_BLOCK iosb{};
    NTSTATUS status = NtReadFile(machine.File(), machine.EventHandle(), nullptr, nullptr, &iosb, machine.Output(),
                                 kPayload, nullptr, nullptr);
    if (status != STATUS_PENDING) {
      state.SkipWithError("the read did not pend");
      break;
    }
    // Queued only after the read has returned STATUS_PENDING, when ParkRead has already stored the
    // IRP for the DPC to find.
    IoRequestDpc(machine.Device(), nullptr, nullptr);
    // A read still pending after the wait would complete into this frame later.
    if (KeWaitForSingleObject(machine.Event(), Executive, UserMode, FALSE, &timeout) != STATUS_SUCCESS) {
      ntctl::Fatal("io_bench: the DPC did not complete the read within 5 s");
    }
    if (!ReadCompleted(iosb)) {
      state.SkipWithError("the read did not complete");
      break;
    }
  }
}
BENCHMARK(PendAndCompleteReadByDpc);

}  // namespace

BENCHMARK_MAIN();

// The cost of tracing through the debug-log driver: a KormetPrintf whose
// mask filters it out, and one printed line into an attached monitor buffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "debuglog/log_exports.h"
#include "debuglog/wyx_device.h"
#include "framework/driver.h"
#include "nt/ex.h"
#include "nt/ntfile.h"
#include "nt/ob.h"
#include "nt/rtl.h"
#include "ntctl/arena.h"
#include "ntctl/io_machine.h"
#include "ntctl/process.h"

namespace {

// Times one driver call in two states: a print whose category bit is off, and a print whose bit is
// on while a monitor is attached. LoadedDriver keeps the driver loaded with a registered
// component, and Monitor opens the device and gives it a buffer split into two halves. In the
// second benchmark KormetPrintf fills one half while TakeHalf checks and swaps it, so both sides
// must agree on which half is current. Setup failures are kept as flags that each benchmark tests
// before its timed loop.
const KormetCategoryDesc kCategories[] = {{0x1, "on", "switched on"}, {0x2, "off", "switched off"}};

// The driver loaded and one component registered with "on" switched on.
struct LoadedDriver {
  LoadedDriver() {
    if (!NT_SUCCESS(ntctl::LoadDriver(u"Wyx", DriverEntry, &driver))) {
      driver = nullptr;
      return;
    }
    // The mask 0x1 leaves the second category's bit, 0x2, off, so one handle serves both
    // benchmarks. If registration fails, && skips the mask call and ready stays false.
    ready = KormetRegister("bench module", "bench", 2, kCategories, 0, nullptr, nullptr, &handle) == KORMET_OK &&
            KormetSetCategoryMask(handle, 0x1) == KORMET_OK;
  }
  ~LoadedDriver() {
    if (driver != nullptr) ntctl::UnloadDriver(driver);
  }
  PDRIVER_OBJECT driver = nullptr;
  LogComponentHandle handle = nullptr;
  bool ready = false;
};

void BM_FilteredOutKormetPrintf(benchmark::State& state) {
  LoadedDriver loaded;
  if (!loaded.ready) {
    state.SkipWithError("the debug-log driver did not load or register the component");
    return;
  }
  for (auto _ : state) {
    // 0x2 & 0x1 is 0, so this line is filtered out. The loop still expects KORMET_OK, because
    // being filtered does not count as an error.
    if (KormetPrintf(loaded.handle, 0x2, "value %d", 42) != KORMET_OK) {
      state.SkipWithError("KormetPrintf failed");
      break;
    }
  }
}
BENCHMARK(BM_FilteredOutKormetPrintf);

// A monitor program's handle on \??\WYX with its buffer attached.
class Monitor {
 public:
  static constexpr ULONG kSize = 64 * 1024;

  explicit Monitor(PEPROCESS process) : process_(process) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\??\\WYX");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    if (!NT_SUCCESS(NtCreateFile(&file_, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0))) {
      file_ = nullptr;
      return;
    }
    PVOID body = nullptr;
    if (!NT_SUCCESS(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body))) return;
    KeInitializeEvent(static_cast<PKEVENT>(body), SynchronizationEvent, FALSE);
    if (!NT_SUCCESS(ObInsertObject(body, UserMode, &event_))) return;
    buffer_ = static_cast<char*>(process_->UserArena->Allocate(kSize, 0));
    record_ = static_cast<MonitorAttachRecord*>(process_->UserArena->Allocate(sizeof(MonitorAttachRecord), 0));
    std::memset(buffer_, 0, kSize);
    *record_ = {reinterpret_cast<ULONG_PTR>(buffer_), kSize, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event_))};
    attached_ = Control(IOCTL_WYX_ATTACH_MONITOR_BUFFER, record_, sizeof *record_);
  }
  ~Monitor() {
    // The device handle is closed before the buffer attached through it is freed. The null checks
    // cover a constructor that returned early.
    if (file_ != nullptr) NtClose(file_);
    if (event_ != nullptr) NtClose(event_);
    if (record_ != nullptr) process_->UserArena->Free(record_, "bench");
    if (buffer_ != nullptr) process_->UserArena->Free(buffer_, "bench");
  }

  bool Attached() const { return attached_; }

  // Whether the first line of the half being written holds `text`; the
  // monitor then takes that half and the driver writes the other one.
  bool TakeHalf(const char* text) {
    // current_ is 1 or 2, so the halves start at offsets 0 and 32,768 of the 65,536 bytes.
    char* half = buffer_ + (current_ - 1) * (kSize / 2);
    const bool found = std::strstr(half, text) != nullptr;
    // An empty string at the start of the half keeps strstr from finding old text when this half
    // comes round again.
    half[0] = '\0';
    current_ = current_ == 1 ? 2 : 1;
    // The swap request comes first in the expression, so it is sent even when the text was
    // missing.
    return Control(IOCTL_WYX_SWAP_MONITOR_BUFFER, nullptr, 0) && found;
  }

 private:
  bool Control(ULONG code, PVOID input, ULONG length) {
    IO_STATUS_BLOCK iosb{};
    // The comparison is with STATUS_SUCCESS itself, so a pending or warning status also counts as
    // failure.
    return NtDeviceIoControlFile(file_, nullptr, nullptr, nullptr, &iosb, code, input, length, nullptr, 0) ==
           STATUS_SUCCESS;
  }

  PEPROCESS process_;
  HANDLE file_ = nullptr;
  HANDLE event_ = nullptr;
  char* buffer_ = nullptr;
  MonitorAttachRecord* record_ = nullptr;
  bool attached_ = false;
  ULONG current_ = 1;
};

// The monitor takes a half after every 500 lines, as a monitor program would.
void BM_PrintedLineIntoMonitorBuffer(benchmark::State& state) {
  LoadedDriver loaded;
  PEPROCESS process = ntctl::CreateProcess("debugmon");
  {
    // The inner block destroys the monitor, which frees into the process's arena, and then the
    // scope, before EndProcess runs. The driver is declared outside it and is unloaded last, after
    // the monitor's handle is closed.
    ntctl::ProcessScope scope(process);
    Monitor monitor(process);
    if (!loaded.ready) {
      state.SkipWithError("the debug-log driver did not load or register the component");
    } else if (!monitor.Attached()) {
      state.SkipWithError("the monitor buffer was not attached");
    } else {
      int lines = 0;
      for (auto _ : state) {
        if (KormetPrintf(loaded.handle, 0x1, "value %d", 42) != KORMET_OK) {
          state.SkipWithError("KormetPrintf failed");
          break;
        }
        // A half holds 32,768 bytes, so 500 lines fit while each takes no more than 65. The check
        // and swap run with the timer paused.
        if (++lines == 500) {
          state.PauseTiming();
          lines = 0;
          const bool printed = monitor.TakeHalf("value 42");
          state.ResumeTiming();
          if (!printed) {
            state.SkipWithError("the lines did not reach the monitor buffer");
            break;
          }
        }
      }
    }
  }
  ntctl::EndProcess(process);
}
BENCHMARK(BM_PrintedLineIntoMonitorBuffer);

}  // namespace

BENCHMARK_MAIN();

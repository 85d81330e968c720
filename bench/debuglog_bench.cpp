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

const KormetCategoryDesc kCategories[] = {{0x1, "on", "switched on"}, {0x2, "off", "switched off"}};

struct LoadedDriver {
  LoadedDriver() {
    ntctl::LoadDriver(u"Wyx", DriverEntry, &driver);
    KormetRegister("bench module", "bench", 2, kCategories, 0, nullptr, nullptr, &handle);
    KormetSetCategoryMask(handle, 0x1);
  }
  ~LoadedDriver() { ntctl::UnloadDriver(driver); }
  PDRIVER_OBJECT driver = nullptr;
  LogComponentHandle handle = nullptr;
};

void BM_FilteredOutKormetPrintf(benchmark::State& state) {
  LoadedDriver loaded;
  for (auto _ : state) benchmark::DoNotOptimize(KormetPrintf(loaded.handle, 0x2, "value %d", 42));
}
BENCHMARK(BM_FilteredOutKormetPrintf);

// The monitor swaps halves whenever one closes, as a monitor program would.
void BM_PrintedLineIntoMonitorBuffer(benchmark::State& state) {
  LoadedDriver loaded;
  PEPROCESS process = ntctl::CreateProcess("debugmon");
  {
    ntctl::ProcessScope scope(process);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\??\\WYX");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    HANDLE file = nullptr;
    NtCreateFile(&file, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    PVOID body = nullptr;
    ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body);
    KeInitializeEvent(static_cast<PKEVENT>(body), SynchronizationEvent, FALSE);
    HANDLE event = nullptr;
    ObInsertObject(body, UserMode, &event);
    constexpr ULONG kSize = 64 * 1024;
    void* buffer = process->UserArena->Allocate(kSize, 0);
    auto* record = static_cast<MonitorAttachRecord*>(process->UserArena->Allocate(sizeof(MonitorAttachRecord), 0));
    *record = {reinterpret_cast<ULONG_PTR>(buffer), kSize, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event))};
    NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_WYX_ATTACH_MONITOR_BUFFER, record,
                          sizeof *record, nullptr, 0);
    int lines = 0;
    for (auto _ : state) {
      KormetPrintf(loaded.handle, 0x1, "value %d", 42);
      if (++lines == 500) {
        state.PauseTiming();
        NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_WYX_SWAP_MONITOR_BUFFER, nullptr, 0,
                              nullptr, 0);
        lines = 0;
        state.ResumeTiming();
      }
    }
    NtClose(file);
    NtClose(event);
    process->UserArena->Free(record, "bench");
    process->UserArena->Free(buffer, "bench");
  }
  ntctl::EndProcess(process);
}
BENCHMARK(BM_PrintedLineIntoMonitorBuffer);

}  // namespace

BENCHMARK_MAIN();

// Lines per second from the debug-log driver's print to the monitor's
// outputs on the booted default machine: through the shared buffer, the
// reader thread and the line sink to the console sink alone, and on to a
// TELNET client on 127.0.0.1. A component of the bench's own prints; each
// batch is timed until its last line has arrived.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "client/driver_client.h"
#include "debuglog/log_component.h"
#include "machine/machine.h"
#include "machine/module_loader.h"
#include "ntctl/process.h"
#include "telnet/telnet_daemon.h"
#include "testsupport/default_machine.h"
#include "testsupport/loopback_client.h"

namespace {

// Below a half of the 16 kB buffer, so that a batch never overruns it.
constexpr int kBatchLines = 50;

// Registers a component through functions looked up by name in the loaded driver image, so the
// calls go to the instance the booted machine runs. Only handle_ tells whether this worked: it
// stays null if the image is missing, and then neither Ready nor the destructor touches the
// function pointers.
class BenchComponent {
 public:
  BenchComponent() {
    machine::ModuleImage* wyx = machine::FindLoadedImage(nullptr, "Wyx");
    if (wyx == nullptr) return;
    auto registerComponent = reinterpret_cast<ULONG (*)(const char*, const char*, ULONG, const KormetCategoryDesc*,
                                                        ULONG, const LogActionDesc*, LogActionCallback,
                                                        LogComponentHandle*)>(
        machine::FindExportByName(wyx, "KormetRegister"));
    deregister_ = reinterpret_cast<ULONG (*)(LogComponentHandle)>(machine::FindExportByName(wyx, "KormetDeRegister"));
    print_ = reinterpret_cast<ULONG (*)(LogComponentHandle, ULONG, const char*, ...)>(
        machine::FindExportByName(wyx, "KormetPrintf"));
    // Static storage keeps the descriptor alive after the constructor returns, while the component
    // is still registered.
    static constexpr KormetCategoryDesc kCategory[] = {{1, "LINE", "bench lines"}};
    registerComponent("bench component", "bnc", 1, kCategory, 0, nullptr, nullptr, &handle_);
  }
  ~BenchComponent() {
    if (handle_ != nullptr) deregister_(handle_);
  }
  bool Ready() const { return handle_ != nullptr; }
  // Category 1 is the single bit registered above. The text must keep the words "bench line",
  // which CountLines searches for at the receiving end.
  void Print(int number) { print_(handle_, 1, "bench line %d of the batch", number); }

 private:
  ULONG (*deregister_)(LogComponentHandle) = nullptr;
  ULONG (*print_)(LogComponentHandle, ULONG, const char*, ...) = nullptr;
  LogComponentHandle handle_ = nullptr;
};

// The monitor of a program of its own, connected, with every category on.
struct BenchMonitor {
  explicit BenchMonitor(debugmon::MonitorOutput::Sink console) : monitor(std::move(console)) {}
  // The steps run in order and stop at the first failure: input lock, driver connection, then
  // global level. The buffer of 0x4000 bytes has halves of 8,192, which leaves about 163 bytes for
  // each of a batch's 50 lines. The callback captures this, so the object must stay in place while
  // connected.
  bool Connect() {
    return monitor.CreateInputLock() &&
           client.ConnectToDriver(0x4000, [this](const char* half, ULONG size) {
             WriteLines(monitor, half, size);
           }) == debugmon::kConnected &&
           monitor.device.SetAGlobalLevel(10) == 0;
  }
  debugmon::Monitor monitor;
  // Declared after monitor because it is built from a reference to it; destruction in reverse
  // order removes the client first.
  debugmon::DriverClient client{monitor};
};

// Yields instead of sleeping, so that a batch's end is noticed with little delay. The counter is
// tested before the deadline, and a count past the target also passes.
bool WaitUntil(const std::atomic<int>& counter, int target) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (counter.load() < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Counts the marker text and not line ends, so a greeting or other output adds nothing to the
// total.
int CountLines(std::string_view text) {
  int lines = 0;
  for (std::size_t at = text.find("bench line"); at != std::string_view::npos; at = text.find("bench line", at + 1)) {
    ++lines;
  }
  return lines;
}

void BM_LinesToConsoleSink(benchmark::State& state) {
  testsupport::BootDefaultMachine("debugmon_bench");
  PEPROCESS process = ntctl::CreateProcess("WyxMon");
  {
    ntctl::ProcessScope scope(process);
    // Declared before the monitor whose sink holds a reference to it, so it outlives that sink. It
    // is atomic because the sink's additions can come from the reader thread.
    std::atomic<int> shown{0};
    BenchMonitor bench([&shown](std::string_view text) { shown += CountLines(text); });
    BenchComponent component;
    if (!component.Ready() || !bench.Connect()) {
      state.SkipWithError("the monitor could not attach to the debug-log driver");
    } else {
      int printed = 0;
      for (auto _ : state) {
        for (int line = 0; line < kBatchLines; ++line) component.Print(line);
        // The target is a running total, never reset: after the third batch the loop waits for 150
        // lines in all.
        printed += kBatchLines;
        if (!WaitUntil(shown, printed)) {
          state.SkipWithError("a batch did not reach the console sink within 5 s");
          break;
        }
      }
      state.SetItemsProcessed(printed);
    }
    // Reached on the failure path too, and still inside the process scope, before the component,
    // the monitor and the counter are destroyed.
    bench.client.DisconnectFromDriver();
  }
  ntctl::EndProcess(process);
  machine::ShutdownMachine();
}
// Much of the work happens off the benchmark thread, so the rate is taken from wall-clock time and
// not from this thread's CPU time.
BENCHMARK(BM_LinesToConsoleSink)->UseRealTime();

void BM_LinesToTelnetClient(benchmark::State& state) {
  testsupport::BootDefaultMachine("debugmon_bench");
  PEPROCESS process = ntctl::CreateProcess("WyxMon");
  {
    ntctl::ProcessScope scope(process);
    BenchMonitor bench([](std::string_view) {});
    bench.monitor.output.SetConsoleOn(false);
    debugmon::TelnetDaemon daemon("welcome\r\n");
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    BenchComponent component;
    if (!component.Ready() || !bench.Connect() || !daemon.Init(port, htonl(INADDR_LOOPBACK))) {
      state.SkipWithError("the monitor or its daemon could not start");
    } else {
      testsupport::LoopbackClient client(port);
      daemon.Poll([](debugmon::TelnetDaemon::ClientId, const char*, int) { return 1; });
      // Reading the greeting shows that the daemon is serving this client before the output is
      // attached and the first line printed. Otherwise early lines could go out with nobody to
      // receive them, and the count would never catch up.
      client.ReadUntil("welcome\r\n");
      bench.monitor.output.ConnectTelnet([&daemon](std::string_view text) { daemon.SendToAll(text); });
      int printed = 0;
      int received = 0;
      for (auto _ : state) {
        for (int line = 0; line < kBatchLines; ++line) component.Print(line);
        printed += kBatchLines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The stream can deliver a batch in several pieces, so reads repeat until the running
        // total is reached or 5 s have passed.
        while (received < printed && std::chrono::steady_clock::now() < deadline) {
          received += CountLines(client.ReadAvailable(std::chrono::milliseconds(100)));
        }
        if (received < printed) {
          state.SkipWithError("a batch did not reach the TELNET client within 5 s");
          break;
        }
      }
      state.SetItemsProcessed(printed);
      // The TELNET sink holds a reference to the daemon, so it is detached before the daemon shuts
      // down.
      bench.monitor.output.DisconnectTelnet();
    }
    daemon.Shutdown();
    bench.client.DisconnectFromDriver();
  }
  ntctl::EndProcess(process);
  machine::ShutdownMachine();
}
BENCHMARK(BM_LinesToTelnetClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

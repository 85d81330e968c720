// B3 data end to end on the booted default machine: DATA_B3_REQs through
// capi2032, the driver's connection stack and the HSCX model onto the line,
// back from the exchange's echo far end and up again as DATA_B3_INDs. The
// first measures the CPU time that a megabyte each way costs; the second
// streams on both B channels at once and reports how much faster than the
// line's own 64 kbit/s the machine runs them (the real-time factor). The
// argument is each stream's size in bytes: the cost per megabyte over
// several sizes shows whether it stays flat as streams grow.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ntctl/clock.h"
#include "testsupport/machine/b3_stream.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"

namespace {

using testsupport::B3Stream;
using testsupport::CapiCaller;

constexpr const char* ECHO_NUMBER = "100";
constexpr std::uint16_t BLOCK = 2048;
constexpr double MEGABYTE = 1024.0 * 1024.0;
constexpr std::int64_t LIMIT = 600 * ntctl::kClockSecond;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sends each stream's bytes and takes them back; false when a stream stalled.
bool EchoAll(CapiCaller& caller, const std::vector<B3Stream*>& streams, std::size_t size) {
  return testsupport::PumpB3(
      caller, streams,
      [&] {
        for (const B3Stream* stream : streams)
          if (!stream->AllConfirmed() || stream->ReceivedOctets() < size) return false;
        return true;
      },
      LIMIT);
}

void BM_HdlcEchoCpuPerMegabyte(benchmark::State& state) {
  testsupport::BootedMachine machine({.capture = false});
  CapiCaller caller("bench");
  const std::uint32_t ncci = testsupport::ConnectB3(caller, ECHO_NUMBER, testsupport::BProtocol(0, 1, 0));
  if (ncci == 0) {
    state.SkipWithError("no B3 connection to the echo far end");
    return;
  }
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> bytes(size, 0x5A);
  double cpu = 0;
  for (auto _ : state) {
    B3Stream stream(ncci, bytes, BLOCK);
    const double before = ProcessCpuSeconds();
    if (!EchoAll(caller, {&stream}, size)) {
      state.SkipWithError("the stream stalled");
      return;
    }
    cpu += ProcessCpuSeconds() - before;
  }
  state.counters["cpu_seconds_per_mb_each_way"] = cpu / (static_cast<double>(state.iterations()) * size / MEGABYTE);
}
BENCHMARK(BM_HdlcEchoCpuPerMegabyte)
    ->MeasureProcessCPUTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->Arg(64 * 1024)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024);

void BM_BothBChannelsStreamingRealTimeFactor(benchmark::State& state) {
  testsupport::BootedMachine machine({.capture = false});
  CapiCaller caller("bench");
  const testsupport::CapiBytes hdlc = testsupport::BProtocol(0, 1, 0);
  const std::uint32_t first = testsupport::ConnectB3(caller, ECHO_NUMBER, hdlc);
  const std::uint32_t second = testsupport::ConnectB3(caller, ECHO_NUMBER, hdlc);
  if (first == 0 || second == 0) {
    state.SkipWithError("no two B3 connections to the echo far end");
    return;
  }
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> bytes(size, 0xA5);
  double platform = 0;
  double wall = 0;
  for (auto _ : state) {
    B3Stream one(first, bytes, BLOCK);
    B3Stream two(second, bytes, BLOCK);
    const std::int64_t platformBefore = ntctl::InterruptTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!EchoAll(caller, {&one, &two}, size)) {
      state.SkipWithError("the streams stalled");
      return;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    platform += static_cast<double>(ntctl::InterruptTime() - platformBefore) / ntctl::kClockSecond;
  }
  state.counters["platform_seconds"] = platform;
  state.counters["real_time_factor"] = wall > 0 ? platform / wall : 0;
}
BENCHMARK(BM_BothBChannelsStreamingRealTimeFactor)
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->Arg(256 * 1024);

}  // namespace

BENCHMARK_MAIN();

// Frames per second through the monitor server's decoders, layer 2 with
// layer 3 at detail 0 and at detail 1, on a capture of 100,000 D-channel
// frames the simulated exchange writes, next to tshark reading the same file on the same machine, once
// with its summary lines (tshark -r) and once with its full decode
// (tshark -r -V). The decoder figures carry their ratio to tshark's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/frame_decoding.h"
#include "decoder_testsupport/discarding_sink.h"
#include "decoder_testsupport/live_exchange.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

using namespace dchmon;

constexpr std::size_t CAPTURE_FRAMES = 100'000;

// The simulated exchange's calls again and again until its capture holds
// the frames asked for (a few more: a call is not cut off).
struct BenchCapture {
  testsupport::TempDir dir;
  std::string path = dir.File("bench.pcapng");
  std::vector<CapturedFrame> frames;

  BenchCapture() {
    {
      dchmon::testing::LiveExchange exchange(path);
      if (!exchange.Ready()) return;
      while (exchange.Frames() < CAPTURE_FRAMES) {
        if (!exchange.PassingCall()) return;
        exchange.FarEndCall();
        exchange.Tr6Call();
      }
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    frames = ReadCapture(file).frames;
  }
  bool Written() const { return frames.size() >= CAPTURE_FRAMES; }
};

BenchCapture& Capture() {
  static BenchCapture capture;
  return capture;
}

// tshark's frames per second, measured by its benchmarks.
double tsharkSummaryRate = 0;
double tsharkVerboseRate = 0;

void RunTshark(benchmark::State& state, const std::vector<std::string>& options, double& rate) {
  BenchCapture& capture = Capture();
  if (!capture.Written() || !testsupport::OnPath("tshark")) {
    state.SkipWithError("the capture could not be written, or tshark is missing");
    return;
  }
  std::vector<std::string> command{"tshark", "-r", capture.path};
  command.insert(command.end(), options.begin(), options.end());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string output = testsupport::RunProgram(command).output;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) < capture.frames.size()) {
      state.SkipWithError("tshark printed fewer lines than the capture has frames");
      return;
    }
  }
  rate = static_cast<double>(capture.frames.size() * state.iterations()) / seconds;
  state.counters["frames_per_second"] = rate;
}

void BM_TsharkSummary(benchmark::State& state) { RunTshark(state, {}, tsharkSummaryRate); }
void BM_TsharkFullDecode(benchmark::State& state) { RunTshark(state, {"-V"}, tsharkVerboseRate); }

void RunDecoders(benchmark::State& state, std::uint8_t detail) {
  const BenchCapture& capture = Capture();
  if (!capture.Written()) {
    state.SkipWithError("the capture could not be written or read");
    return;
  }
  dchmon::testing::DiscardingSink sink;
  DecoderContext context(sink);
  const DecodeSettings settings{true, detail, 0};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const CapturedFrame& frame : capture.frames) DecodeCapturedFrame(context, frame, settings);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (sink.length == 0) {
    state.SkipWithError("the decoders printed nothing");
    return;
  }
  const double rate = static_cast<double>(capture.frames.size() * state.iterations()) / seconds;
  state.counters["frames_per_second"] = rate;
  if (tsharkSummaryRate > 0) state.counters["times_tshark_r"] = rate / tsharkSummaryRate;
  if (tsharkVerboseRate > 0) state.counters["times_tshark_r_V"] = rate / tsharkVerboseRate;
}

void BM_DecodersDetail0(benchmark::State& state) { RunDecoders(state, DETAIL_SUMMARY); }
void BM_DecodersDetail1(benchmark::State& state) { RunDecoders(state, DETAIL_COMPLETE); }

BENCHMARK(BM_TsharkSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TsharkFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DecodersDetail0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodersDetail1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Frames per second through the monitor server's decoders, layer 2 with
// layer 3 at detail 0 and at detail 1, on a capture of 100,000 D-channel
// frames, next to tshark reading the same file on the same machine, once
// with its summary lines (tshark -r) and once with its full decode
// (tshark -r -V). The decoder figures carry their ratio to tshark's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/frame_decoding.h"
#include "decoder_testsupport/call_frames.h"
#include "decoder_testsupport/discarding_sink.h"

namespace {

using namespace dchmon;

constexpr std::size_t CAPTURE_FRAMES = 100'000;

// The call's frames again and again, written once by text2pcap.
struct BenchCapture {
  testing::TempDir dir;
  std::string path = dir.File("bench.pcapng");
  bool written = false;
  std::vector<CapturedFrame> frames;

  BenchCapture() {
    if (!testing::OnPath("text2pcap")) return;
    std::vector<testing::DirectedFrame> many;
    many.reserve(CAPTURE_FRAMES);
    while (many.size() < CAPTURE_FRAMES) many.push_back(testing::CallFrames[many.size() % testing::CallFrames.size()]);
    written = testing::WriteWithText2pcap(dir, many, 177, path);
    if (!written) return;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    frames = ReadCapture(file).frames;
  }
};

BenchCapture& Capture() {
  static BenchCapture capture;
  return capture;
}

// tshark's frames per second, measured by its benchmarks.
double tsharkSummaryRate = 0;
double tsharkVerboseRate = 0;

void RunTshark(benchmark::State& state, const char* options, double& rate) {
  BenchCapture& capture = Capture();
  if (!capture.written || !testing::OnPath("tshark")) {
    state.SkipWithError("text2pcap or tshark is missing");
    return;
  }
  const std::string command = "tshark " + std::string(options) + " -r '" + capture.path + "' 2>/dev/null | wc -l";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string lines = testing::RunCommand(command);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::stoul(lines) < CAPTURE_FRAMES) {
      state.SkipWithError("tshark printed fewer lines than the capture has frames");
      return;
    }
  }
  rate = static_cast<double>(CAPTURE_FRAMES * state.iterations()) / seconds;
  state.counters["frames_per_second"] = rate;
}

void BM_TsharkSummary(benchmark::State& state) { RunTshark(state, "", tsharkSummaryRate); }
void BM_TsharkFullDecode(benchmark::State& state) { RunTshark(state, "-V", tsharkVerboseRate); }

void RunDecoders(benchmark::State& state, std::uint8_t detail) {
  const BenchCapture& capture = Capture();
  if (capture.frames.size() != CAPTURE_FRAMES) {
    state.SkipWithError("the capture could not be written or read");
    return;
  }
  testing::DiscardingSink sink;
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
  const double rate = static_cast<double>(CAPTURE_FRAMES * state.iterations()) / seconds;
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

// Facility elements per second through the facility decoders, on the
// corpus the project's script makes (every supplementary-service type in
// three encodings) in a loop, next to tshark decoding the same elements
// in a capture with its q932 and isdn_sup dissectors (tshark -r -V). The
// elements the decoders end in their error lines are left out, so no
// error path is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "decoder_testsupport/capture_files.h"
#include "decoder_testsupport/decoder_test_support.h"
#include "decoder_testsupport/discarding_sink.h"
#include "facility/facility_decoder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

using namespace dchmon;

// Feeds the same set of decodable elements to two decoders and compares their rates.
// FacilityCorpus runs the script, keeps the elements that decode without error, and repeats their
// frames into a capture file; Corpus builds it once for both benchmarks. The tshark benchmark
// reads the capture and leaves its rate in tsharkRate, which the in-process benchmark then divides
// into its own, so it has to run first. Tshark's time includes starting the process and loading
// the file.
constexpr std::size_t CAPTURE_ELEMENTS = 20'000;
// The LAPD and Q.931 headers before the Facility element in each frame.
constexpr std::size_t ELEMENT_OFFSET = 8;

struct FacilityCorpus {
  testsupport::TempDir dir;
  // Its initializer uses dir, so dir has to be declared first.
  std::string capture = dir.File("facility_bench.pcapng");
  std::vector<std::vector<std::uint8_t>> elements;
  bool written = false;

  FacilityCorpus() {
    if (testsupport::RunProgram({"/usr/bin/python3", FACILITY_CORPUS_SCRIPT, dir.Path()}).exitCode != 0) return;
    std::vector<dchmon::testing::DirectedFrame> decodable;
    std::ifstream frames(dir.File("frames.txt"));
    std::string line;
    while (std::getline(frames, line)) {
      const std::string hex = line.substr(line.find("  ") + 2);
      const std::vector<std::uint8_t> frame = dchmon::testing::Octets(hex);
      // Each frame must hold at least ELEMENT_OFFSET octets; a frame of 20 yields an element of
      // 12.
      const std::vector<std::uint8_t> element(frame.begin() + ELEMENT_OFFSET, frame.end());
      FacLineList list;
      // A trial decode into a scratch list. A nonzero result drops the element from both vectors,
      // so the capture and the in-process run cover the same elements.
      if (FacilityDecode(list, Element(ByteView(element)), 3, element.size() - 3) != 0) continue;
      elements.push_back(element);
      decodable.push_back({'O', hex});
    }
    // With nothing decodable, the modulo in the loop below would divide by zero.
    if (elements.empty()) return;
    std::vector<dchmon::testing::DirectedFrame> many;
    while (many.size() < CAPTURE_ELEMENTS) many.push_back(decodable[many.size() % decodable.size()]);
    written = dchmon::testing::WriteWithText2pcap(dir, many, 177, capture);
  }
};

// The corpus is built on the first call, which both benchmarks make before their timed loops.
FacilityCorpus& Corpus() {
  static FacilityCorpus corpus;
  return corpus;
}

double tsharkRate = 0;

void BM_TsharkFacilityFullDecode(benchmark::State& state) {
  FacilityCorpus& corpus = Corpus();
  if (!corpus.written || !testsupport::OnPath("tshark")) {
    state.SkipWithError("the corpus script, text2pcap or tshark failed");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string output = testsupport::RunProgram({"tshark", "-r", corpus.capture, "-o",
                                                        "q932.facility_encoding:Dissect facility as ETSI", "-V"})
                                   .output;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The output text is the test of success, so a run that printed other protocols but no
    // supplementary services is not counted.
    if (output.find("ISDN supplementary services") == std::string::npos) {
      state.SkipWithError("tshark decoded no facility");
      return;
    }
  }
  // With the single iteration registered below, this is 20,000 divided by the run's seconds: 4 s
  // would give 5,000.
  tsharkRate = static_cast<double>(CAPTURE_ELEMENTS * state.iterations()) / seconds;
  state.counters["elements_per_second"] = tsharkRate;
}

void BM_FacilityDecoders(benchmark::State& state) {
  const FacilityCorpus& corpus = Corpus();
  // Only the elements are needed here, so this benchmark still runs when the capture could not be
  // written or tshark is absent.
  if (corpus.elements.empty()) {
    state.SkipWithError("the corpus script failed");
    return;
  }
  dchmon::testing::DiscardingSink sink;
  DecoderContext context(sink);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<std::uint8_t>& element : corpus.elements) {
      DecodeFacility(context, Element(ByteView(element)));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Output in the sink shows that the decoders did real work during the loop.
  if (sink.length == 0) {
    state.SkipWithError("the decoders printed nothing");
    return;
  }
  const double rate = static_cast<double>(corpus.elements.size() * state.iterations()) / seconds;
  state.counters["elements_per_second"] = rate;
  // Zero means that no tshark rate was recorded, and the ratio is then left out.
  if (tsharkRate > 0) state.counters["times_tshark_r_V"] = rate / tsharkRate;
}

// Registered first because benchmarks run in this order and the next one reads its rate.
BENCHMARK(BM_TsharkFacilityFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FacilityDecoders)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

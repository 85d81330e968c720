// Layer-3 messages read and built per second: a mix of SETUP, CONNECT,
// DISCONNECT and INFORMATION as the network sends them, parsed into the
// descriptor and checked, and the same four built in buffers of the stack
// pool. Next to it, tshark decoding a capture of the received mix in full
// (-V); the parse figure carries its ratio to it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "adapter_record.h"
#include "call_builders.h"
#include "dl_message.h"
#include "ie_checks.h"
#include "information_builder.h"
#include "kernel_test_support.h"
#include "l3_call_record.h"
#include "l3_variant.h"
#include "network/network_capture.h"
#include "q931_codes.h"
#include "q931_parser.h"
#include "setup_builder.h"
#include "stack_pool.h"
#include "stack_ring.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Measures how fast Q.931 messages are built and parsed, and how fast tshark decodes the same
// received mix. The octet strings here go to the builders through Ref, while kReceivedMix feeds
// both the parser and the capture file. BM_TsharkFullDecode leaves its rate in tsharkRate for
// BM_ParseMix, so it has to run first. Layer3 gives the build and parse runs a freshly reset
// kernel and pool.
const Bytes kCalled{0xA1, '0', '3', '0', '1', '2', '3', '4', '5', '6', '7'};
const Bytes kCalling{0x81, '4', '5', '6', '7', '8', '9', '0'};
const Bytes kBearer{0x80, 0x90, 0xA3};
const Bytes kLlc{0x80, 0x90};
const Bytes kHlc{0x91, 0x81};
const Bytes kConnected{0x81, '5', '6'};
const Bytes kDigits{0x80, '9'};

// Whole layer-3 messages without a link header. They must parse without a fault, because
// BM_ParseMix stops at the first one that sets a flag.
const std::vector<Bytes> kReceivedMix{
    {0x08, 0x01, 0x05, 0x05, 0xA1, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x89, 0x1E, 0x02, 0x82, 0x88,
     0x6C, 0x08, 0x81, '4', '5', '6', '7', '8', '9', '0', 0x70, 0x04, 0xC1, '1', '2', '3', 0x7D, 0x02, 0x91, 0x81},
    {0x08, 0x01, 0x85, 0x07, 0x18, 0x01, 0x89, 0x4C, 0x03, 0x81, '5', '6', 0x29, 0x05, 0x1A, 0x0C, 0x11, 0x0A, 0x1E},
    {0x08, 0x01, 0x85, 0x45, 0x08, 0x02, 0x80, 0x90, 0x1E, 0x02, 0x82, 0x88},
    {0x08, 0x01, 0x85, 0x7B, 0x70, 0x02, 0x80, '9', 0x28, 0x04, 'C', 'a', 'l', 'l'},
};

// Points into the vector without copying, so the vector must outlive the reference; the constants
// above do. The size is cut to 16 bits.
StructRef Ref(const Bytes& bytes) { return {static_cast<USHORT>(bytes.size()), bytes.data()}; }

// A controller and a call on a fresh message kernel.
struct Layer3 {
  AdapterRecord controller{};
  L3CallRecord call{};

  Layer3() {
    // The kernel is reset before the pool is set up on it. Both calls work on state outside this
    // object, so two live Layer3 objects would share it.
    ResetMessageKernel();
    PoolInit();
    controller.DProtocol = L3_PROTOCOL_DSS1;
    // Points at the neighbouring member, so a copied Layer3 would still refer to the controller of
    // the original.
    call.controller = &controller;
    call.link = 0x0201;
    call.instanceId = 0x0305;
    call.callReference = 0x01;
    call.bChannel = 1;
    call.callState = 10;
  }

  // Returns null when the build fails. Otherwise the buffer is the caller's to give back with
  // L3MsgFree, as with the three builders below.
  DlMessage* Setup() {
    L3ConnectParameters parameters{};
    parameters.calledNumber = Ref(kCalled);
    parameters.callingNumber = Ref(kCalling);
    parameters.bearerCapability = Ref(kBearer);
    parameters.llc = Ref(kLlc);
    parameters.hlc = Ref(kHlc);
    DlMessage* built = nullptr;
    return L3BuildSetup(&call, parameters, {}, &built) == L3_OK ? built : nullptr;
  }
  DlMessage* Connect() {
    DlMessage* built = nullptr;
    return L3BuildConnect(&call, {Ref(kConnected), {}, Ref(kLlc)}, {}, &built) == L3_OK ? built : nullptr;
  }
  DlMessage* Disconnect() {
    DlMessage* built = nullptr;
    return L3BuildDisconnect(&call, 16, {}, &built) == L3_OK ? built : nullptr;
  }
  // INFORMATION goes straight to the link: taken back from the ring.
  DlMessage* Information() {
    if (L3InfoRequest(&call, Ref(kDigits), {}) != L3_OK) return nullptr;
    // Takes the head to be the message just posted, which holds as long as the ring was empty
    // before. The pointer is read out before StackRingAdvance gives up the entry.
    const StackMessage* posted = StackRingHead();
    if (posted == nullptr) return nullptr;
    auto* message = reinterpret_cast<DlMessage*>(posted->data);
    StackRingAdvance();
    return message;
  }
};

// Stays 0 until a tshark run succeeds, and BM_ParseMix then leaves out the ratio.
double tsharkRate = 0;

void BM_BuildMix(benchmark::State& state) {
  Layer3 layer3;
  std::int64_t built = 0;
  for (auto _ : state) {
    // All four messages are built before the first is freed, so each pass needs four buffers at a
    // time.
    for (DlMessage* message : {layer3.Setup(), layer3.Connect(), layer3.Disconnect(), layer3.Information()}) {
      if (message == nullptr) {
        state.SkipWithError("a build failed");
        return;
      }
      // Reads the last octet, as end is one past it, so that the compiler cannot drop the build as
      // unused.
      benchmark::DoNotOptimize(message->data[message->end - 1]);
      // Without this the pool would run dry after some iterations.
      L3MsgFree(message);
      ++built;
    }
  }
  state.counters["messages_per_second"] = benchmark::Counter(static_cast<double>(built), benchmark::Counter::kIsRate);
}

void BM_ParseMix(benchmark::State& state) {
  Layer3 layer3;
  const std::vector<Bytes>& mix = kReceivedMix;
  const L3Variant& variant = L3VariantOf(L3_PROTOCOL_DSS1);
  L3Descriptor descriptor{};
  std::int64_t parsed = 0;
  // Wall time is taken by hand so that this rate can be divided by tshark's, which is measured the
  // same way.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const Bytes& message : mix) {
      L3ParseQ931(&descriptor, message, variant);
      descriptor.controller = &layer3.controller;
      L3CheckIes(&layer3.call, &descriptor);
      if (descriptor.flags != 0) {
        state.SkipWithError("a message of the mix read as faulty");
        return;
      }
      ++parsed;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = static_cast<double>(parsed) / seconds;
  state.counters["messages_per_second"] = rate;
  // For example, 2,000,000 messages per second against tshark's 20,000 gives 100.
  if (tsharkRate > 0) state.counters["times_tshark_V"] = rate / tsharkRate;
}

// tshark -V over a capture of the mix repeated, whole runs timed.
void BM_TsharkFullDecode(benchmark::State& state) {
  // Makes 2000 messages with the mix of four, which spreads tshark's start-up time over many
  // messages.
  constexpr int kRepeats = 500;
  const std::vector<Bytes>& mix = kReceivedMix;
  if (!testsupport::OnPath("tshark")) {
    state.SkipWithError("tshark is missing");
    return;
  }
  testsupport::TempDir directory;
  const std::string path = directory.File("mix.pcapng");
  {
    sim::network::LineConfig line;
    line.name = "line 1";
    // The enclosing block ends the capture's life before tshark opens the file, so nothing is
    // still waiting to be written.
    sim::network::NetworkCapture capture(path);
    for (int i = 0; i < kRepeats; ++i) {
      for (const Bytes& message : mix) {
        // The capture takes whole D-channel frames, so each message gets the same four link-layer
        // octets in front.
        Bytes frame{0x02, 0x81, 0x00, 0x00};
        frame.insert(frame.end(), message.begin(), message.end());
        capture.DFrameSeen({line, true, i + 1, frame, ""});
      }
    }
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const testsupport::ProgramRun run = testsupport::RunProgram({"tshark", "-r", path, "-V"});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitCode != 0) {
      state.SkipWithError("tshark failed");
      return;
    }
  }
  // Two iterations decode 500 * 4 * 2 = 4000 messages; if they took 2 seconds together, the rate
  // is 2000.
  tsharkRate = static_cast<double>(kRepeats * mix.size() * state.iterations()) / seconds;
  state.counters["messages_per_second"] = tsharkRate;
}

}  // namespace

// Registered first because benchmarks run in order of registration and BM_ParseMix needs the
// result. Real time is used since the work happens in a child process, whose CPU time is not
// counted here.
BENCHMARK(BM_TsharkFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ParseMix);
BENCHMARK(BM_BuildMix);

BENCHMARK_MAIN();

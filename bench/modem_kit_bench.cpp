// CPU cost of one second of modem audio through the soft-modem kit (G.711
// in and out, the modem, its characters or V.42, the adapter's hooks), as a
// real-time factor, next to spandsp's own modulator and demodulator alone
// on the same second of a connected call. Each run moves one second both
// ways between two connected modems and counts per modem. The counter
// realtime_factor is CPU time per second of audio, printed as a time
// (200us is a factor of 0.0002).
#include <benchmark/benchmark.h>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <vector>

#include "modemkit/mdm_kit.h"

namespace {

constexpr int BLOCKS_PER_SECOND = 8000 / MDM_SAMPLE_BLOCK;

struct Side {
  MdmKit* kit = nullptr;
  std::deque<std::pair<UCHAR*, USHORT>> line;
  bool connected = false;
  std::size_t received = 0;
  static Side& Of(PVOID context) { return *static_cast<Side*>(context); }
};

PVOID Alloc(ULONG size) { return std::malloc(size); }
ULONG Free(PVOID block) {
  std::free(block);
  return 1;
}
const MdmKitHooks HOOKS{Alloc, Free, [](PVOID c) { Side::Of(c).connected = true; }, [](PVOID) {},
                        [](PVOID c, UCHAR* data, USHORT length) -> USHORT {
                          Side::Of(c).line.emplace_back(data, length);
                          return 0;
                        },
                        [](PVOID c, const UCHAR*, ULONG length) {
                          Side::Of(c).received += length;
                          return 0;
                        }};

// One block time each way; both sides keep their transmitters busy.
bool KitStep(Side& a, Side& b) {
  static const std::array<UCHAR, 256> data{};
  for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    if (from->connected) mdm_Write(from->kit, data.data(), data.size());
    if (from->line.empty()) return false;
    auto [block, length] = from->line.front();
    from->line.pop_front();
    if (mdm_ReceiveSamples(to->kit, block, length) != MDM_OK) return false;
    if (mdm_TransmitDone(from->kit, block, length) != MDM_OK) return false;
  }
  return true;
}

void Kit(benchmark::State& state, ULONG rateCode, ULONG errorCorrection) {
  Side a, b;
  for (Side* side : {&a, &b}) {
    mdm_Open(&side->kit, &HOOKS, side, 1);
    mdm_SetParameter(side->kit, MDM_PARAM_MAX_RATE, rateCode);
    mdm_SetParameter(side->kit, MDM_PARAM_ERROR_CORRECTION, errorCorrection);
  }
  mdm_Start(a.kit, FALSE);
  mdm_Start(b.kit, TRUE);
  for (int i = 0; i < 10 * BLOCKS_PER_SECOND && !(a.connected && b.connected); ++i) KitStep(a, b);
  if (!(a.connected && b.connected)) state.SkipWithError("the kits did not connect");
  for (auto _ : state) {
    for (int i = 0; i < BLOCKS_PER_SECOND; ++i) {
      if (!KitStep(a, b)) {
        state.SkipWithError("the sample path broke");
        break;
      }
    }
  }
  if (b.received == 0) state.SkipWithError("no data arrived");
  // Two modems each ran one second per iteration.
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  mdm_Close(a.kit);
  mdm_Close(b.kit);
}

// spandsp alone: two V.22bis modems, linear samples, bits in and out.
int Ones(void*) { return 1; }
void Drop(void*, int) {}

void SpandspV22bis(benchmark::State& state) {
  v22bis_state_t caller{}, answerer{};
  v22bis_init(&caller, 2400, V22BIS_GUARD_TONE_NONE, 1, Ones, nullptr, Drop, nullptr);
  v22bis_init(&answerer, 2400, V22BIS_GUARD_TONE_NONE, 0, Ones, nullptr, Drop, nullptr);
  std::array<std::int16_t, MDM_SAMPLE_BLOCK> samples{};
  auto step = [&] {
    v22bis_tx(&caller, samples.data(), MDM_SAMPLE_BLOCK);
    v22bis_rx(&answerer, samples.data(), MDM_SAMPLE_BLOCK);
    v22bis_tx(&answerer, samples.data(), MDM_SAMPLE_BLOCK);
    v22bis_rx(&caller, samples.data(), MDM_SAMPLE_BLOCK);
  };
  for (int i = 0; i < 10 * BLOCKS_PER_SECOND; ++i) step();
  if (v22bis_get_current_bit_rate(&caller) != 2400) state.SkipWithError("spandsp's modems did not train");
  for (auto _ : state)
    for (int i = 0; i < BLOCKS_PER_SECOND; ++i) step();
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SpandspV21(benchmark::State& state) {
  fsk_tx_state_t callerTx{}, answererTx{};
  fsk_rx_state_t callerRx{}, answererRx{};
  fsk_tx_init(&callerTx, &preset_fsk_specs[FSK_V21CH1], Ones, nullptr);
  fsk_tx_init(&answererTx, &preset_fsk_specs[FSK_V21CH2], Ones, nullptr);
  fsk_rx_init(&callerRx, &preset_fsk_specs[FSK_V21CH2], FSK_FRAME_MODE_SYNC, Drop, nullptr);
  fsk_rx_init(&answererRx, &preset_fsk_specs[FSK_V21CH1], FSK_FRAME_MODE_SYNC, Drop, nullptr);
  std::array<std::int16_t, MDM_SAMPLE_BLOCK> samples{};
  for (auto _ : state) {
    for (int i = 0; i < BLOCKS_PER_SECOND; ++i) {
      fsk_tx(&callerTx, samples.data(), MDM_SAMPLE_BLOCK);
      fsk_rx(&answererRx, samples.data(), MDM_SAMPLE_BLOCK);
      fsk_tx(&answererTx, samples.data(), MDM_SAMPLE_BLOCK);
      fsk_rx(&callerRx, samples.data(), MDM_SAMPLE_BLOCK);
    }
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(Kit, V21, 1, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(SpandspV21)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kit, V22bis, 5, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kit, V22bisWithV42, 5, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(SpandspV22bis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kit, V23, 4, 0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

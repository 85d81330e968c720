// Calls end to end on the booted default machine: one application calls the
// line's own number through capi2032, another answers, both see the call
// active, then the caller clears it. The driver, the simulated board and the
// simulated exchange run on the virtual clock, so the rate is what the
// machine costs, not the protocol's waiting. Beside it, how much faster than
// real time the same machine runs when nothing happens on it.
#include <benchmark/benchmark.h>

#include <chrono>

#include "capi/capi_message.h"
#include "ntctl/clock.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"

namespace {

using testsupport::CapiCaller;

// One call from CONNECT_REQ to both sides' DISCONNECT_IND; false when a step fails.
bool SelfCall(CapiCaller& caller, CapiCaller& callee) {
  if (caller.Connect(testsupport::PartyNumber("4711")) != 0) return false;
  if (!callee.Next(CAPI_CONNECT_IND)) return false;
  callee.Answer();
  if (!callee.Next(CAPI_CONNECT_ACTIVE_IND) || !caller.Next(CAPI_CONNECT_ACTIVE_IND)) return false;
  caller.Disconnect();
  return caller.Next(CAPI_DISCONNECT_IND) && callee.Next(CAPI_DISCONNECT_IND);
}

void BM_SelfCallConnectsAndClears(benchmark::State& state) {
  testsupport::BootedMachine machine({.capture = false});
  {
    CapiCaller caller("b1");
    CapiCaller callee("b2");
    callee.Listen(1u << CapiCaller::CIP_SPEECH);
    for (auto _ : state) {
      if (!SelfCall(caller, callee)) {
        state.SkipWithError("a self-call did not run its course");
        break;
      }
    }
    state.counters["calls_per_cpu_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_SelfCallConnectsAndClears)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_IdleMachineRealTimeFactor(benchmark::State& state) {
  testsupport::BootedMachine machine({.capture = false});
  constexpr std::int64_t IDLE = 60 * ntctl::kClockSecond;
  double wall = 0;
  for (auto _ : state) {
    const auto before = std::chrono::steady_clock::now();
    machine.Run(IDLE);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  }
  const double platform = static_cast<double>(state.iterations()) * IDLE / ntctl::kClockSecond;
  state.counters["real_time_factor"] = wall > 0 ? platform / wall : 0;
}
BENCHMARK(BM_IdleMachineRealTimeFactor)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

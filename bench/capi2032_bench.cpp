// One application of capi2032 on the booted default machine: the
// CAPI_PUT_MESSAGE of a LISTEN_REQ and the CAPI_GET_MESSAGE of its
// LISTEN_CONF, through the CAPI driver and its simulated board. The rate
// is the pairs one application sustains.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <string>

#include "capi/capi_info.h"
#include "capi2032_binding.h"
#include "listen_req.h"
#include "machine/machine.h"
#include "ntctl/process.h"
#include "signal_wait.h"
#include "testsupport/default_machine.h"

namespace {

// The confirmation, waiting for it when it is not there yet; a wait that
// does not end within 5 s is left to the release.
DWORD GetConfirmation(const capiinfo::Capi2032& capi, DWORD applId) {
  void* message = nullptr;
  DWORD info = capi.CAPI_GET_MESSAGE(applId, &message);
  if (info != CAPI_QUEUE_EMPTY) return info;
  capiinfo::SignalWait wait(capi, applId);
  if (!wait.EndedWithin(5000, info)) return CAPI_QUEUE_EMPTY;
  return info != CAPI_NOERROR ? info : capi.CAPI_GET_MESSAGE(applId, &message);
}

void BM_PutListenReqAndGetListenConf(benchmark::State& state) {
  testsupport::BootDefaultMachine("capi2032_bench");
  PEPROCESS process = ntctl::CreateProcess("capi2032bench");
  {
    ntctl::ProcessScope scope(process);
    capiinfo::Capi2032 capi;
    std::string error;
    DWORD applId = 0;
    if (!capi.Load(error)) {
      state.SkipWithError(error.c_str());
    } else if (capi.CAPI_REGISTER(3072, 2, 7, 2048, &applId) != CAPI_NOERROR) {
      state.SkipWithError("CAPI_REGISTER failed: is the CAPI driver started?");
    } else {
      WORD number = 0;
      for (auto _ : state) {
        auto listen = capiinfo::ListenReq(applId, ++number);
        if (capi.CAPI_PUT_MESSAGE(applId, listen.data()) != CAPI_NOERROR) {
          state.SkipWithError("CAPI_PUT_MESSAGE failed");
          break;
        }
        if (GetConfirmation(capi, applId) != CAPI_NOERROR) {
          state.SkipWithError("CAPI_GET_MESSAGE did not deliver the confirmation");
          break;
        }
      }
      state.counters["pairs_per_second"] =
          benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
      capi.CAPI_RELEASE(applId);
    }
  }
  ntctl::EndProcess(process);
  machine::ShutdownMachine();
}
BENCHMARK(BM_PutListenReqAndGetListenConf)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// CPU cost of one second of modem audio through the driver's soft-modem
// channel: entity 17, the data-modem adapter and the kit, with a
// connection's worker delivering what they post, against a far-end kit fed
// straight from the samples entity 17 sends. Each iteration moves one
// second of samples both ways with data flowing both ways; the counter
// realtime_factor is the process's CPU time (the connection's worker and
// every other thread of the path counted) per second of the connection, the
// far end's kit included (about half of it; see modem_kit_bench), printed as
// a time (200us is a factor of 0.0002).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "app_table.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "heap.h"
#include "layer_registry.h"
#include "modem_test_connection.h"
#include "modemkit/mdm_kit.h"
#include "ncci_record.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "swm_entity.h"
#include "sync_call.h"
#include "sync_wrappers.h"
#include "timer_service.h"
#include "timer_test_clock.h"

namespace {

constexpr int BLOCKS_PER_SECOND = 8000 / MDM_SAMPLE_BLOCK;

// What entity 17 posted to the B-channel controller and the NCCI entity.
std::mutex lock;
std::deque<SendBlock*> toLine;
bool connected = false;
bool sendConfirmed = true;
std::size_t receivedByApplication = 0;

void Controller(NcciRecord*, USHORT primitive, ULONG_PTR data) {
  std::lock_guard guard(lock);
  if (primitive == BL_DATA_REQ) toLine.push_back(reinterpret_cast<SendBlock*>(data));
}

void Ncci(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  if (primitive == BL_ESTABLISH_CONF) {
    connected = true;
    SyncHeapFree(reinterpret_cast<void*>(data));
  } else if (primitive == BL_DATA_IND) {
    receivedByApplication += reinterpret_cast<BufferDescriptor*>(data)->length;
    SyncEntityPost(ENTITY_SWM, connection, BL_DATA_RESP, data);
  } else if (primitive == BL_DATA_CONF) {
    sendConfirmed = true;
  }
}

// The far end: a kit of its own, its sample blocks waiting for the line.
struct FarEnd {
  MdmKit* kit = nullptr;
  std::deque<std::pair<UCHAR*, USHORT>> line;
  bool connected = false;
  std::size_t received = 0;
};
FarEnd far;

PVOID Alloc(ULONG size) { return std::malloc(size); }
ULONG Free(PVOID block) {
  std::free(block);
  return 1;
}
const MdmKitHooks FAR_HOOKS{Alloc, Free, [](PVOID) { far.connected = true; }, [](PVOID) {},
                            [](PVOID, UCHAR* data, USHORT length) -> USHORT {
                              far.line.emplace_back(data, length);
                              return 0;
                            },
                            [](PVOID, const UCHAR*, ULONG length) {
                              far.received += length;
                              return 0;
                            }};

struct Driver {
  ModemTestApplication application;
  NcciRecord connection{};
  UCHAR samples[MDM_SAMPLE_BLOCK];
  BufferDescriptor sampleDescriptor{};
  std::array<UCHAR, 256> data{};
  SendBlock block{};

  void Up(USHORT maxRate) {
    toLine.clear();
    connected = false;
    sendConfirmed = true;
    receivedByApplication = 0;
    far = {};
    StartVirtualClockAtMs(1'000'000);
    StackMutexInit();
    SyncCallInit();
    LayerRegistryInit();
    StackRingInit();
    TimerTableInit();
    EntityWorkersInit();
    EntityUninstallAll();
    InstallSoftModem();
    EntityInstall(ENTITY_BCH_CONTROLLER, Controller);
    EntityInstall(ENTITY_NCCI, Ncci);
    application.Init();
    // Plain characters: no V.42 on either side.
    application.Connect(connection, 1, maxRate, 1);
    EntityAllocWorker(&connection);
    EntitySend(ENTITY_SWM, &connection, BL_ACTIVATE, 0);
    EntityStartWorker(&connection);
    EntitySend(ENTITY_SWM, &connection, BL_ESTABLISH_REQ, 0);
    mdm_Open(&far.kit, &FAR_HOOKS, &far, 2);
    mdm_SetParameter(far.kit, MDM_PARAM_MAX_RATE, maxRate == 300 ? 1 : 5);
    mdm_SetParameter(far.kit, MDM_PARAM_ERROR_CORRECTION, 0);
    mdm_Start(far.kit, TRUE);
    std::fill(std::begin(samples), std::end(samples), 0xD5);
  }

  // 20 ms each way, and a block of data from each side when it has room.
  bool Step() {
    if (connected && sendConfirmed) {
      sendConfirmed = false;
      SendBlockClear(&block);
      block.data = data.data();
      block.length = static_cast<USHORT>(data.size());
      EntitySend(ENTITY_SWM, &connection, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(&block));
    }
    if (far.connected) mdm_Write(far.kit, data.data(), static_cast<USHORT>(data.size()));
    if (!far.line.empty()) {
      auto [farBlock, length] = far.line.front();
      far.line.pop_front();
      std::copy_n(farBlock, length, samples);
      mdm_TransmitDone(far.kit, farBlock, length);
    }
    sampleDescriptor = {1, &connection, samples, MDM_SAMPLE_BLOCK, 0, samples, MDM_SAMPLE_BLOCK, 0, 0, 0};
    EntitySend(ENTITY_SWM, &connection, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(&sampleDescriptor));
    EntityKickWorkers();
    ntctl::RunUntilIdle();
    SendBlock* sent = nullptr;
    {
      std::lock_guard guard(lock);
      if (toLine.empty()) return false;
      sent = toLine.front();
      toLine.pop_front();
    }
    mdm_ReceiveSamples(far.kit, sent->data, sent->length);
    EntitySend(ENTITY_SWM, &connection, BL_DATA_CONF, reinterpret_cast<ULONG_PTR>(sent));
    return true;
  }

  void Down() {
    EntitySend(ENTITY_SWM, &connection, BL_SHUTDOWN, 0);
    EntityKickWorkers();
    ntctl::RunUntilIdle();
    EntityStopWorker(&connection);
    mdm_Close(far.kit);
  }
};

void Channel(benchmark::State& state, USHORT maxRate) {
  static Driver driver;
  driver.Up(maxRate);
  for (int i = 0; i < 10 * BLOCKS_PER_SECOND && !(connected && far.connected); ++i) driver.Step();
  if (!(connected && far.connected)) state.SkipWithError("the modems did not connect");
  for (auto _ : state) {
    for (int i = 0; i < BLOCKS_PER_SECOND; ++i) {
      if (!driver.Step()) {
        state.SkipWithError("the sample path broke");
        break;
      }
    }
  }
  if (receivedByApplication == 0 || far.received == 0) state.SkipWithError("no data arrived");
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  driver.Down();
}

BENCHMARK_CAPTURE(Channel, V21, 300)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Channel, V22bis, 2400)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

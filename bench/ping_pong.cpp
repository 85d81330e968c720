// A plain two-thread ping-pong over a condition variable: the operating
// system's own hand-off between threads, measured in the same run as the
// platform's hand-offs (a DPC queued, an event set) so that they can be
// compared. One iteration is two hand-offs, there and back.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum class Turn { Caller, Partner, Stop };

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable turned;
  Turn turn = Turn::Caller;
  std::thread partner([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      turned.wait(lock, [&] { return turn != Turn::Caller; });
      if (turn == Turn::Stop) return;
      turn = Turn::Caller;
      lock.unlock();
      turned.notify_one();
      lock.lock();
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      turn = Turn::Partner;
    }
    turned.notify_one();
    std::unique_lock lock(mutex);
    turned.wait(lock, [&] { return turn == Turn::Caller; });
  }
  {
    std::lock_guard lock(mutex);
    turn = Turn::Stop;
  }
  turned.notify_one();
  partner.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

}  // namespace

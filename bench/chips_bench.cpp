// CPU time per simulated second of an HSCX with both B channels streaming in
// transparent mode, both ways, with a host serving every RPF and XPR.
#include <benchmark/benchmark.h>

#include <array>

#include "../sim/chips/hscx.h"
#include "core/scheduler.h"

namespace {

using sim::HscxChannelId;
using sim::UCHAR;

// Each channel hears what the other one sent, one slot later.
struct CrossLine : sim::HscxLine {
  UCHAR ExchangeOctet(HscxChannelId channel, sim::SimTime, UCHAR sent) override {
    std::size_t c = static_cast<std::size_t>(channel);
    UCHAR heard = last[1 - c];
    last[c] = sent;
    ++octets;
    return heard;
  }
  std::array<UCHAR, 2> last{0xFF, 0xFF};
  std::int64_t octets = 0;
};

class Host {
 public:
  Host(sim::ManualScheduler& clock, sim::Hscx& hscx) : clock_(clock), hscx_(hscx) {
    hscx_.ConnectInterrupt([this](bool level) {
      if (level && !queued_) {
        queued_ = true;
        clock_.ScheduleAfter(0, [this] { Serve(); });
      }
    });
  }

  void Start(UCHAR base) {
    hscx_.Write(base | 0x2F, 0x05);
    hscx_.Write(base | 0x2C, 0x30);
    hscx_.Write(base | 0x32, 0x07);
    hscx_.Write(base | 0x33, 0x07);
    hscx_.Write(base | 0x22, 0xE0);
    hscx_.Write(base | 0x20, 0x00);
    hscx_.Write(base | 0x21, 0xC1);
    hscx_.Write(base | 0x2F, 0x85);
  }

  // Octets the host has taken from the receive FIFOs and put into the
  // transmit FIFOs.
  std::int64_t received = 0;
  std::int64_t sent = 0;

 private:
  void Serve() {
    queued_ = false;
    for (int pass = 0; pass < 10; ++pass) {
      UCHAR istaB = hscx_.Read(0x60);
      if (!istaB) return;
      if (istaB & 0xF8) Channel(0x40, istaB);
      if (istaB & 0x04) Channel(0x00, hscx_.Read(0x20));
    }
  }

  void Channel(UCHAR base, UCHAR ista) {
    if (ista & 0x40) {
      for (int i = 0; i < 32; ++i) sink_ ^= hscx_.Read(base);
      hscx_.Write(base | 0x21, 0x80);
      received += 32;
    }
    if (ista & 0x10) {
      for (int i = 0; i < 32; ++i) hscx_.Write(base, static_cast<UCHAR>(next_++));
      hscx_.Write(base | 0x21, 0x08);
      sent += 32;
    }
  }

  sim::ManualScheduler& clock_;
  sim::Hscx& hscx_;
  bool queued_ = false;
  unsigned next_ = 0;
  UCHAR sink_ = 0;
};

void BM_TwoTransparentBChannelsPerSimulatedSecond(benchmark::State& state) {
  sim::ManualScheduler clock;
  sim::Hscx hscx(clock);
  CrossLine line;
  hscx.AttachLine(&line);
  Host host(clock, hscx);
  host.Start(0x00);
  host.Start(0x40);
  // Both channels carry 8000 octets a second each way; the host must have
  // served nearly all of them, less what the FIFOs hold.
  constexpr std::int64_t kServedPerSecond = 2 * 8000 - 4 * 64;
  for (auto _ : state) {
    const std::int64_t received = host.received;
    const std::int64_t sent = host.sent;
    clock.AdvanceBy(sim::kSecond);
    if (host.received - received < kServedPerSecond || host.sent - sent < kServedPerSecond) {
      state.SkipWithError("the host did not keep both channels streaming");
      break;
    }
  }
  state.counters["octets_per_sim_s"] =
      benchmark::Counter(static_cast<double>(line.octets) / static_cast<double>(state.iterations()));
}

// One iteration is one simulated second.
BENCHMARK(BM_TwoTransparentBChannelsPerSimulatedSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

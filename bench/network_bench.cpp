// Calls per second of real time that the simulated exchange sustains on the
// virtual clock: two S0 lines, a terminal on each speaking LAPD and call
// control at frame level through the line, every call set up, carrying
// 100 ms of B-channel octets both ways, and cleared.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chips/isac_s.h"
#include "core/scheduler.h"
#include "line/s0_line.h"
#include "network/exchange.h"
#include "network/lapd_frame.h"
#include "network/q931_elements.h"
#include "network/q931_message.h"
#include "network/tei_management.h"

namespace {

using namespace sim;
using namespace sim::network;

// Drives calls between two terminals through a simulated exchange and counts how many complete per
// second. Frames from a line enter DeliverFrame, which sorts them by SAPI and TEI, answers at link
// level and leaves the newest Q.931 message in last. The benchmark sends a step, advances the
// virtual clock, then looks at last to see whether the exchange reacted. Activate, RequestTei and
// Establish must come in that order, since Establish and SendQ931 dereference tei.
class BenchTerminal : public line::TerminalSide {
 public:
  BenchTerminal(line::S0Line& line, std::uint16_t ri) : ri_(ri), tap_(line.Connect(*this)) {}

  void Indicate(UCHAR code) override { active = code == IsacS::CI_AI8; }
  void DeliverFrame(std::span<const UCHAR> bytes, ReceiveFault) override {
    LapdDecoded decoded = DecodeLapdFrame(bytes);
    if (!decoded.frame) return;
    const LapdFrame& frame = *decoded.frame;
    if (frame.sapi == SAPI_TEI_MANAGEMENT) {
      // An assignment counts only if it carries this terminal's own ri_ and no TEI is held yet, so
      // one meant for another terminal, or a repeated one, changes nothing.
      auto message = DecodeTeiManagement(frame.info);
      if (message && message->type == TeiMessage::IdentityAssigned && message->ri == ri_ && !tei)
        tei = message->ai.front();
      return;
    }
    // Group frames must be handled before the TEI filter below, which would drop them. They are
    // unnumbered, so they neither move vr_ nor get an RR.
    if (frame.tei == TEI_GROUP && frame.type == FrameType::UI) {
      if (auto q = DecodeQ931(frame.info); q.message) last = *q.message;
      return;
    }
    if (!tei || frame.tei != *tei) return;
    if (frame.type == FrameType::UA) established = true;
    if (frame.type == FrameType::I) {
      // Only the next expected frame is decoded and counted; the mask wraps vr_ from 127 to 0. A
      // repeated or out-of-order frame is dropped but still gets the RR with the unchanged vr_,
      // which tells the sender what is expected next.
      if (frame.ns == vr_) {
        vr_ = static_cast<std::uint8_t>((vr_ + 1) & 0x7F);
        if (auto q = DecodeQ931(frame.info); q.message) last = *q.message;
      }
      Send({SAPI_SIGNALLING, true, *tei, FrameType::RR, frame.pf, 0, vr_, {}});
    }
    // With both bits set this is a poll by the network, which has to be answered with the final
    // bit set.
    if ((frame.type == FrameType::RR || frame.type == FrameType::RNR) && frame.cr && frame.pf)
      Send({SAPI_SIGNALLING, true, *tei, FrameType::RR, true, 0, vr_, {}});
  }

  void Activate() { tap_.OnCommand(IsacS::CI_AR8); }
  void RequestTei() {
    Send({SAPI_TEI_MANAGEMENT, false, TEI_GROUP, FrameType::UI, false, 0, 0,
          EncodeTeiManagement({ri_, TeiMessage::IdentityRequest, {TEI_GROUP}})});
  }
  void Establish() { Send({SAPI_SIGNALLING, false, *tei, FrameType::SABME, true, 0, 0, {}}); }
  void SendQ931(const Q931Message& message) {
    // The frame carries the current vs_ and acknowledges everything before vr_. No copy is kept,
    // so a lost frame is not sent again.
    Send({SAPI_SIGNALLING, false, *tei, FrameType::I, false, vs_, vr_, EncodeQ931(message)});
    vs_ = static_cast<std::uint8_t>((vs_ + 1) & 0x7F);
  }
  UCHAR Slot(HscxChannelId channel, SimTime at, UCHAR sent) { return tap_.ExchangeOctet(channel, at, sent); }

  bool active = false;
  bool established = false;
  std::optional<std::uint8_t> tei;
  std::optional<Q931Message> last;

 private:
  void Send(const LapdFrame& frame) { tap_.OnFrame(EncodeLapdFrame(frame)); }

  std::uint16_t ri_;
  // Refers to a tap obtained from the line, so the terminal must be destroyed before its line.
  line::S0Line::Tap& tap_;
  std::uint8_t vs_ = 0, vr_ = 0;
};

LineConfig Config(const char* name, const char* number) {
  LineConfig config;
  config.name = name;
  config.numbers = {number};
  return config;
}

Q931Message Setup(std::uint16_t cr) {
  Q931Message setup = MakeMessage(MT_SETUP, cr, false);
  setup.Add(IE_BEARER_CAPABILITY, {0x88, 0x90});
  setup.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({false, false, 3}));
  // The digits must match the number configured for line B, or the call would not be for terminal
  // b.
  setup.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({0x01, std::nullopt, "222"}));
  return setup;
}

// Looks only at the newest message, so it must be asked before another one arrives. A message left
// from the previous call cannot pass for a new one: b ends a call on RELEASE COMPLETE and a on
// RELEASE.
bool Received(const BenchTerminal& terminal, std::uint16_t type) {
  return terminal.last && terminal.last->type == type;
}

void BM_CallsBetweenTwoLines(benchmark::State& state) {
  ManualScheduler clock;
  // The declaration order matters: destruction runs backwards, so the terminals go before the
  // lines, and these before the exchange and the clock.
  Exchange exchange{clock};
  line::S0Line lineA{clock, exchange.AddLine(Config("A", "111"))};
  line::S0Line lineB{clock, exchange.AddLine(Config("B", "222"))};
  BenchTerminal a{lineA, 0x1111};
  BenchTerminal b{lineB, 0x2222};
  auto settle = [&] { clock.AdvanceBy(50 * kMillisecond); };
  for (BenchTerminal* t : {&a, &b}) {
    t->Activate();
    settle();
    t->RequestTei();
    settle();
    t->Establish();
    settle();
  }
  if (!a.established || !b.established) {
    state.SkipWithError("links not established");
    return;
  }

  std::uint16_t cr = 0;
  std::int64_t octets = 0;
  for (auto _ : state) {
    // Runs from 1 to 100 and then back to 1 (100 % 100 + 1), so it is never 0, Q.931's global call
    // reference. Reuse relies on the earlier call being fully cleared.
    cr = static_cast<std::uint16_t>(cr % 100 + 1);
    a.SendQ931(Setup(cr));
    settle();
    if (!Received(b, MT_SETUP)) {
      state.SkipWithError("no SETUP reached line B");
      break;
    }
    // Line B's leg has its own reference, saved now because the next message overwrites last.
    std::uint16_t incoming = b.last->crValue;
    b.SendQ931(MakeMessage(MT_CONNECT, incoming, true));
    settle();
    if (!Received(a, MT_CONNECT)) {
      state.SkipWithError("no CONNECT reached line A");
      break;
    }
    // 100 ms of B-channel octets both ways, one slot per 125 us; the
    // network puts the call on B1 on each idle line. A counts up and B
    // down; what each hears must follow the other's count.
    int followedByA = 0;
    int followedByB = 0;
    // With this start value B's first octet 0 already counts as following, as 0xFF + 1 wraps to 0.
    UCHAR lastHeardByA = 0xFF;
    UCHAR lastHeardByB = 0xFF;
    for (int slot = 0; slot < 800; ++slot) {
      clock.AdvanceBy(line::BChannelBus::FRAME_TIME);
      const UCHAR heardByA = a.Slot(HscxChannelId::B, clock.Now(), static_cast<UCHAR>(slot));
      const UCHAR heardByB = b.Slot(HscxChannelId::B, clock.Now(), static_cast<UCHAR>(~slot));
      // The cast makes the count wrap: after 0x00 the next octet expected is 0xFF, where plain int
      // arithmetic would give -1 and never match.
      followedByA += heardByA == static_cast<UCHAR>(lastHeardByA - 1);
      followedByB += heardByB == static_cast<UCHAR>(lastHeardByB + 1);
      lastHeardByA = heardByA;
      lastHeardByB = heardByB;
      octets += 2;
    }
    // Up to ten of the 800 slots may miss, which leaves room for a start-up delay, while a line
    // stuck on one octet fails.
    if (followedByA < 790 || followedByB < 790) {
      state.SkipWithError("the B channels did not carry the octets between the lines");
      break;
    }
    Q931Message disconnect = MakeMessage(MT_DISCONNECT, cr, false);
    disconnect.Add(IE_CAUSE, EncodeCause({0, 16, {}}));
    a.SendQ931(disconnect);
    settle();
    if (!Received(a, MT_RELEASE) || !Received(b, MT_DISCONNECT)) {
      state.SkipWithError("the DISCONNECT did not clear the call");
      break;
    }
    // Each leg is finished separately: A confirms the RELEASE it got, and B answers its DISCONNECT
    // with a RELEASE that the exchange must confirm.
    a.SendQ931(MakeMessage(MT_RELEASE_COMPLETE, cr, false));
    b.SendQ931(MakeMessage(MT_RELEASE, incoming, true));
    settle();
    if (!Received(b, MT_RELEASE_COMPLETE)) {
      state.SkipWithError("no RELEASE COMPLETE reached line B");
      break;
    }
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // A plain total over the run, not a rate: 1600 octets for each call that gets through its 800
  // slots.
  state.counters["B octets"] = static_cast<double>(octets);
}
BENCHMARK(BM_CallsBetweenTwoLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

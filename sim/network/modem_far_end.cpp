/*
 * Runs a modem for each answered call, turning the B channel's octets into bytes and back.
 * Received drives everything: each block of octets is heard, waiting bytes are fed in, and the
 * reply is produced. A call's queue, received bytes and modem sit in its ModemCall, where the
 * modem stays null until Answer.
 */
#include "modem_far_end.h"

#include <algorithm>
#include <array>

namespace sim::network {

namespace {

// Bearer capability: ITU-T coding, 3.1 kHz audio, 64 kbit/s circuit mode, G.711.
constexpr std::uint8_t AUDIO_3K1 = 0x90;
constexpr std::uint8_t CIRCUIT_64K = 0x90;
constexpr std::uint8_t G711_MU_LAW = 0xA2;
constexpr std::uint8_t G711_A_LAW = 0xA3;

}  // namespace

// A-law gives 90 90 A3 and mu-law 90 90 A2.
std::vector<std::uint8_t> ModemFarEnd::BearerCapability() const {
  return {AUDIO_3K1, CIRCUIT_64K, config_.law == modem::CodingLaw::ALaw ? G711_A_LAW : G711_MU_LAW};
}

void ModemFarEnd::Answer(ModemCall& state) { state.modem = std::make_unique<modem::LineModem>(config_.modem); }

void ModemFarEnd::Received(FarEndCall& call, std::span<const std::uint8_t> octets) {
  ModemCall* found = StateOf(call);
  // Octets that come before the answer are dropped.
  if (found == nullptr || !found->modem) return;
  ModemCall& state = *found;
  modem::LineModem& lineModem = *state.modem;
  // Receive has to come before Transmit, which writes its output over the same samples.
  ExchangeSamples(config_.law, call, octets, [&](std::span<std::int16_t> samples) {
    lineModem.Receive(samples);
    Feed(state);
    lineModem.Transmit(samples);
  });
  std::array<std::uint8_t, 512> bytes{};
  // Reads until the modem is empty. Echoed bytes wait in `toSend` for the next block's Feed.
  while (std::size_t n = lineModem.Read(bytes)) {
    if (config_.echo)
      state.toSend.insert(state.toSend.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    else
      state.received.insert(state.received.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Checked after reading, so the last bytes before the loss are kept.
  if (lineModem.CarrierLost()) ClearSoon(call, state);
}

// Hands the modem what waits, as far as it has room.
void ModemFarEnd::Feed(ModemCall& state) {
  std::array<std::uint8_t, 256> chunk{};
  while (!state.toSend.empty()) {
    std::size_t n = std::min(chunk.size(), state.toSend.size());
    std::copy_n(state.toSend.begin(), n, chunk.begin());
    std::size_t taken = state.modem->Write(std::span<const std::uint8_t>(chunk.data(), n));
    state.toSend.erase(state.toSend.begin(), state.toSend.begin() + static_cast<std::ptrdiff_t>(taken));
    // A short write means the modem is full; the rest keeps its order in `toSend` for the next
    // block.
    if (taken < n) return;
  }
}

const modem::LineModem* ModemFarEnd::ModemOf(const FarEndCall& call) const {
  const ModemCall* state = StateOf(call);
  return state == nullptr ? nullptr : state->modem.get();
}

void ModemFarEnd::Send(const FarEndCall& call, std::span<const std::uint8_t> bytes) {
  if (ModemCall* state = StateOf(call)) state->toSend.insert(state->toSend.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> ModemFarEnd::TakeReceived(const FarEndCall& call) {
  ModemCall* state = StateOf(call);
  if (state == nullptr) return {};
  return std::exchange(state->received, {});
}

}  // namespace sim::network

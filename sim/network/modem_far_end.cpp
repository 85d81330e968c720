#include "modem_far_end.h"

#include <algorithm>
#include <array>

#include "q931_codes.h"

namespace sim::network {
namespace {

constexpr std::size_t PIECE = 160;

}  // namespace

ModemFarEnd::~ModemFarEnd() {
  for (auto& [call, state] : calls_)
    if (state.answer) scheduler_.Cancel(*state.answer);
}

void ModemFarEnd::Offered(FarEndCall& call) {
  ModemCall& state = calls_[&call];
  call.Alert();
  state.answer = scheduler_.ScheduleAfter(config_.answerDelay, [this, &call] { Answer(call); });
}

void ModemFarEnd::Answer(FarEndCall& call) {
  ModemCall& state = calls_[&call];
  state.answer.reset();
  state.modem = std::make_unique<modem::LineModem>(config_.modem);
  call.Answer();
}

void ModemFarEnd::Received(FarEndCall& call, std::span<const std::uint8_t> octets) {
  auto found = calls_.find(&call);
  if (found == calls_.end() || !found->second.modem) return;
  ModemCall& state = found->second;
  modem::LineModem& lineModem = *state.modem;
  std::array<std::int16_t, PIECE> linear{};
  std::array<std::uint8_t, PIECE> reply{};
  for (std::size_t done = 0; done < octets.size(); done += PIECE) {
    std::span<const std::uint8_t> piece = octets.subspan(done, std::min(PIECE, octets.size() - done));
    std::span<std::int16_t> samples(linear.data(), piece.size());
    modem::G711ToLinear(config_.law, piece, samples);
    lineModem.Receive(samples);
    Feed(state);
    lineModem.Transmit(samples);
    modem::LinearToG711(config_.law, samples, reply);
    call.Send(std::span<const std::uint8_t>(reply.data(), piece.size()));
  }
  std::array<std::uint8_t, 512> bytes{};
  while (std::size_t n = lineModem.Read(bytes)) {
    if (config_.echo)
      state.toSend.insert(state.toSend.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    else
      state.received.insert(state.received.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (lineModem.CarrierLost()) call.Clear({LOCATION_USER, CAUSE_NORMAL_CLEARING, {}});
}

// Hands the modem what waits, as far as it has room.
void ModemFarEnd::Feed(ModemCall& state) {
  std::array<std::uint8_t, 256> chunk{};
  while (!state.toSend.empty()) {
    std::size_t n = std::min(chunk.size(), state.toSend.size());
    std::copy_n(state.toSend.begin(), n, chunk.begin());
    std::size_t taken = state.modem->Write(std::span<const std::uint8_t>(chunk.data(), n));
    state.toSend.erase(state.toSend.begin(), state.toSend.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken < n) return;
  }
}

void ModemFarEnd::Ended(FarEndCall& call, const Cause&) {
  auto found = calls_.find(&call);
  if (found == calls_.end()) return;
  if (found->second.answer) scheduler_.Cancel(*found->second.answer);
  calls_.erase(found);
}

std::vector<FarEndCall*> ModemFarEnd::Calls() const {
  std::vector<FarEndCall*> calls;
  for (const auto& [call, state] : calls_) calls.push_back(call);
  return calls;
}

const modem::LineModem* ModemFarEnd::ModemOf(const FarEndCall& call) const {
  auto found = calls_.find(const_cast<FarEndCall*>(&call));
  return found == calls_.end() ? nullptr : found->second.modem.get();
}

void ModemFarEnd::Send(const FarEndCall& call, std::span<const std::uint8_t> bytes) {
  auto found = calls_.find(const_cast<FarEndCall*>(&call));
  if (found != calls_.end()) found->second.toSend.insert(found->second.toSend.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> ModemFarEnd::TakeReceived(const FarEndCall& call) {
  auto found = calls_.find(const_cast<FarEndCall*>(&call));
  if (found == calls_.end()) return {};
  return std::exchange(found->second.received, {});
}

}  // namespace sim::network

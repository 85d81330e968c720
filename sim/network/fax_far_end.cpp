#include "fax_far_end.h"

#include <algorithm>
#include <array>

#include "q931_codes.h"

namespace sim::network {
namespace {

constexpr std::size_t PIECE = 160;
constexpr int PAGE_ROWS = 96;

}  // namespace

FaxFarEnd::FaxFarEnd(Scheduler& scheduler, FaxFarEndConfig config)
    : scheduler_(scheduler), config_(std::move(config)) {
  for (int n = 0; n < config_.pagesToSend; ++n) pages_.push_back(modem::DrawPage(PAGE_ROWS, static_cast<unsigned>(n + 11)));
  if (!pages_.empty()) modem::WriteG3Tiff(sendFile_.Path(), pages_, config_.fineResolution);
}

FaxFarEnd::~FaxFarEnd() {
  for (auto& [call, state] : calls_)
    if (state.answer) scheduler_.Cancel(*state.answer);
}

void FaxFarEnd::Offered(FarEndCall& call) {
  FaxCall& state = calls_[&call];
  call.Alert();
  state.answer = scheduler_.ScheduleAfter(config_.answerDelay, [this, &call] { Answer(call); });
}

void FaxFarEnd::Answer(FarEndCall& call) {
  FaxCall& state = calls_[&call];
  state.answer.reset();
  state.receiveFile = std::make_unique<modem::ScratchFile>();
  state.terminal = std::make_unique<modem::FaxTerminal>(config_.fax, pages_.empty() ? "" : sendFile_.Path(),
                                                        state.receiveFile->Path());
  call.Answer();
}

void FaxFarEnd::Received(FarEndCall& call, std::span<const std::uint8_t> octets) {
  auto found = calls_.find(&call);
  if (found == calls_.end() || !found->second.terminal) return;
  FaxCall& state = found->second;
  modem::FaxTerminal& terminal = *state.terminal;
  if (terminal.Finished()) return;
  std::array<std::int16_t, PIECE> linear{};
  std::array<std::uint8_t, PIECE> reply{};
  for (std::size_t done = 0; done < octets.size(); done += PIECE) {
    std::span<const std::uint8_t> piece = octets.subspan(done, std::min(PIECE, octets.size() - done));
    std::span<std::int16_t> samples(linear.data(), piece.size());
    modem::G711ToLinear(config_.law, piece, samples);
    terminal.Receive(samples);
    terminal.Transmit(samples);
    modem::LinearToG711(config_.law, samples, reply);
    call.Send(std::span<const std::uint8_t>(reply.data(), piece.size()));
  }
  if (terminal.Finished()) {
    Finish(state);
    call.Clear({LOCATION_USER, CAUSE_NORMAL_CLEARING, {}});
  }
}

// Keeps the call's result and the pages it received.
void FaxFarEnd::Finish(FaxCall& state) {
  results_.push_back(state.terminal->Result());
  for (int n = 0; n < state.terminal->PagesReceived(); ++n)
    if (std::optional<modem::G3Page> page = modem::ReadG3TiffPage(state.receiveFile->Path(), n))
      received_.push_back(std::move(*page));
}

void FaxFarEnd::Ended(FarEndCall& call, const Cause&) {
  auto found = calls_.find(&call);
  if (found == calls_.end()) return;
  if (found->second.answer) scheduler_.Cancel(*found->second.answer);
  calls_.erase(found);
}

std::vector<FarEndCall*> FaxFarEnd::Calls() const {
  std::vector<FarEndCall*> calls;
  for (const auto& [call, state] : calls_) calls.push_back(call);
  return calls;
}

modem::FaxTerminal* FaxFarEnd::TerminalOf(const FarEndCall& call) {
  auto found = calls_.find(const_cast<FarEndCall*>(&call));
  return found == calls_.end() ? nullptr : found->second.terminal.get();
}

}  // namespace sim::network

/*
 * Runs one fax terminal per answered call and collects what it leaves behind. The constructor
 * draws the pages and writes them to one file that the terminals of all calls read; answering
 * gives the call its own receive file and terminal. From then on incoming octets drive the
 * terminal, and when it finishes its result and pages are stored before the call is cleared.
 */
#include "fax_far_end.h"

#include "q931_codes.h"

namespace sim::network {
namespace {

constexpr int PAGE_ROWS = 96;

}  // namespace

FaxFarEnd::FaxFarEnd(Scheduler& scheduler, FaxFarEndConfig config)
    : AnsweringFarEnd(scheduler, config.answerDelay), config_(std::move(config)) {
  for (int n = 0; n < config_.pagesToSend; ++n) pages_.push_back(modem::DrawPage(PAGE_ROWS, static_cast<unsigned>(n + 11)));
  if (!pages_.empty()) modem::WriteG3Tiff(sendFile_.Path(), pages_, config_.fineResolution);
}

void FaxFarEnd::Answer(FaxCall& state) {
  // The file comes first because the terminal is given its path.
  state.receiveFile = std::make_unique<modem::ScratchFile>();
  state.terminal = std::make_unique<modem::FaxTerminal>(config_.fax, pages_.empty() ? "" : sendFile_.Path(),
                                                        state.receiveFile->Path());
}

void FaxFarEnd::Received(FarEndCall& call, std::span<const std::uint8_t> octets) {
  FaxCall* found = StateOf(call);
  // Until the call is answered there is no terminal, and its octets are dropped.
  if (found == nullptr || !found->terminal) return;
  FaxCall& state = *found;
  modem::FaxTerminal& terminal = *state.terminal;
  // Octets may still come before the call is cleared; returning here keeps Finish to one run per
  // call.
  if (terminal.Finished()) return;
  // Both steps share one buffer: the terminal must take the received samples before Transmit
  // writes its own over them.
  ExchangeSamples(config_.law, call, octets, [&](std::span<std::int16_t> samples) {
    terminal.Receive(samples);
    terminal.Transmit(samples);
  });
  if (terminal.Finished()) {
    Finish(state);
    ClearSoon(call, state);
  }
}

// Keeps the call's result and the pages it received.
void FaxFarEnd::Finish(FaxCall& state) {
  results_.push_back(state.terminal->Result());
  // A page that cannot be read back is skipped, so fewer pages may be kept than the terminal
  // counted.
  for (int n = 0; n < state.terminal->PagesReceived(); ++n)
    if (std::optional<modem::G3Page> page = modem::ReadG3TiffPage(state.receiveFile->Path(), n))
      received_.push_back(std::move(*page));
}

modem::FaxTerminal* FaxFarEnd::TerminalOf(const FarEndCall& call) {
  FaxCall* state = StateOf(call);
  return state == nullptr ? nullptr : state->terminal.get();
}

}  // namespace sim::network

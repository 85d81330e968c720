// A far end that is a group 3 fax terminal: it alerts, answers after
// `answerDelay` and then runs a spandsp fax terminal on the call's B
// channel in the T.30 role its configuration names (the answering or the
// calling terminal). With pages to send it sends them when it is the
// calling terminal and offers them for polling when it answers; otherwise
// it takes the pages the other terminal sends. It sends one sample for
// every sample it receives, keeps the pages it received for the test, and
// clears the call once T.30 is over.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "answering_far_end.h"
#include "core/scheduler.h"
#include "modem/fax_terminal.h"
#include "modem/g3_pages.h"
#include "modem/g711_samples.h"
#include "scripted_far_end.h"

namespace sim::network {

struct FaxFarEndConfig {
  modem::FaxSettings fax{false, true, 14400, "FAR END", ""};
  modem::CodingLaw law = modem::CodingLaw::ALaw;
  int pagesToSend = 0;  // drawn pages of 96 rows
  bool fineResolution = false;
  SimTime answerDelay = FarEndScript::ANSWER_DELAY;

  bool operator==(const FaxFarEndConfig&) const = default;
};

struct FaxCall {
  std::unique_ptr<modem::ScratchFile> receiveFile;
  std::unique_ptr<modem::FaxTerminal> terminal;
  std::optional<Scheduler::EventId> answer;
};

class FaxFarEnd : public AnsweringFarEnd<FaxCall> {
 public:
  FaxFarEnd(Scheduler& scheduler, FaxFarEndConfig config);

  const FaxFarEndConfig& Config() const { return config_; }
  // The pages it sends.
  const std::vector<modem::G3Page>& PagesToSend() const { return pages_; }

  void Received(FarEndCall& call, std::span<const std::uint8_t> octets) override;

  // The fax terminal of an answered call; null for none.
  modem::FaxTerminal* TerminalOf(const FarEndCall& call);
  // The pages of calls that ended, in the order they came.
  const std::vector<modem::G3Page>& ReceivedPages() const { return received_; }
  // The T.30 results of calls that ended (spandsp's T30_ERR_*).
  const std::vector<int>& Results() const { return results_; }

 private:
  void Answer(FaxCall& state) override;
  void Finish(FaxCall& state);

  FaxFarEndConfig config_;
  std::vector<modem::G3Page> pages_;
  modem::ScratchFile sendFile_;
  std::vector<modem::G3Page> received_;
  std::vector<int> results_;
};

}  // namespace sim::network

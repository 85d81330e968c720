// A far end that is a data modem: it alerts, answers after `answerDelay`
// and then runs a spandsp modem on the call's B channel as its
// configuration says (modulation, the calling or the answering modem's
// role, V.42, the G.711 law). A call it places (Exchange::Call with its
// BearerCapability) runs the same modem once answered. It sends one sample
// for every sample it receives, so it keeps the line's pace. Bytes the
// modem receives are kept for the test, or sent back when it echoes; bytes
// a test gives it are sent as the modem has room. When the other modem's
// carrier goes after the connection, the far end clears the call.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "answering_far_end.h"
#include "core/scheduler.h"
#include "modem/g711_samples.h"
#include "modem/line_modem.h"
#include "scripted_far_end.h"

namespace sim::network {

struct ModemFarEndConfig {
  modem::ModemSettings modem{modem::Modulation::V22bis, false, false, {}, modem::GuardTone::None};
  modem::CodingLaw law = modem::CodingLaw::ALaw;
  bool echo = false;
  SimTime answerDelay = FarEndScript::ANSWER_DELAY;
  // The number the far end calls `callDelay` after it is placed; empty: it only answers.
  std::string calls{};
  SimTime callDelay = CALL_DELAY;

  static constexpr SimTime CALL_DELAY = 2 * kSecond;

  bool operator==(const ModemFarEndConfig&) const = default;
};

struct ModemCall {
  std::unique_ptr<modem::LineModem> modem;
  std::deque<std::uint8_t> toSend;
  std::vector<std::uint8_t> received;
  std::optional<Scheduler::EventId> answer;
};

class ModemFarEnd : public AnsweringFarEnd<ModemCall> {
 public:
  ModemFarEnd(Scheduler& scheduler, ModemFarEndConfig config)
      : AnsweringFarEnd(scheduler, config.answerDelay), config_(std::move(config)) {}

  const ModemFarEndConfig& Config() const { return config_; }
  // What its calls offer: 3.1 kHz audio in its G.711 law.
  std::vector<std::uint8_t> BearerCapability() const;

  void Received(FarEndCall& call, std::span<const std::uint8_t> octets) override;

  // The modem of an answered call; null for none.
  const modem::LineModem* ModemOf(const FarEndCall& call) const;
  // Queues bytes for the call's modem to send.
  void Send(const FarEndCall& call, std::span<const std::uint8_t> bytes);
  // What the call's modem received since the last time.
  std::vector<std::uint8_t> TakeReceived(const FarEndCall& call);

 private:
  void Answer(ModemCall& state) override;
  void Feed(ModemCall& state);

  ModemFarEndConfig config_;
};

}  // namespace sim::network

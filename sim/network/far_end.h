// Scripted far ends: numbers that answer without a line behind them, so
// tests and demos can call something that behaves in a known way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/scheduler.h"
#include "call_leg.h"
#include "octet_endpoint.h"

namespace sim::network {

struct FarEndScript {
  enum class Kind : std::uint8_t {
    AnswerAndEcho,  // answers and sends back every octet it receives
    AnswerAndHold,  // answers and stays silent until cleared
    RingNoAnswer,   // rings until the caller gives up or the no-answer time runs out
    Busy,
    Reject,         // refuses with `cause`
    Congestion,
  };
  Kind kind = Kind::AnswerAndEcho;
  std::uint8_t cause = 0;
};

// Far ends that refuse do so at once: the cause the caller hears, or nullopt for a far end that takes calls.
std::optional<Cause> FarEndRefusal(const FarEndScript& script);

class FarEndCall : public CallLeg, public OctetEndpoint {
 public:
  static constexpr SimTime ALERT_DELAY = 100 * kMillisecond;
  static constexpr SimTime ANSWER_DELAY = 500 * kMillisecond;
  static constexpr SimTime NO_ANSWER_TIME = 180 * kSecond;

  // `finished` runs once the call is over; the far end may be dropped after that.
  FarEndCall(Scheduler& scheduler, FarEndScript script, std::function<void()> finished);
  ~FarEndCall() override;

  void FarAlerting() override {}
  void FarConnected() override {}
  void FarProgress(std::uint8_t) override {}
  void FarCleared(const Cause& cause) override;
  OctetEndpoint& BEndpoint() override { return *this; }
  void Deliver(std::span<const std::uint8_t> octets) override;

  bool Finished() const { return finished_ == nullptr; }

 private:
  void Schedule(SimTime delay, std::function<void()> step);
  void Finish();

  Scheduler& scheduler_;
  FarEndScript script_;
  std::function<void()> finished_;
  std::optional<Scheduler::EventId> next_;
};

}  // namespace sim::network

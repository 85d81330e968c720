// Scripted far ends: they behave in a known way, so tests and demos can call
// them. After ALERT_DELAY one that takes calls sends its progress
// indicators and alerts; it answers `answerDelay` later (or rings until the
// caller gives up or NO_ANSWER_TIME runs out), and, when asked to, clears
// `clearAfter` after answering. An echoing far end sends back every octet it
// receives, `echoDelay` later.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/scheduler.h"
#include "far_end.h"
#include "q931_codes.h"

namespace sim::network {

struct FarEndScript {
  static constexpr SimTime ALERT_DELAY = 100 * kMillisecond;
  static constexpr SimTime ANSWER_DELAY = 500 * kMillisecond;
  static constexpr SimTime NO_ANSWER_TIME = 180 * kSecond;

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
  // Progress descriptions, in order: in PROGRESS messages before alerting,
  // in the caller's CALL PROCEEDING, or in the ALERTING.
  std::vector<std::uint8_t> progress{};
  enum class ProgressIn : std::uint8_t { Progress, Proceeding, Alerting };
  ProgressIn progressIn = ProgressIn::Progress;
  SimTime answerDelay = ANSWER_DELAY;  // after alerting
  SimTime clearAfter = 0;              // after answering; 0: never
  std::uint8_t clearCause = CAUSE_NORMAL_CLEARING;
  SimTime echoDelay = 0;
  // Display texts and charges for the caller; none: the caller's line decides.
  std::optional<CallInformation> information{};

  bool operator==(const FarEndScript&) const = default;
};

class ScriptedFarEnd : public FarEnd {
 public:
  ScriptedFarEnd(Scheduler& scheduler, FarEndScript script) : scheduler_(scheduler), script_(std::move(script)) {}
  ~ScriptedFarEnd() override;
  ScriptedFarEnd(const ScriptedFarEnd&) = delete;
  ScriptedFarEnd& operator=(const ScriptedFarEnd&) = delete;

  const FarEndScript& Script() const { return script_; }

  void Offered(FarEndCall& call) override;
  std::vector<std::uint8_t> ProgressOnRouting() const override;
  std::optional<CallInformation> Information() const override { return script_.information; }
  void Received(FarEndCall& call, std::span<const std::uint8_t> octets) override;
  void Ended(FarEndCall& call, const Cause& cause) override;

 private:
  struct Echo {
    std::deque<std::pair<SimTime, std::vector<std::uint8_t>>> waiting;
    std::optional<Scheduler::EventId> event;
  };
  void Step(FarEndCall& call, SimTime delay, std::function<void()> action);
  void Answered(FarEndCall& call);
  void SendEchoes(FarEndCall& call);

  Scheduler& scheduler_;
  FarEndScript script_;
  std::map<FarEndCall*, std::set<Scheduler::EventId>> steps_;
  std::map<FarEndCall*, Echo> echoes_;
};

}  // namespace sim::network

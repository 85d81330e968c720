// What the far ends that answer with a terminal of their own share: each
// offered call is alerted and answered after a delay, with a state of its
// own kept until the call ends; a call the far end placed gets its state
// once answered. The octets of the B channel are exchanged sample for
// sample through G.711.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/scheduler.h"
#include "far_end.h"
#include "modem/g711_samples.h"
#include "q931_codes.h"

namespace sim::network {

// Hands `process` each piece of the received `octets` as linear samples; it
// leaves in their place the samples to send, which go back to the caller.
void ExchangeSamples(modem::CodingLaw law, FarEndCall& call, std::span<const std::uint8_t> octets,
                     const std::function<void(std::span<std::int16_t>)>& process);

// CallState has an `std::optional<Scheduler::EventId> answer`: the call's
// pending event, its answer and later its clearing.
template <typename CallState>
class AnsweringFarEnd : public FarEnd {
 public:
  ~AnsweringFarEnd() override {
    for (auto& [call, state] : calls_)
      if (state.answer) scheduler_.Cancel(*state.answer);
  }
  AnsweringFarEnd(const AnsweringFarEnd&) = delete;
  AnsweringFarEnd& operator=(const AnsweringFarEnd&) = delete;

  void Offered(FarEndCall& call) override {
    CallState& state = calls_[&call];
    call.Alert();
    state.answer = scheduler_.ScheduleAfter(answerDelay_, [this, &call] {
      CallState& answered = calls_[&call];
      answered.answer.reset();
      Answer(answered);
      call.Answer();
    });
  }
  void Connected(FarEndCall& call) override { Answer(calls_[&call]); }
  void Ended(FarEndCall& call, const Cause&) override {
    auto found = calls_.find(&call);
    if (found == calls_.end()) return;
    if (found->second.answer) scheduler_.Cancel(*found->second.answer);
    calls_.erase(found);
  }

  // The calls not yet ended.
  std::vector<FarEndCall*> Calls() const {
    std::vector<FarEndCall*> calls;
    for (const auto& [call, state] : calls_) calls.push_back(call);
    return calls;
  }

 protected:
  AnsweringFarEnd(Scheduler& scheduler, SimTime answerDelay) : scheduler_(scheduler), answerDelay_(answerDelay) {}

  // Clears the call from an event of its own: a far end is handed the
  // line's octets under the line's lock, which the clearing's frames need.
  void ClearSoon(FarEndCall& call, CallState& state) {
    if (state.answer) return;
    state.answer = scheduler_.ScheduleAfter(0, [this, &call] {
      calls_[&call].answer.reset();
      call.Clear({LOCATION_USER, CAUSE_NORMAL_CLEARING, {}});
    });
  }

  // Sets up the call's terminal as the call is answered, by either side.
  virtual void Answer(CallState& state) = 0;

  // The state of a call not yet ended; null for none.
  CallState* StateOf(const FarEndCall& call) {
    auto found = calls_.find(const_cast<FarEndCall*>(&call));
    return found == calls_.end() ? nullptr : &found->second;
  }
  const CallState* StateOf(const FarEndCall& call) const {
    auto found = calls_.find(const_cast<FarEndCall*>(&call));
    return found == calls_.end() ? nullptr : &found->second;
  }

 private:
  Scheduler& scheduler_;
  SimTime answerDelay_;
  std::map<FarEndCall*, CallState> calls_;
};

}  // namespace sim::network

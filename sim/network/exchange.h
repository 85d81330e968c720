// The simulated exchange: its lines, the scripted far ends, and the routing
// of a call by the called number to a line (the calling line included) or a
// far end.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "call_leg.h"
#include "far_end.h"
#include "frame_observer.h"
#include "line_port.h"

namespace sim::network {

class Exchange : public CallRouter {
 public:
  explicit Exchange(Scheduler& scheduler) : scheduler_(scheduler) {}
  ~Exchange() override;

  LinePort& AddLine(LineConfig config);
  void AddFarEnd(const std::string& number, FarEndScript script) { farEnds_[number] = script; }
  // Sees the frames of every line, present and future.
  void AddObserver(FrameObserver* observer);

  RouteResult Route(CallLeg& caller, const CallOffer& offer) override;

  std::size_t FarEndCalls() const { return farCalls_.size(); }

 private:
  void SweepFarCalls();

  Scheduler& scheduler_;
  std::vector<std::unique_ptr<LinePort>> lines_;
  std::map<std::string, FarEndScript> farEnds_;
  std::vector<std::unique_ptr<FarEndCall>> farCalls_;
  std::vector<FrameObserver*> observers_;
  std::optional<Scheduler::EventId> sweep_;
};

}  // namespace sim::network

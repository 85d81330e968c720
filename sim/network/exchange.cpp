#include "exchange.h"

#include <utility>

#include "q931_codes.h"

namespace sim::network {

Exchange::~Exchange() {
  if (sweep_) scheduler_.Cancel(*sweep_);
  // Far ends go first: they are linked to calls on the lines.
  farCalls_.clear();
}

LinePort& Exchange::AddLine(LineConfig config) {
  lines_.push_back(std::make_unique<LinePort>(scheduler_, std::move(config), *this));
  for (FrameObserver* observer : observers_) lines_.back()->AddObserver(observer);
  return *lines_.back();
}

void Exchange::AddObserver(FrameObserver* observer) {
  observers_.push_back(observer);
  for (auto& line : lines_) line->AddObserver(observer);
}

RouteResult Exchange::Route(CallLeg& caller, const CallOffer& offer) {
  const std::string& number = offer.called.digits;
  for (auto& line : lines_) {
    if (line->Calls().OwnsNumber(number)) return line->Calls().Offer(caller, offer);
  }
  auto far = farEnds_.find(number);
  if (far == farEnds_.end()) return {nullptr, {LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_UNALLOCATED_NUMBER, {}}};
  if (std::optional<Cause> refusal = FarEndRefusal(far->second)) return {nullptr, *refusal};
  farCalls_.push_back(std::make_unique<FarEndCall>(scheduler_, far->second, [this] {
    if (!sweep_) sweep_ = scheduler_.ScheduleAfter(0, [this] {
      sweep_.reset();
      SweepFarCalls();
    });
  }));
  Link(caller, *farCalls_.back());
  return {farCalls_.back().get(), {}};
}

void Exchange::SweepFarCalls() {
  std::erase_if(farCalls_, [](const auto& call) { return call->Finished(); });
}

}  // namespace sim::network

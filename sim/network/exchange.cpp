#include "exchange.h"

#include <utility>

#include "q931_codes.h"

namespace sim::network {

Exchange::~Exchange() {
  if (sweep_) scheduler_.Cancel(*sweep_);
  // Far-end calls go first: they are linked to calls on the lines and may
  // belong to scripted far ends.
  farCalls_.clear();
}

LinePort& Exchange::AddLine(LineConfig config) {
  lines_.push_back(std::make_unique<LinePort>(scheduler_, std::move(config), *this));
  for (FrameObserver* observer : observers_) lines_.back()->AddObserver(observer);
  return *lines_.back();
}

std::vector<LinePort*> Exchange::Lines() const {
  std::vector<LinePort*> lines;
  for (const auto& line : lines_) lines.push_back(line.get());
  return lines;
}

LinePort* Exchange::Line(const std::string& name) const {
  for (const auto& line : lines_)
    if (line->Config().name == name) return line.get();
  return nullptr;
}

void Exchange::AddFarEnd(const std::string& number, FarEndScript script) {
  auto farEnd = std::make_unique<ScriptedFarEnd>(scheduler_, std::move(script));
  AttachFarEnd(number, *farEnd);
  scripted_[number] = std::move(farEnd);
}

void Exchange::AttachFarEnd(const std::string& number, FarEnd& farEnd) {
  if (farEnds_.count(number) != 0) DetachFarEnd(number);
  farEnds_[number] = &farEnd;
}

void Exchange::DetachFarEnd(const std::string& number) {
  auto found = farEnds_.find(number);
  if (found == farEnds_.end()) return;
  EndCallsOf(*found->second);
  farEnds_.erase(found);
  // The ended calls name their far end, which may go right after this.
  SweepFarCalls();
  scripted_.erase(number);
}

FarEnd* Exchange::FarEndOf(const std::string& number) const {
  auto found = farEnds_.find(number);
  return found == farEnds_.end() ? nullptr : found->second;
}

void Exchange::EndCallsOf(const FarEnd& farEnd) {
  for (const auto& call : farCalls_) {
    if (&call->Owner() == &farEnd) call->Clear({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NORMAL_CLEARING, {}});
  }
}

void Exchange::AddObserver(FrameObserver* observer) {
  observers_.push_back(observer);
  for (auto& line : lines_) line->AddObserver(observer);
}

void Exchange::RemoveObserver(FrameObserver* observer) {
  std::erase(observers_, observer);
  for (auto& line : lines_) line->RemoveObserver(observer);
}

RouteResult Exchange::Route(CallLeg& caller, const CallOffer& offer) {
  const std::string& number = offer.called.digits;
  for (auto& line : lines_) {
    if (line->Calls().OwnsNumber(number)) return line->Calls().Offer(caller, offer);
  }
  FarEnd* farEnd = FarEndOf(number);
  if (farEnd == nullptr) return {nullptr, {LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_UNALLOCATED_NUMBER, {}}};
  auto call = std::make_unique<FarEndCall>(scheduler_, *farEnd, offer, [this] {
    if (!sweep_) sweep_ = scheduler_.ScheduleAfter(0, [this] {
      sweep_.reset();
      SweepFarCalls();
    });
  });
  call->BeginOffer();
  farEnd->Offered(*call);
  Link(caller, *call);
  if (std::optional<Cause> refusal = call->EndOffer()) return {nullptr, *refusal};
  farCalls_.push_back(std::move(call));
  return {farCalls_.back().get(), {}};
}

RoutePreview Exchange::Preview(const std::string& number) const {
  for (const auto& line : lines_)
    if (line->Calls().OwnsNumber(number)) return {true};
  FarEnd* farEnd = FarEndOf(number);
  if (farEnd == nullptr) return {};
  return {true, farEnd->ProgressOnRouting(), farEnd->Information()};
}

std::vector<FarEndCall*> Exchange::FarEndCalls() const {
  std::vector<FarEndCall*> calls;
  for (const auto& call : farCalls_) calls.push_back(call.get());
  return calls;
}

void Exchange::SweepFarCalls() {
  std::erase_if(farCalls_, [](const auto& call) { return call->GetStage() == FarEndCall::Stage::Ended; });
}

}  // namespace sim::network

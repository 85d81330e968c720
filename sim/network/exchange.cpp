/*
 * Routes calls between lines and far ends, and packet calls to lines or scripted DTEs. Calls
 * dialled by a far end through Call, and calls brought in through the CallRouter interface, meet
 * in Route, which tries the lines before the far ends. Far-end calls live in farCalls_ until they
 * have ended; an ended call asks for a sweep, which runs as a zero-delay event and frees it.
 * Pointers from Call and FarEndCalls are therefore good only until a sweep finds their call ended.
 */
#include "exchange.h"

#include <utility>

#include "q931_codes.h"

namespace sim::network {

Exchange::~Exchange() {
  // The sweep and the delayed calls capture this, so they must not run once the exchange is gone.
  if (sweep_) scheduler_.Cancel(*sweep_);
  for (Scheduler::EventId call : callsLater_) scheduler_.Cancel(call);
  // Far-end calls go first: they are linked to calls on the lines and may
  // belong to scripted far ends.
  farCalls_.clear();
  dteCalls_.clear();
}

LinePort& Exchange::AddLine(LineConfig config) {
  lines_.push_back(std::make_unique<LinePort>(scheduler_, std::move(config), *this, *this));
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
  // Attaching comes first: it detaches an earlier far end on the number, and that erases the
  // scripted_ entry, which would destroy the new far end if it were already stored.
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
  // The calls are cleared while the far end still exists, since clearing one reports back to it
  // through Ended.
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

// Ended calls are dropped from an event of their own: the call that ends
// is still on the stack.
std::unique_ptr<FarEndCall> Exchange::NewFarCall(FarEnd& farEnd, const CallOffer& offer,
                                                 FarEndCall::Direction direction) {
  return std::make_unique<FarEndCall>(
      scheduler_, farEnd, offer,
      [this] {
        // One pending sweep serves every call that ends before it runs. The id is reset before
        // sweeping, so that a later end can schedule the next one.
        if (!sweep_) sweep_ = scheduler_.ScheduleAfter(0, [this] {
          sweep_.reset();
          SweepFarCalls();
        });
      },
      direction);
}

FarEndCall* Exchange::Call(const std::string& from, const std::string& to,
                           std::vector<std::uint8_t> bearerCapability) {
  FarEnd* farEnd = FarEndOf(from);
  if (farEnd == nullptr) return nullptr;
  CallOffer offer{std::move(bearerCapability), {}, {}};
  offer.called.digits = to;
  offer.calling.digits = from;
  farCalls_.push_back(NewFarCall(*farEnd, offer, FarEndCall::Direction::FromFarEnd));
  // The raw pointer stays good when Route adds another call to farCalls_, since a growing vector
  // moves only the owning pointers.
  FarEndCall* call = farCalls_.back().get();
  RouteResult routed = Route(*call, offer);
  // Nobody took the call. FarCleared ends it with the routing cause, and the sweep waits for a
  // later event, so the returned call can still be read.
  if (routed.leg == nullptr) call->FarCleared(routed.cause, {});
  return call;
}

void Exchange::CallAfter(SimTime delay, std::string from, std::string to, std::vector<std::uint8_t> bearerCapability) {
  auto id = std::make_shared<Scheduler::EventId>();
  *id = scheduler_.ScheduleAfter(delay, [this, id, from = std::move(from), to = std::move(to),
                                         bearerCapability = std::move(bearerCapability)]() mutable {
    callsLater_.erase(*id);
    Call(from, to, std::move(bearerCapability));
  });
  callsLater_.insert(*id);
}

RouteResult Exchange::Route(CallLeg& caller, const CallOffer& offer) {
  const std::string& number = offer.called.digits;
  for (auto& line : lines_) {
    // A line's number wins over a far end attached to the same number; Preview keeps the same
    // order, so both must change together.
    if (line->Calls().OwnsNumber(number)) return line->Calls().Offer(caller, offer);
  }
  FarEnd* farEnd = FarEndOf(number);
  if (farEnd == nullptr) return {nullptr, {LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_UNALLOCATED_NUMBER, {}}};
  auto call = NewFarCall(*farEnd, offer, FarEndCall::Direction::ToFarEnd);
  // The far end may react while it is being offered the call. Its reactions are held until
  // EndOffer, which comes after Link, so they reach a caller that is already linked.
  call->BeginOffer();
  farEnd->Offered(*call);
  Link(caller, *call);
  // A refused call never enters farCalls_ and is destroyed on return.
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

void Exchange::AddScriptedDte(const std::string& address, DteScript script) { dteScripts_[address] = script; }

PacketCallEnd* Exchange::RoutePacketCall(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause) {
  for (const auto& line : lines_) {
    PacketHandler& packets = line->Packets();
    // A line without a DTE address is passed over; otherwise a call to an empty address would
    // match it.
    if (!packets.Config().dteAddress.empty() && packets.Config().dteAddress == offer.called)
      return packets.Offer(caller, offer, cause);
  }
  auto script = dteScripts_.find(offer.called);
  if (script == dteScripts_.end()) {
    cause = CLEAR_NOT_OBTAINABLE;
    return nullptr;
  }
  if (script->second.kind == DteScript::Kind::Refuse) {
    cause = script->second.refuseCause;
    return nullptr;
  }
  // SweepFarCalls does not touch these calls: they stay until the exchange goes, ended or not.
  dteCalls_.push_back(std::make_unique<ScriptedDteCall>(scheduler_, offer));
  dteCalls_.back()->LinkTo(caller);
  return dteCalls_.back().get();
}

std::vector<const ScriptedDteCall*> Exchange::ScriptedDteCalls() const {
  std::vector<const ScriptedDteCall*> calls;
  for (const auto& call : dteCalls_) calls.push_back(call.get());
  return calls;
}

}  // namespace sim::network

// The simulated exchange: its lines, the far ends attached to numbers, and
// the routing of a call by the called number to a line (the calling line
// included) or a far end.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "call_leg.h"
#include "far_end.h"
#include "frame_observer.h"
#include "line_port.h"
#include "packet_call_end.h"
#include "scripted_dte.h"
#include "scripted_far_end.h"

namespace sim::network {

class Exchange : public CallRouter, public PacketRouter {
 public:
  explicit Exchange(Scheduler& scheduler) : scheduler_(scheduler) {}
  ~Exchange() override;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  LinePort& AddLine(LineConfig config);
  // The lines in the order they were added; null for a name no line has.
  std::vector<LinePort*> Lines() const;
  LinePort* Line(const std::string& name) const;

  // A scripted far end of the exchange's own.
  void AddFarEnd(const std::string& number, FarEndScript script);
  // A far end of the caller's, which must stay until it is detached or the
  // exchange is gone. It takes the place of any far end on that number.
  void AttachFarEnd(const std::string& number, FarEnd& farEnd);
  // The number no longer answers; its calls are cleared with normal clearing.
  void DetachFarEnd(const std::string& number);
  // The far end of a number; null for none.
  FarEnd* FarEndOf(const std::string& number) const;

  // Sees the frames of every line, present and future, until removed.
  void AddObserver(FrameObserver* observer);
  void RemoveObserver(FrameObserver* observer);

  // The far end on `from` calls `to` with `bearerCapability` (the element's
  // content), routed as a line's call is. The call, which has ended at once
  // (its EndCause says why) when nobody takes it; it is dropped like the
  // far end's other calls once ended. Null when no far end is on `from`.
  FarEndCall* Call(const std::string& from, const std::string& to, std::vector<std::uint8_t> bearerCapability);
  // The same call, `delay` from now.
  void CallAfter(SimTime delay, std::string from, std::string to, std::vector<std::uint8_t> bearerCapability);

  RouteResult Route(CallLeg& caller, const CallOffer& offer) override;
  RoutePreview Preview(const std::string& number) const override;

  // The far-end calls not yet dropped, oldest first.
  std::vector<FarEndCall*> FarEndCalls() const;

  // A DTE of the exchange's own behind a DTE address of the packet network.
  void AddScriptedDte(const std::string& address, DteScript script);
  // Packet calls go to the line whose DTE address is called, then to a scripted DTE.
  PacketCallEnd* RoutePacketCall(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause) override;
  // The calls the scripted DTEs took, oldest first, ended ones included.
  std::vector<const ScriptedDteCall*> ScriptedDteCalls() const;

 private:
  std::unique_ptr<FarEndCall> NewFarCall(FarEnd& farEnd, const CallOffer& offer, FarEndCall::Direction direction);
  void SweepFarCalls();
  void EndCallsOf(const FarEnd& farEnd);

  Scheduler& scheduler_;
  std::vector<std::unique_ptr<LinePort>> lines_;
  std::map<std::string, FarEnd*> farEnds_;
  std::map<std::string, std::unique_ptr<ScriptedFarEnd>> scripted_;
  std::vector<std::unique_ptr<FarEndCall>> farCalls_;
  std::vector<FrameObserver*> observers_;
  std::optional<Scheduler::EventId> sweep_;
  std::set<Scheduler::EventId> callsLater_;
  std::map<std::string, DteScript> dteScripts_;
  std::vector<std::unique_ptr<ScriptedDteCall>> dteCalls_;
};

}  // namespace sim::network

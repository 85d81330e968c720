// A DTE of the exchange's own behind a DTE address: it accepts a call and
// sends back every data packet it gets, or refuses the call with a cause.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/scheduler.h"
#include "packet_call_end.h"
#include "x25_packet.h"

namespace sim::network {

struct DteScript {
  enum class Kind : std::uint8_t { AcceptAndEcho, Refuse };
  Kind kind = Kind::AcceptAndEcho;
  std::uint8_t refuseCause = CLEAR_NUMBER_BUSY;
};

class ScriptedDteCall : public PacketCallEnd {
 public:
  // Accepts the call once the current event is over.
  ScriptedDteCall(Scheduler& scheduler, PacketCallOffer offer);
  ~ScriptedDteCall() override;
  ScriptedDteCall(const ScriptedDteCall&) = delete;
  ScriptedDteCall& operator=(const ScriptedDteCall&) = delete;

  void FarAccepted() override {}
  void FarCleared(std::uint8_t cause, std::uint8_t diagnostic) override;
  void FarData(PacketData data) override;
  void FarReset(std::uint8_t, std::uint8_t) override {}
  void FarTook() override {}
  std::size_t Waiting() const override { return 0; }

  const PacketCallOffer& Offer() const { return offer_; }
  const std::vector<PacketData>& Received() const { return received_; }
  bool Cleared() const { return cleared_; }
  std::uint8_t ClearCause() const { return clearCause_; }

 private:
  void Later(std::function<void()> action);

  Scheduler& scheduler_;
  PacketCallOffer offer_;
  std::vector<PacketData> received_;
  bool cleared_ = false;
  std::uint8_t clearCause_ = 0;
  std::set<Scheduler::EventId> later_;
};

}  // namespace sim::network

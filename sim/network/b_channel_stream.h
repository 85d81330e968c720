// One direction of a B channel at the network side: the faults armed on it
// act on the octets that pass, HDLC frames are found in them for the capture
// and the tap, and what is left goes on.
//
// Octet faults act on the octets as they pass. Frame faults need whole
// frames: once one is armed, the direction carries frames only, each found
// in the octets, met by its fault and sent on with a fresh framing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scheduler.h"
#include "fault_rules.h"
#include "hdlc_deframer.h"

namespace sim::network {

class BChannelStream {
 public:
  using Forward = std::function<void(std::span<const std::uint8_t>)>;
  // A frame found; `delivered` is false for one a fault dropped.
  using FrameSeen = std::function<void(const HdlcFrame&, std::string_view fault, bool delivered)>;

  BChannelStream(Scheduler& scheduler, Forward forward, FrameSeen frameSeen);
  ~BChannelStream();
  BChannelStream(const BChannelStream&) = delete;
  BChannelStream& operator=(const BChannelStream&) = delete;

  void Arm(const BChannelFault& fault);
  // Whether frames are looked for when no frame fault needs them.
  void Listen(bool listening) { listening_ = listening; }
  void Pass(std::span<const std::uint8_t> octets);
  int Fired(BChannelFaultAction action) const;

 private:
  struct FrameFault {
    BChannelFault fault;
    std::uint32_t seen = 0;
    bool spent = false;
  };

  std::vector<std::uint8_t> ApplyOctetFaults(std::span<const std::uint8_t> octets);
  void Carry(std::span<const std::uint8_t> octets);
  void Relay(const HdlcFrame& frame);
  void ReleaseHeld();
  void Later(SimTime delay, std::vector<std::uint8_t> octets);
  void Fire(BChannelFaultAction action) { ++fired_[action]; }

  Scheduler& scheduler_;
  Forward forward_;
  FrameSeen frameSeen_;
  bool listening_ = false;
  bool relaying_ = false;
  HdlcDeframer deframer_;

  std::uint32_t dropOctets_ = 0;
  std::uint32_t corruptOctets_ = 0;
  SimTime holdUntil_ = 0;
  std::vector<std::uint8_t> held_;
  std::optional<Scheduler::EventId> release_;
  // The note an octet fault leaves for the next frame found.
  std::string octetFault_;
  std::vector<FrameFault> frameFaults_;
  std::set<Scheduler::EventId> later_;
  std::map<BChannelFaultAction, int> fired_;
};

}  // namespace sim::network

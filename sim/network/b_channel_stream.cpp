/*
 * Takes octets through three stages: Pass applies octet faults and holds, Carry looks for frames,
 * and Relay meets whole frames with their faults. Without frame faults the octets go on as they
 * came, and frames are only reported beside them. Once a frame fault is armed, relaying_ stays set
 * and only newly encoded frames go on. Held octets and frames wait in scheduler events, which the
 * destructor cancels.
 */
#include "b_channel_stream.h"

#include <memory>
#include <utility>

#include "hdlc_framer.h"

namespace sim::network {

BChannelStream::BChannelStream(Scheduler& scheduler, Forward forward, FrameSeen frameSeen)
    : scheduler_(scheduler), forward_(std::move(forward)), frameSeen_(std::move(frameSeen)) {}

// The pending events capture this, so they must not outlive the stream.
BChannelStream::~BChannelStream() {
  if (release_) scheduler_.Cancel(*release_);
  for (Scheduler::EventId id : later_) scheduler_.Cancel(id);
}

void BChannelStream::Arm(const BChannelFault& fault) {
  switch (fault.action) {
    case BChannelFaultAction::DropOctets: dropOctets_ += fault.count; break;
    case BChannelFaultAction::CorruptOctets: corruptOctets_ += fault.count; break;
    // A hold counts as fired when armed, even if no octet arrives before it ends.
    case BChannelFaultAction::HoldOctets:
      holdUntil_ = scheduler_.Now() + fault.duration;
      octetFault_ = DescribeFault(fault);
      Fire(fault.action);
      break;
    case BChannelFaultAction::DropFrame:
    case BChannelFaultAction::CorruptFrame:
    case BChannelFaultAction::HoldFrame:
      // From here on this direction carries frames; a frame on its way is lost.
      if (!relaying_ && !listening_) deframer_.Reset();
      relaying_ = true;
      frameFaults_.push_back(FrameFault{fault});
      break;
  }
}

int BChannelStream::Fired(BChannelFaultAction action) const {
  auto found = fired_.find(action);
  return found == fired_.end() ? 0 : found->second;
}

// Dropped and corrupted octets are dealt with before the hold, so what waits in held_ already
// carries its faults.
void BChannelStream::Pass(std::span<const std::uint8_t> octets) {
  std::vector<std::uint8_t> faulted;
  if (dropOctets_ > 0 || corruptOctets_ > 0) {
    faulted = ApplyOctetFaults(octets);
    octets = faulted;
  }
  if (octets.empty()) return;
  if (scheduler_.Now() < holdUntil_) {
    held_.insert(held_.end(), octets.begin(), octets.end());
    if (!release_) release_ = scheduler_.ScheduleAt(holdUntil_, [this] {
      release_.reset();
      ReleaseHeld();
    });
    return;
  }
  Carry(octets);
}

// Drops are used up before corruption starts: with two drops and one corruption armed, 1 2 3 4
// becomes the inverse of 3, then 4.
std::vector<std::uint8_t> BChannelStream::ApplyOctetFaults(std::span<const std::uint8_t> octets) {
  std::vector<std::uint8_t> passed;
  for (std::uint8_t octet : octets) {
    if (dropOctets_ > 0) {
      --dropOctets_;
      Fire(BChannelFaultAction::DropOctets);
      octetFault_ = DescribeFault(BChannelFault{0, {}, BChannelFaultAction::DropOctets});
      continue;
    }
    if (corruptOctets_ > 0) {
      --corruptOctets_;
      Fire(BChannelFaultAction::CorruptOctets);
      octetFault_ = DescribeFault(BChannelFault{0, {}, BChannelFaultAction::CorruptOctets});
      octet = static_cast<std::uint8_t>(~octet);
    }
    passed.push_back(octet);
  }
  return passed;
}

void BChannelStream::ReleaseHeld() {
  std::vector<std::uint8_t> held = std::move(held_);
  held_.clear();
  Carry(held);
}

void BChannelStream::Carry(std::span<const std::uint8_t> octets) {
  if (!relaying_) forward_(octets);
  if (!relaying_ && !listening_) return;
  std::vector<HdlcFrame> frames;
  deframer_.Push(octets, frames);
  for (const HdlcFrame& frame : frames) {
    if (relaying_) {
      Relay(frame);
    } else {
      frameSeen_(frame, octetFault_, true);
    }
    // The note goes to the first frame completed after the octet fault, and later frames start
    // without one.
    octetFault_.clear();
  }
}

void BChannelStream::Relay(const HdlcFrame& frame) {
  std::optional<BChannelFault> chosen;
  for (FrameFault& armed : frameFaults_) {
    if (armed.spent) continue;
    // Each armed fault counts the frames since it was armed; with count 2 it lets the first pass
    // and meets the second. At most one fault acts on a frame.
    if (++armed.seen == armed.fault.count && !chosen) {
      armed.spent = true;
      chosen = armed.fault;
    }
  }
  std::string fault = chosen ? DescribeFault(*chosen) : octetFault_;
  if (!chosen) {
    frameSeen_(frame, fault, true);
    // The encoding is new but keeps the state of the FCS, so a frame that came in bad goes on bad.
    forward_(HdlcEncode(frame.octets, !frame.fcsGood));
    return;
  }
  Fire(chosen->action);
  switch (chosen->action) {
    case BChannelFaultAction::DropFrame:
      frameSeen_(frame, fault, false);
      break;
    case BChannelFaultAction::CorruptFrame: {
      HdlcFrame corrupted = frame;
      corrupted.fcsGood = false;
      frameSeen_(corrupted, fault, true);
      forward_(HdlcEncode(frame.octets, true));
      break;
    }
    default:
      frameSeen_(frame, fault, true);
      Later(chosen->duration, HdlcEncode(frame.octets, !frame.fcsGood));
      break;
  }
}

void BChannelStream::Later(SimTime delay, std::vector<std::uint8_t> octets) {
  // The event needs its own id to leave later_, but the id is known only after scheduling, so both
  // share it through a pointer.
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = scheduler_.ScheduleAfter(delay, [this, id, octets = std::move(octets)] {
    later_.erase(*id);
    forward_(octets);
  });
  later_.insert(*id);
}

}  // namespace sim::network

/*
 * Runs the octets of one channel through two streams: what the terminal sends goes through
 * toNetwork_ to Send, and what the far end delivers or a test injects goes through toTerminal_
 * into waiting_, where ToTerminal collects it. Both streams report the frames they find to
 * Observe, which stamps them with line, channel and time for the observers. Listen has to run
 * again after each change of capture kind, tap or observer list, because it sets whether the
 * streams look for frames.
 */
#include "b_channel_port.h"

#include <algorithm>
#include <utility>

#include "hdlc_framer.h"

namespace sim::network {

// Channels count from 1, so channel 1 reads entry 0 of bCapture; a channel without an entry throws
// from at().
BChannelPort::BChannelPort(Scheduler& scheduler, const LineConfig& line, std::uint8_t channel,
                           const std::vector<FrameObserver*>& observers)
    : scheduler_(scheduler), line_(line), channel_(channel), observers_(observers),
      capture_(line.bCapture.at(channel - 1)),
      toTerminal_(
          scheduler, [this](std::span<const std::uint8_t> octets) { waiting_.insert(waiting_.end(), octets.begin(), octets.end()); },
          [this](const HdlcFrame& frame, std::string_view fault, bool) { Observe(true, frame, fault); }),
      toNetwork_(
          scheduler,
          [this](std::span<const std::uint8_t> octets) {
            // The tap copies octets after the stream's octet faults and before Send, so it records
            // without a joined far end too.
            if (tapOpen_) tapOctets_.insert(tapOctets_.end(), octets.begin(), octets.end());
            Send(octets);
          },
          [this](const HdlcFrame& frame, std::string_view fault, bool delivered) {
            Observe(false, frame, fault);
            // A frame that a fault dropped still reaches the observers but not the tap, which
            // holds what the network side received.
            if (tapOpen_ && delivered) tapFrames_.push_back(frame);
          }) {
  Listen();
}

void BChannelPort::FromTerminal(std::span<const std::uint8_t> octets) { toNetwork_.Pass(octets); }

std::size_t BChannelPort::ToTerminal(std::span<std::uint8_t> out) {
  std::size_t count = std::min(out.size(), waiting_.size());
  std::copy_n(waiting_.begin(), count, out.begin());
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

void BChannelPort::Release() {
  Unjoin();
  waiting_.clear();
}

void BChannelPort::Deliver(std::span<const std::uint8_t> octets) { toTerminal_.Pass(octets); }

void BChannelPort::SetCapture(BChannelCapture kind) {
  capture_ = kind;
  Listen();
}

void BChannelPort::OpenTap() {
  tapOpen_ = true;
  tapOctets_.clear();
  tapFrames_.clear();
  Listen();
}

void BChannelPort::CloseTap() {
  tapOpen_ = false;
  Listen();
}

std::vector<std::uint8_t> BChannelPort::TakeReceivedOctets() { return std::exchange(tapOctets_, {}); }

std::vector<HdlcFrame> BChannelPort::TakeReceivedFrames() { return std::exchange(tapFrames_, {}); }

void BChannelPort::InjectFrame(std::span<const std::uint8_t> frame) { InjectOctets(HdlcEncode(frame)); }

void BChannelPort::ArmFault(const BChannelFault& fault) {
  (fault.direction == FaultDirection::ToTerminal ? toTerminal_ : toNetwork_).Arm(fault);
}

int BChannelPort::Fired(FaultDirection direction, BChannelFaultAction action) const {
  return (direction == FaultDirection::ToTerminal ? toTerminal_ : toNetwork_).Fired(action);
}

void BChannelPort::Listen() {
  // An open tap adds listening towards the network only, as it records nothing in the other
  // direction.
  bool captured = capture_ != BChannelCapture::None && !observers_.empty();
  toTerminal_.Listen(captured);
  toNetwork_.Listen(captured || tapOpen_);
}

void BChannelPort::Observe(bool fromNetwork, const HdlcFrame& frame, std::string_view fault) {
  if (capture_ == BChannelCapture::None) return;
  ObservedBFrame observed{line_, channel_, capture_, fromNetwork, scheduler_.Now(), frame.octets, frame.fcsGood, fault};
  for (FrameObserver* observer : observers_) observer->BFrameSeen(observed);
}

}  // namespace sim::network

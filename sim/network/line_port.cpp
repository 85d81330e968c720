#include "line_port.h"

#include <utility>

namespace sim::network {
namespace {

DataLinkConfig LinkConfigOf(const LineConfig& line) {
  DataLinkConfig config;
  config.pointToPoint = line.pointToPoint;
  config.fixedTeis = line.fixedTeis;
  config.signalling = line.signalling;
  return config;
}

CallControlConfig CallConfigOf(const LineConfig& line) {
  return {line.pointToPoint, line.numbers, line.timers, line.variant, line.spids};
}

}  // namespace

LinePort::LinePort(Scheduler& scheduler, LineConfig config, CallRouter& router)
    : scheduler_(scheduler), config_(std::move(config)),
      calls_(scheduler, CallConfigOf(config_), router, {&channels_[0], &channels_[1]}),
      links_(scheduler, LinkConfigOf(config_), [this](std::vector<std::uint8_t> frame) { Transmit(std::move(frame)); },
             calls_) {
  calls_.AttachDataLinks(links_);
}

void LinePort::ReceiveFrame(std::span<const std::uint8_t> frame) {
  Observe(false, frame);
  links_.Receive(frame);
}

void LinePort::Layer1Activated() {
  active_ = true;
  activationAsked_ = false;
  while (!waiting_.empty() && side_ != nullptr) {
    std::vector<std::uint8_t> frame = std::move(waiting_.front());
    waiting_.pop_front();
    Observe(true, frame);
    side_->TransmitFrame(std::move(frame));
  }
}

void LinePort::Layer1Deactivated() {
  active_ = false;
  links_.Layer1Deactivated();
}

void LinePort::Transmit(std::vector<std::uint8_t> frame) {
  if (active_ && side_ != nullptr) {
    Observe(true, frame);
    side_->TransmitFrame(std::move(frame));
    return;
  }
  waiting_.push_back(std::move(frame));
  if (side_ != nullptr && !activationAsked_) {
    activationAsked_ = true;
    side_->ActivateLayer1();
  }
}

void LinePort::Observe(bool fromNetwork, std::span<const std::uint8_t> frame) {
  for (FrameObserver* observer : observers_) observer->FrameSeen(config_.name, fromNetwork, scheduler_.Now(), frame);
}

}  // namespace sim::network

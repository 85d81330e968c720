// The network's capture file: every D-channel frame of every line on an
// interface of its own (LAPD with the pseudo-header that gives the frame's
// direction and says the capture was taken at the network side), and the
// HDLC frames of each B channel on an interface per line, channel and
// payload kind. Interfaces are named after the line and its numbers; a
// frame a fault met carries the fault as its comment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "frame_observer.h"
#include "pcapng_writer.h"

namespace sim::network {

constexpr std::size_t LAPD_PSEUDO_HEADER_SIZE = 16;

class NetworkCapture : public FrameObserver {
 public:
  explicit NetworkCapture(const std::string& path) : writer_(path) {}
  bool Ok() const { return writer_.Ok(); }

  // Names the line's D channel in the file before any frame of it, so that
  // a capture shows every line it covers.
  void DeclareLine(const LineConfig& line) { DInterface(line); }

  void DFrameSeen(const ObservedDFrame& frame) override;
  void BFrameSeen(const ObservedBFrame& frame) override;

  // The interface name of a line's D channel, and of one of its B channels.
  static std::string DChannelName(const LineConfig& line);
  static std::string BChannelName(const LineConfig& line, std::uint8_t channel, BChannelCapture kind);

 private:
  std::uint32_t DInterface(const LineConfig& line);
  std::uint32_t BInterface(const LineConfig& line, std::uint8_t channel, BChannelCapture kind);

  PcapngWriter writer_;
  std::map<std::string, std::uint32_t> dInterfaces_;
  std::map<std::tuple<std::string, std::uint8_t, BChannelCapture>, std::uint32_t> bInterfaces_;
};

}  // namespace sim::network

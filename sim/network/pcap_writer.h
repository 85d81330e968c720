// Writes the D-channel frames of the lines it observes to a capture file
// that packet dissectors read as LAPD: link type LINKTYPE_LINUX_LAPD with
// its 16-octet pseudo-header, which tells the dissector the frame's
// direction and that the capture was taken at the network side.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "frame_observer.h"

namespace sim::network {

constexpr std::uint32_t LINKTYPE_LINUX_LAPD = 177;
constexpr std::size_t LAPD_PSEUDO_HEADER_SIZE = 16;

class PcapWriter : public FrameObserver {
 public:
  explicit PcapWriter(const std::string& path);
  bool Ok() const { return file_.good(); }
  void FrameSeen(const std::string& line, bool fromNetwork, SimTime time,
                 std::span<const std::uint8_t> frame) override;

 private:
  void U16Le(std::uint16_t value);
  void U32Le(std::uint32_t value);
  void U16Be(std::uint16_t value);

  std::ofstream file_;
};

}  // namespace sim::network

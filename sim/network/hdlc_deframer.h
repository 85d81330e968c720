// Finds HDLC frames in the octets of a B channel, as the network side of a
// connection sees them: flags delimit frames, a zero after five ones is
// removed, seven ones abort a frame, and the last two octets of a frame are
// its FCS, which is checked and taken off. Bits arrive least significant
// first. Frames shorter than an address and a control octet with the FCS
// are line noise and are not reported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim::network {

struct HdlcFrame {
  std::vector<std::uint8_t> octets;  // without FCS
  bool fcsGood = false;              // false too for a frame that is not a whole number of octets

  bool operator==(const HdlcFrame&) const = default;
};

class HdlcDeframer {
 public:
  // Adds the frames that end in `octets` to `out`.
  void Push(std::span<const std::uint8_t> octets, std::vector<HdlcFrame>& out);
  // Starts hunting for a flag afresh; a frame on its way is forgotten.
  void Reset() { *this = HdlcDeframer{}; }

 private:
  // What a further octet could change while no frame is being assembled.
  struct BitState {
    bool hunting = true;
    int ones = 0;
    std::uint8_t octet = 0;
    int bits = 0;
    bool operator==(const BitState&) const = default;
  };

  void Bit(unsigned bit, std::vector<HdlcFrame>& out);
  void FrameEnd(std::vector<HdlcFrame>& out);
  BitState Bits() const { return {hunting_, ones_, octet_, bits_}; }

  bool hunting_ = true;
  int ones_ = 0;
  std::vector<std::uint8_t> frame_;
  std::uint8_t octet_ = 0;
  int bits_ = 0;
  // An octet that left the deframer between frames as it found it (flag
  // fill, at any bit offset) leaves it so again; above 0xFF while none has.
  unsigned unchangedBy_ = 0x100;
};

}  // namespace sim::network

#include "hdlc_deframer.h"

#include "core/fcs16.h"

namespace sim::network {
namespace {

// Address, control and FCS.
constexpr std::size_t SHORTEST_FRAME = 4;
constexpr std::size_t FCS_SIZE = 2;

}  // namespace

void HdlcDeframer::Push(std::span<const std::uint8_t> octets, std::vector<HdlcFrame>& out) {
  for (std::uint8_t octet : octets) {
    // A line of idle ones while hunting changes nothing.
    if (octet == 0xFF && hunting_) {
      ones_ = 7;
      continue;
    }
    if (octet == unchangedBy_) continue;
    const BitState before = Bits();
    const bool between = frame_.empty();
    const std::size_t found = out.size();
    for (int i = 0; i < 8; ++i) Bit((octet >> i) & 1u, out);
    const bool unchanged = between && frame_.empty() && out.size() == found && Bits() == before;
    unchangedBy_ = unchanged ? octet : 0x100;
  }
}

void HdlcDeframer::Bit(unsigned bit, std::vector<HdlcFrame>& out) {
  if (bit) {
    if (ones_ < 7 && ++ones_ == 7) {
      // An abort, or idle: the frame on its way is gone.
      hunting_ = true;
      frame_.clear();
      bits_ = 0;
      octet_ = 0;
    }
    if (hunting_) return;
  } else {
    int ones = ones_;
    ones_ = 0;
    if (ones == 6) {
      // A flag: its seven bits before this zero reached the assembly.
      if (!hunting_) FrameEnd(out);
      hunting_ = false;
      frame_.clear();
      bits_ = 0;
      octet_ = 0;
      return;
    }
    if (ones == 5 || hunting_) return;  // an inserted zero, or still no flag
  }
  octet_ |= static_cast<std::uint8_t>(bit << bits_);
  if (++bits_ == 8) {
    frame_.push_back(octet_);
    octet_ = 0;
    bits_ = 0;
  }
}

void HdlcDeframer::FrameEnd(std::vector<HdlcFrame>& out) {
  // The flag's leading zero and six ones went into the assembly as data bits.
  constexpr int FLAG_BITS_ASSEMBLED = 7;
  bool aligned = bits_ == FLAG_BITS_ASSEMBLED;
  if (frame_.size() < SHORTEST_FRAME) return;
  std::uint16_t fcs = sim::kFcs16Init;
  for (std::uint8_t octet : frame_) fcs = sim::Fcs16Update(fcs, octet);
  HdlcFrame frame;
  frame.fcsGood = aligned && fcs == sim::kFcs16Good;
  frame.octets.assign(frame_.begin(), frame_.end() - FCS_SIZE);
  out.push_back(std::move(frame));
}

}  // namespace sim::network

/*
 * Builds the bit stream for one frame in a single pass: HdlcEncode feeds each octet to the FCS and
 * to BitWriter, then adds the complemented FCS, low octet first. Flags bypass the zero insertion,
 * frame and FCS octets go through it.
 */
#include "hdlc_framer.h"

#include "core/fcs16.h"

namespace sim::network {
namespace {

constexpr std::uint8_t FLAG = 0x7E;

class BitWriter {
 public:
  void Raw(std::uint8_t octet) {
    for (int i = 0; i < 8; ++i) Bit((octet >> i) & 1u);
  }
  void Stuffed(std::uint8_t octet) {
    for (int i = 0; i < 8; ++i) {
      unsigned bit = (octet >> i) & 1u;
      Bit(bit);
      ones_ = bit ? ones_ + 1 : 0;
      // ones_ runs on across octet borders: 0xE0 followed by 0x03 gives five ones in a row, so the
      // zero goes in after the second bit of 0x03.
      if (ones_ == 5) {
        Bit(0);
        ones_ = 0;
      }
    }
  }
  void FlagAfterData() {
    Raw(FLAG);
    ones_ = 0;
  }
  std::vector<std::uint8_t> Take() {
    while (count_ != 0) Bit(1);
    return std::move(out_);
  }

 private:
  void Bit(unsigned bit) {
    current_ |= static_cast<std::uint8_t>(bit << count_);
    if (++count_ == 8) {
      out_.push_back(current_);
      current_ = 0;
      count_ = 0;
    }
  }

  std::vector<std::uint8_t> out_;
  std::uint8_t current_ = 0;
  int count_ = 0;
  int ones_ = 0;
};

}  // namespace

std::vector<std::uint8_t> HdlcEncode(std::span<const std::uint8_t> frame, bool badFcs) {
  BitWriter out;
  out.FlagAfterData();
  std::uint16_t fcs = sim::kFcs16Init;
  for (std::uint8_t octet : frame) {
    fcs = sim::Fcs16Update(fcs, octet);
    out.Stuffed(octet);
  }
  fcs = static_cast<std::uint16_t>(~fcs);
  // A second inversion restores the plain register.
  if (badFcs) fcs = static_cast<std::uint16_t>(~fcs);
  out.Stuffed(static_cast<std::uint8_t>(fcs & 0xFF));
  out.Stuffed(static_cast<std::uint8_t>(fcs >> 8));
  out.FlagAfterData();
  return out.Take();
}

}  // namespace sim::network

// The sample blocks a kit keeps on their way to the line: made in turn,
// sent through the adapter, and confirmed in the order they went.
#pragma once

#include <array>

#include "ntdef.h"

namespace modemkit {

template <USHORT BlockSize, USHORT InFlight>
class SampleBlocks {
 public:
  // Keeps InFlight blocks on their way: `make(UCHAR*)` fills the next block,
  // `send(UCHAR*, USHORT)` answers 0 when it went. A block the adapter did
  // not take is offered again next time, unchanged.
  template <typename Make, typename Send>
  void Fill(Make make, Send send) {
    while (inFlight_ < InFlight) {
      auto& block = blocks_[(first_ + inFlight_) % SLOTS];
      if (!nextMade_) {
        make(block.data());
        nextMade_ = true;
      }
      if (send(block.data(), BlockSize) != 0) return;
      nextMade_ = false;
      ++inFlight_;
    }
  }
  // False when the block is not the one sent next, or not whole.
  bool Confirm(const UCHAR* data, USHORT length) {
    if (inFlight_ == 0 || data != blocks_[first_].data() || length != BlockSize) return false;
    first_ = static_cast<USHORT>((first_ + 1) % SLOTS);
    --inFlight_;
    return true;
  }

 private:
  static constexpr USHORT SLOTS = InFlight + 1;
  std::array<std::array<UCHAR, BlockSize>, SLOTS> blocks_{};
  USHORT first_ = 0;
  USHORT inFlight_ = 0;
  bool nextMade_ = false;
};

}  // namespace modemkit

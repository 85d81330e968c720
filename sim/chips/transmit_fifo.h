// The transmit FIFO of the ISAC-S and HSCX: two pools of the chip's block
// size. The host fills a free pool and hands it over with XTF (XTF|XME ends a
// frame); the transmitter empties the pools in order. XPR is owed whenever a
// handed-over pool leaves a pool free for the host, except after XME, where
// the transmitter raises it once the frame is out.
#pragma once

#include <array>
#include <cstddef>

#include "chip_bus.h"

namespace sim {

class TransmitFifo {
 public:
  static constexpr std::size_t kMaxPool = 64;

  enum class Kind { Octet, FrameEnd, Empty };
  struct Item {
    Kind kind = Kind::Empty;
    UCHAR octet = 0;
    bool xpr = false;  // a pool came free that the host was waiting for
  };

  explicit TransmitFifo(std::size_t poolSize);

  // XRES and chip reset: every pool is empty and the FIFO writable again.
  void Reset();
  // After an underrun the FIFO takes nothing until the transmitter is reset.
  void Lock() { locked_ = true; }

  bool Writable() const { return !locked_ && count_ < pools_.size(); }
  // XDOV: octets were written beyond the free pool since the last XTF.
  bool Overflowed() const { return overflowed_; }

  void HostWrite(UCHAR octet);
  // Returns true when the host may fill the next pool at once (XPR now).
  bool Commit(bool endOfFrame);

  bool HasData() const { return !locked_ && count_ > 0; }
  Item Next();

 private:
  struct Pool {
    std::array<UCHAR, kMaxPool> data{};
    std::size_t size = 0;
    bool end = false;
  };

  void FreeHead(Item& item);

  std::size_t poolSize_;
  std::array<Pool, 2> pools_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t readPos_ = 0;
  Pool host_{};
  bool overflowed_ = false;
  bool locked_ = false;
  bool xprOnFree_ = false;
};

}  // namespace sim

// The receive FIFO of the ISAC-S and HSCX: two blocks of the chip's block size.
// The line side fills it octet by octet; the host sees one completed block at
// a time (RPF, or RME for the block that ends a frame) and frees it with RMC.
#pragma once

#include <array>
#include <cstddef>

#include "chip_bus.h"

namespace sim {

class ReceiveFifo {
 public:
  static constexpr std::size_t kMaxBlock = 64;
  static constexpr UCHAR kStatusRdo = 0x40;

  enum class PushResult { Stored, Dropped, FrameLost };
  enum class Presented { Nothing, Block, FrameEnd };

  explicit ReceiveFifo(std::size_t blockSize);

  // Framed (HDLC) data keeps a full block back until the next octet shows the
  // frame goes on; an unframed stream hands each full block over at once.
  void SetFramed(bool framed) { framed_ = framed; }
  std::size_t BlockSize() const { return blockSize_; }

  // Chip reset and receiver reset: every block and the frame in progress are
  // gone; the receiver in front drops the rest of that frame itself.
  void Reset();

  PushResult Push(UCHAR octet);
  // The frame ends; the status octet travels in the FIFO as the frame's last
  // octet when `statusInFifo` (HSCX), in a register only otherwise (ISAC).
  // The status gains RDO when octets were lost for want of space.
  void EndFrame(UCHAR status, bool statusInFifo);
  // The frame now arriving is lost whole (receive frame overflow).
  void LoseFrame();
  bool InFrame() const { return inFrame_; }

  // Shows the next completed block to the host when none is shown; tells
  // what became visible so the chip can raise RPF or RME.
  Presented Present();
  UCHAR HostRead();
  // RMC: the shown block is released.
  void Release();
  // The frame byte count and status of the shown frame-end block.
  std::size_t PresentedFrameCount() const;
  UCHAR PresentedStatus() const;

 private:
  struct Block {
    std::array<UCHAR, kMaxBlock> data{};
    std::size_t size = 0;
    bool complete = false;
    bool end = false;
    std::size_t frameCount = 0;
    UCHAR status = 0;
  };

  Block& At(std::size_t i) { return blocks_[(head_ + i) % blocks_.size()]; }
  const Block& At(std::size_t i) const { return blocks_[(head_ + i) % blocks_.size()]; }
  Block* Filling();
  Block* Open();
  void CloseFrame(Block& block, UCHAR status, bool statusInFifo, std::size_t frameCount);
  void ClearFrame();

  std::size_t blockSize_;
  bool framed_ = true;
  std::array<Block, 2> blocks_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool presented_ = false;
  std::size_t readPos_ = 0;

  bool inFrame_ = false;
  bool discarding_ = false;
  bool overflowed_ = false;
  std::size_t frameCount_ = 0;
  // A frame end that found both blocks held waits here for an RMC.
  bool endPending_ = false;
  UCHAR pendingStatus_ = 0;
  bool pendingStatusInFifo_ = false;
  std::size_t pendingCount_ = 0;
};

}  // namespace sim

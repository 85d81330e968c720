// The serial side of an HSCX channel's transmitter. Each time slot it sends
// the next bits of the line: in HDLC mode opening flag, data with zero-bit
// insertion, FCS and closing flag, idle fill between frames; in transparent
// mode the octets of the FIFO as they are. Bits go out least significant
// first: bit 0 of a line octet is the first bit of the slot.
#pragma once

#include <cstdint>

#include "chip_bus.h"
#include "slot_format.h"
#include "transmit_fifo.h"

namespace sim {

class HscxTransmitter {
 public:
  struct Events {
    bool xpr = false;
    bool xdu = false;
    bool xmr = false;
  };

  // Chip reset: idle, nothing queued, no armed fault.
  void Reset();
  // XRES: a frame on its way ends in an abort sequence.
  void Abort();
  // The transmitter runs dry the next time it needs a data octet (XDU).
  void ArmUnderrun() { underrunArmed_ = true; }
  // The next frame to finish is destroyed on the line and must be repeated (XMR).
  void ArmCollision() { collisionArmed_ = true; }

  UCHAR NextSlot(TransmitFifo& fifo, const SlotFormat& format, Events& events);

 private:
  void Refill(TransmitFifo& fifo, const SlotFormat& format, Events& events);
  void Underrun(TransmitFifo& fifo, Events& events);
  void PushBit(unsigned bit);
  void PushRaw(UCHAR octet);
  void PushStuffed(UCHAR octet);

  std::uint64_t bits_ = 0;
  int count_ = 0;
  int ones_ = 0;
  bool inFrame_ = false;
  std::uint16_t fcs_ = 0;
  // Bits still to go before the closing flag of a finished frame is out.
  int completionBits_ = -1;
  // After a repeat request the FIFO is free again one slot later.
  int xprDelay_ = 0;
  bool underrunArmed_ = false;
  bool collisionArmed_ = false;
};

}  // namespace sim

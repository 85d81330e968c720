/*
 * Produces the octet a channel sends in each time slot. NextSlot takes its bits from a queue, and
 * Refill tops that up from the transmit FIFO: plain octets in transparent mode, or flag, stuffed
 * data, FCS and closing flag in HDLC. Events report to the channel when it may load more and when
 * a frame failed.
 */
#include "hscx_transmitter.h"

#include "core/fcs16.h"

namespace sim {
namespace {

constexpr UCHAR kFlag = 0x7E;
// Eight ones: more than the six a flag holds, so any receiver sees an abort.
constexpr UCHAR kAbort = 0xFF;
constexpr UCHAR kIdle = 0xFF;

}  // namespace

void HscxTransmitter::Reset() { *this = HscxTransmitter{}; }

void HscxTransmitter::Abort() {
  // Bits already queued still go out ahead of the abort.
  if (inFrame_) PushRaw(kAbort);
  inFrame_ = false;
  completionBits_ = -1;
  xprDelay_ = 0;
}

UCHAR HscxTransmitter::NextSlot(TransmitFifo& fifo, const SlotFormat& format, Events& events) {
  // Counted before Refill, so a delay set there in this slot raises XPR in the next one, apart
  // from XMR.
  if (xprDelay_ > 0 && --xprDelay_ == 0) events.xpr = true;
  while (count_ < format.bits) Refill(fifo, format, events);
  const unsigned mask = (1u << format.bits) - 1;
  unsigned data = static_cast<unsigned>(bits_) & mask;
  bits_ >>= format.bits;
  count_ -= format.bits;
  if (completionBits_ >= 0) {
    // XPR waits for the closing flag's last bit: with 27 bits queued and 8 per slot, the count
    // runs 19, 11, 3, -5 and XPR comes in the fourth slot.
    completionBits_ -= format.bits;
    if (completionBits_ <= 0) {
      completionBits_ = -1;
      events.xpr = true;
    }
  }
  if (format.invert) data ^= mask;
  // Positions beyond the slot's width are sent as ones.
  return static_cast<UCHAR>(data | ~mask);
}

void HscxTransmitter::Refill(TransmitFifo& fifo, const SlotFormat& format, Events& events) {
  if (!format.hdlc) {
    if (underrunArmed_ && fifo.HasData()) {
      Underrun(fifo, events);
      return;
    }
    TransmitFifo::Item item = fifo.Next();
    events.xpr = events.xpr || item.xpr;
    PushRaw(item.kind == TransmitFifo::Kind::Octet ? item.octet : kIdle);
    return;
  }
  if (!inFrame_) {
    if (fifo.HasData()) {
      PushRaw(kFlag);
      // Data is taken from the next Refill on, so the flag always precedes the first octet.
      inFrame_ = true;
      fcs_ = kFcs16Init;
    } else {
      PushRaw(format.flagFill ? kFlag : kIdle);
    }
    return;
  }
  if (underrunArmed_) {
    Underrun(fifo, events);
    return;
  }
  TransmitFifo::Item item = fifo.Next();
  events.xpr = events.xpr || item.xpr;
  switch (item.kind) {
    case TransmitFifo::Kind::Octet:
      fcs_ = Fcs16Update(fcs_, item.octet);
      PushStuffed(item.octet);
      return;
    case TransmitFifo::Kind::FrameEnd:
      inFrame_ = false;
      if (collisionArmed_) {
        collisionArmed_ = false;
        PushRaw(kAbort);
        fifo.Reset();
        events.xmr = true;
        xprDelay_ = 1;
        return;
      }
      fcs_ = static_cast<std::uint16_t>(~fcs_);
      // Stuffed with ones_ carried over from the data, since a run of ones may continue into the
      // FCS.
      PushStuffed(static_cast<UCHAR>(fcs_ & 0xFF));
      PushStuffed(static_cast<UCHAR>(fcs_ >> 8));
      PushRaw(kFlag);
      completionBits_ = count_;
      return;
    case TransmitFifo::Kind::Empty:
      Underrun(fifo, events);
      return;
  }
}

void HscxTransmitter::Underrun(TransmitFifo& fifo, Events& events) {
  underrunArmed_ = false;
  PushRaw(kAbort);
  inFrame_ = false;
  fifo.Reset();
  fifo.Lock();
  events.xdu = true;
}

void HscxTransmitter::PushBit(unsigned bit) {
  bits_ |= static_cast<std::uint64_t>(bit) << count_;
  ++count_;
}

void HscxTransmitter::PushRaw(UCHAR octet) {
  bits_ |= static_cast<std::uint64_t>(octet) << count_;
  count_ += 8;
  // Flags and aborts go out unstuffed and end any run.
  ones_ = 0;
}

void HscxTransmitter::PushStuffed(UCHAR octet) {
  for (int i = 0; i < 8; ++i) {
    unsigned bit = (octet >> i) & 1u;
    PushBit(bit);
    if (!bit) {
      ones_ = 0;
    } else if (++ones_ == 5) {
      PushBit(0);
      ones_ = 0;
    }
  }
}

}  // namespace sim

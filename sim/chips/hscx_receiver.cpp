/*
 * Turns the line's bits into receive FIFO octets, one time slot per Slot call. Transparent slots
 * are packed straight into octets. HDLC slots go bit by bit through Bit, which drops inserted
 * zeros and spots flags and aborts, then through Octet and Store, which run two octets late so
 * that the FCS stays out of the FIFO. Flag and AbortFrame close a frame with its status octet.
 */
#include "hscx_receiver.h"

#include "core/fcs16.h"

namespace sim {
namespace {

// The bits of a flag that reach the octet assembly before the flag is known:
// its leading zero and six ones.
constexpr int kFlagBitsAssembled = 7;
// Address, or at least one octet, and the FCS: anything shorter is noise.
constexpr std::size_t kShortestFrame = 3;

}  // namespace

void HscxReceiver::Reset() { *this = HscxReceiver{}; }

// Keeps ones_, so a flag already partly received can still end the hunt; flagSeen_ and an armed
// fault survive as well.
void HscxReceiver::Hunt() {
  unchangedBy_ = kNoSlot;
  hunting_ = true;
  StartFrame();
  stream_ = 0;
  streamBits_ = 0;
}

void HscxReceiver::StartFrame() {
  octet_ = 0;
  octetBits_ = 0;
  octets_ = 0;
  fcs_ = kFcs16Init;
}

void HscxReceiver::Slot(UCHAR lineOctet, const SlotFormat& format, ReceiveFifo& fifo,
                        Events& events) {
  const unsigned mask = (1u << format.bits) - 1;
  unsigned data = lineOctet & mask;
  if (format.invert) data ^= mask;
  if (!format.hdlc) {
    // Narrow slots build an octet across calls: at 7 bits, two slots give 14, one octet goes out
    // and 6 bits stay behind.
    stream_ |= data << streamBits_;
    streamBits_ += format.bits;
    if (streamBits_ < 8) return;
    UCHAR octet = static_cast<UCHAR>(stream_);
    stream_ >>= 8;
    streamBits_ -= 8;
    if (fifo.Push(octet) == ReceiveFifo::PushResult::Stored) {
      overflowing_ = false;
    } else if (!overflowing_) {
      overflowing_ = true;
      events.rfo = true;
    }
    return;
  }
  const unsigned slot = data | static_cast<unsigned>(format.bits) << 8;
  if (slot == unchangedBy_) return;
  const BitState before = Bits();
  for (int i = 0; i < format.bits; ++i) Bit((data >> i) & 1u, fifo, events);
  // With no octet counted before or after, at most one was assembled, and
  // none reached the FIFO.
  unchangedBy_ = before.octets == 0 && Bits() == before ? slot : kNoSlot;
}

void HscxReceiver::Bit(unsigned bit, ReceiveFifo& fifo, Events& events) {
  if (bit) {
    if (++ones_ == 7 && !hunting_) {
      AbortFrame(fifo);
      hunting_ = true;
    }
    if (hunting_) return;
  } else {
    int ones = ones_;
    ones_ = 0;
    if (ones == 6) {
      Flag(fifo);
      return;
    }
    if (ones == 5 || hunting_) return;  // an inserted zero, or still no flag
  }
  octet_ |= bit << octetBits_;
  if (++octetBits_ == 8) {
    Octet(static_cast<UCHAR>(octet_), fifo, events);
    octet_ = 0;
    octetBits_ = 0;
  }
}

void HscxReceiver::Flag(ReceiveFifo& fifo) {
  flagSeen_ = true;
  if (hunting_) {
    hunting_ = false;
    StartFrame();
    return;
  }
  if (octets_ >= kShortestFrame) {
    UCHAR status = 0;
    // Only the flag's own seven bits may be left over; any other count means the data did not end
    // on an octet boundary.
    if (octetBits_ == kFlagBitsAssembled) status |= kStatusVfr;
    if (fcs_ == kFcs16Good) status |= kStatusCrcOk;
    switch (fault_) {
      case ReceiveFault::BadFcs: status &= static_cast<UCHAR>(~kStatusCrcOk); break;
      case ReceiveFault::Abort: status = kStatusRab; break;
      case ReceiveFault::DataOverflow: status |= ReceiveFifo::kStatusRdo; break;
      case ReceiveFault::None:
      case ReceiveFault::FrameOverflow: break;
    }
    // Store spends FrameOverflow on a frame's first octet, so one armed later than that waits for
    // the next frame.
    if (fault_ != ReceiveFault::FrameOverflow) fault_ = ReceiveFault::None;
    fifo.EndFrame(status, true);
  }
  StartFrame();
}

void HscxReceiver::Octet(UCHAR octet, ReceiveFifo& fifo, Events& events) {
  fcs_ = Fcs16Update(fcs_, octet);
  UCHAR& slot = held_[octets_ % held_.size()];
  // The third octet releases the first: octets_ is 2, held_[0] is stored and then overwritten.
  if (octets_ >= held_.size()) Store(slot, fifo, events);
  slot = octet;
  ++octets_;
}

void HscxReceiver::Store(UCHAR octet, ReceiveFifo& fifo, Events& events) {
  bool first = octets_ == held_.size();
  if (first && fault_ == ReceiveFault::FrameOverflow) {
    fault_ = ReceiveFault::None;
    fifo.LoseFrame();
    events.rfo = true;
    return;
  }
  if (fifo.Push(octet) == ReceiveFifo::PushResult::FrameLost) events.rfo = true;
}

void HscxReceiver::AbortFrame(ReceiveFifo& fifo) {
  // Below three octets nothing has reached Store, so there is no frame to end.
  if (octets_ >= kShortestFrame) fifo.EndFrame(kStatusRab, true);
  StartFrame();
}

}  // namespace sim

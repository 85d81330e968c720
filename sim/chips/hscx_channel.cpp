/*
 * Holds one HSCX channel's registers and connects the host to the transmitter and receiver through
 * two FIFOs. Host writes fill the transmit FIFO and a command commits it for TransmitSlot to send;
 * ReceiveSlot fills the receive FIFO, and Present turns what is ready into status bits. Events
 * gather in ista_ and exir_, from which the owner derives the interrupt, so it has to re-evaluate
 * that after calls made here.
 */
#include "hscx_channel.h"

namespace sim {
namespace {

constexpr UCHAR kFifoEnd = 0x1F;
constexpr UCHAR MASK = 0x20;
constexpr UCHAR STAR_CMDR = 0x21;
constexpr UCHAR MODE = 0x22;
constexpr UCHAR EXIR = 0x24;
constexpr UCHAR RBCL = 0x25;
constexpr UCHAR RSTA = 0x27;
constexpr UCHAR CCR2 = 0x2C;
constexpr UCHAR RBCH = 0x2D;
constexpr UCHAR VSTR = 0x2E;
constexpr UCHAR CCR1 = 0x2F;
constexpr UCHAR XCCR = 0x32;
constexpr UCHAR RCCR = 0x33;

// CMDR
constexpr UCHAR RMC = 0x80;
constexpr UCHAR RHR = 0x40;
constexpr UCHAR XTF = 0x08;
constexpr UCHAR XME = 0x02;
constexpr UCHAR XRES = 0x01;

// STAR; CEC never shows, every command takes effect at once.
constexpr UCHAR XDOV = 0x80;
constexpr UCHAR XFW = 0x40;
constexpr UCHAR RLI = 0x08;

// MODE
constexpr UCHAR MDS_MASK = 0xC0;
constexpr UCHAR MDS_EXTENDED_TRANSPARENT = 0xC0;
constexpr UCHAR RAC = 0x08;

// CCR1, CCR2
constexpr UCHAR CCR1_PU = 0x80;
constexpr UCHAR CCR1_ITF = 0x08;
constexpr UCHAR CCR2_DIV = 0x01;

constexpr UCHAR RBCH_OV = 0x10;

}  // namespace

HscxChannel::HscxChannel(std::size_t fifoBlock, UCHAR version)
    : version_(version), rxFifo_(fifoBlock), txFifo_(fifoBlock) {}

void HscxChannel::Reset() {
  mask_ = mode_ = ccr1_ = ccr2_ = xccr_ = rccr_ = ista_ = exir_ = rsta_ = 0;
  rxCount_ = 0;
  rxFifo_.Reset();
  // Mode 0 is one of the HDLC modes, so the FIFO has to be framed to match the cleared register.
  rxFifo_.SetFramed(true);
  txFifo_.Reset();
  sender_.Reset();
  receiver_.Reset();
}

// Extended transparent needs both top bits set; the other three settings count as HDLC.
bool HscxChannel::Hdlc() const { return (mode_ & MDS_MASK) != MDS_EXTENDED_TRANSPARENT; }

// Extended transparent mode takes the slot whatever RAC says; the HDLC
// modes receive only with the receiver switched on.
bool HscxChannel::Receiving() const { return !Hdlc() || (mode_ & RAC); }

bool HscxChannel::Clocked() const { return ccr1_ & CCR1_PU; }

SlotFormat HscxChannel::Format(UCHAR bitCountRegister) const {
  SlotFormat format;
  format.hdlc = Hdlc();
  format.flagFill = ccr1_ & CCR1_ITF;
  format.invert = ccr2_ & CCR2_DIV;
  // The register holds the bit count less one: 0 gives 1 bit per slot and 7 gives 8. After a reset
  // both directions therefore use a single bit until XCCR and RCCR are written.
  format.bits = (bitCountRegister & 0x07) + 1;
  return format;
}

UCHAR HscxChannel::Read(UCHAR offset) {
  // Every offset from 0x00 to 0x1F reaches the same FIFO; the offset does not select an octet.
  if (offset <= kFifoEnd) return rxFifo_.HostRead();
  switch (offset) {
    case STAR_CMDR: {
      UCHAR value = 0;
      if (txFifo_.Overflowed()) value |= XDOV;
      if (txFifo_.Writable()) value |= XFW;
      if (!receiver_.FlagSeen()) value |= RLI;
      return value;
    }
    case MODE: return mode_;
    case EXIR: {
      UCHAR value = exir_;
      // Reading acknowledges all EXIR bits at once, so the caller must keep the value.
      exir_ = 0;
      return value;
    }
    case RBCL: return static_cast<UCHAR>(rxCount_ & 0xFF);
    case RSTA: return rsta_;
    case CCR2: return ccr2_;
    case RBCH: {
      UCHAR value = static_cast<UCHAR>((rxCount_ >> 8) & 0x0F);
      // Twelve bits of the count fit in the two registers. A count of 0x1234 reads as RBCL 0x34
      // and RBCH 0x12, which is 0x02 with the overflow bit set.
      if (rxCount_ > 0xFFF) value |= RBCH_OV;
      return value;
    }
    case VSTR: return version_;
    case CCR1: return ccr1_;
    default: return 0;
  }
}

void HscxChannel::Write(UCHAR offset, UCHAR value) {
  if (offset <= kFifoEnd) {
    txFifo_.HostWrite(value);
    return;
  }
  // XAD1/XAD2/RAH1/RAH2 serve address recognition, which the modes modelled
  // here do not do; TSAX/TSAR place the channel on the IOM bus, where the
  // board has already wired it to its B channel.
  switch (offset) {
    case MASK: mask_ = value; break;
    case STAR_CMDR: Command(value); break;
    case MODE:
      mode_ = value;
      // The FIFO's framing must follow the mode. Writing MODE sends the receiver back to hunting
      // even if the value is unchanged.
      rxFifo_.SetFramed(Hdlc());
      receiver_.Hunt();
      break;
    case CCR2: ccr2_ = value; break;
    case CCR1: ccr1_ = value; break;
    case XCCR: xccr_ = value; break;
    case RCCR: rccr_ = value; break;
    default: break;
  }
}

void HscxChannel::Command(UCHAR value) {
  // Several command bits may come in one write, and their order here matters: the resets run
  // before XTF, so a commit acts on the FIFO as XRES left it. XME without XTF does nothing.
  if (value & RMC) rxFifo_.Release();
  if (value & RHR) {
    rxFifo_.Reset();
    receiver_.Hunt();
    // The data these bits announced has just been discarded, so they must not stay pending.
    ista_ &= static_cast<UCHAR>(~(RME | RPF));
  }
  if (value & XRES) {
    txFifo_.Reset();
    sender_.Abort();
    ista_ |= XPR;
  }
  // Transparent data has no frame end: XME there only hands the pool over.
  if ((value & XTF) && txFifo_.Commit(Hdlc() && (value & XME))) ista_ |= XPR;
  // Runs last so that data waiting behind a released block can be announced within the same write.
  Present();
}

UCHAR HscxChannel::TransmitSlot() {
  HscxTransmitter::Events events;
  UCHAR octet = sender_.NextSlot(txFifo_, Format(xccr_), events);
  if (events.xpr) ista_ |= XPR;
  if (events.xdu) exir_ |= XDU;
  if (events.xmr) exir_ |= XMR;
  return octet;
}

void HscxChannel::ReceiveSlot(UCHAR octet) {
  // A powered-up HDLC channel with RAC off still transmits, but the octets it receives are dropped
  // here.
  if (!Receiving()) return;
  HscxReceiver::Events events;
  receiver_.Slot(octet, Format(rccr_), rxFifo_, events);
  if (events.rfo) exir_ |= RFO;
  Present();
}

void HscxChannel::Present() {
  switch (rxFifo_.Present()) {
    case ReceiveFifo::Presented::Nothing: break;
    case ReceiveFifo::Presented::Block: ista_ |= RPF; break;
    case ReceiveFifo::Presented::FrameEnd:
      ista_ |= RME;
      // The count and status are latched here for RBCL, RBCH and RSTA. They keep their values
      // until the next frame end or a reset; a plain block does not touch them.
      rxCount_ = rxFifo_.PresentedFrameCount();
      rsta_ = rxFifo_.PresentedStatus();
      break;
  }
}

}  // namespace sim

#include "isac_s.h"

#include <utility>

namespace sim {
namespace {

constexpr UCHAR kFifoEnd = 0x1F;
constexpr UCHAR ISTA_MASK = 0x20;
constexpr UCHAR STAR_CMDR = 0x21;
constexpr UCHAR MODE = 0x22;
constexpr UCHAR EXIR = 0x24;
constexpr UCHAR RBCL = 0x25;
constexpr UCHAR RSTA = 0x27;
constexpr UCHAR RBCH = 0x2A;
constexpr UCHAR SPCR = 0x30;
constexpr UCHAR CIR0_CIX0 = 0x31;
constexpr UCHAR CIR1 = 0x33;
constexpr UCHAR ADF2 = 0x39;

// CMDR
constexpr UCHAR RMC = 0x80;
constexpr UCHAR RRES = 0x40;
constexpr UCHAR XTF = 0x08;
constexpr UCHAR XME = 0x02;
constexpr UCHAR XRES = 0x01;

// STAR
constexpr UCHAR XDOV = 0x80;
constexpr UCHAR XFW = 0x40;
constexpr UCHAR MBR = 0x08;

// MODE: receiver active.
constexpr UCHAR RAC = 0x08;

// CIR0: BAS reads 1 on a terminal without TIC bus contention; CIC0 marks a
// code change not yet read.
constexpr UCHAR CIR0_BAS = 0x40;
constexpr UCHAR CIR0_CIC0 = 0x02;

// RBCH above the version bits: OV and the count's bits 11-8.
constexpr UCHAR RBCH_OV = 0x10;

constexpr UCHAR kReadBits = IsacS::RME | IsacS::RPF | IsacS::XPR | IsacS::TIN;
// FCS octet times after the last data octet, before the frame end is known.
constexpr int kFcsOctets = 2;

}  // namespace

IsacS::IsacS(Scheduler& clock, IsacSettings settings) : clock_(clock), settings_(settings) {}

IsacS::~IsacS() {
  clock_.Cancel(rxEvent_);
  clock_.Cancel(txEvent_);
}

void IsacS::ResetState() {
  clock_.Cancel(rxEvent_);
  clock_.Cancel(txEvent_);
  rxEvent_ = txEvent_ = 0;
  mask_ = mode_ = spcr_ = adf2_ = ista_ = exir_ = rsta_ = 0;
  rxCount_ = 0;
  poweredUp_ = false;
  cirCode_ = CI_DI;
  cic0_ = false;
  rxFifo_.Reset();
  rxQueue_.clear();
  rxActive_ = false;
  txFifo_.Reset();
  txFrame_.clear();
  txInFrame_ = false;
  txCompletion_ = 0;
  underrunArmed_ = collisionArmed_ = false;
}

void IsacS::SetReset(bool held) {
  held_ = held;
  if (held) ResetState();
  UpdateInterrupt();
}

void IsacS::ConnectInterrupt(InterruptOutput output) {
  output_ = std::move(output);
  irqLevel_ = false;
  UpdateInterrupt();
}

void IsacS::SetAnswering(bool answering) {
  answering_ = answering;
  UpdateInterrupt();
}

UCHAR IsacS::VisibleIsta() const {
  UCHAR all = ista_;
  if (cic0_) all |= CISQ;
  if (exir_) all |= EXI;
  // Masked sources are not shown; they stay pending until unmasked.
  return static_cast<UCHAR>(all & ~mask_);
}

void IsacS::UpdateInterrupt() {
  bool level = answering_ && !held_ && VisibleIsta() != 0;
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (output_) output_(level);
}

UCHAR IsacS::Read(UCHAR reg) {
  if (!answering_) return 0xFF;
  UCHAR value = 0;
  if (reg <= kFifoEnd) {
    value = rxFifo_.HostRead();
  } else {
    switch (reg) {
      case ISTA_MASK:
        value = VisibleIsta();
        ista_ &= static_cast<UCHAR>(~(value & kReadBits));
        break;
      case STAR_CMDR:
        value = MBR;
        if (txFifo_.Writable()) value |= XFW;
        if (txFifo_.Overflowed()) value |= XDOV;
        break;
      case MODE: value = mode_; break;
      case EXIR:
        value = exir_;
        exir_ = 0;
        break;
      case RBCL: value = static_cast<UCHAR>(rxCount_ & 0xFF); break;
      case RSTA: value = rsta_; break;
      case RBCH:
        value = static_cast<UCHAR>(settings_.version | ((rxCount_ >> 8) & 0x0F));
        if (rxCount_ > 0xFFF) value |= RBCH_OV;
        break;
      case SPCR: value = spcr_; break;
      case CIR0_CIX0:
        value = static_cast<UCHAR>(CIR0_BAS | (cirCode_ << 2) | (cic0_ ? CIR0_CIC0 : 0));
        cic0_ = false;
        break;
      case CIR1: value = 0xFF; break;  // nothing drives the second C/I channel
      case ADF2: value = adf2_; break;
      default: break;
    }
  }
  UpdateInterrupt();
  return value;
}

void IsacS::Write(UCHAR reg, UCHAR value) {
  if (!answering_ || held_) return;
  if (reg <= kFifoEnd) {
    txFifo_.HostWrite(value);
    return;
  }
  // TEI1/TEI2, STCR, ADF1 and SQXR set up address recognition, the IOM bus
  // and the S/Q channel; nothing this model's line carries depends on them.
  switch (reg) {
    case ISTA_MASK: mask_ = value; break;
    case STAR_CMDR: Command(value); break;
    case MODE:
      mode_ = value;
      if (!(mode_ & RAC)) {
        // A receiver switched off takes nothing more from the line.
        rxDropRest_ = true;
        if (rxQueue_.size() > 1) rxQueue_.erase(rxQueue_.begin() + 1, rxQueue_.end());
      }
      break;
    case SPCR: spcr_ = value; break;
    case CIR0_CIX0: WriteCix0(value); break;
    case ADF2: adf2_ = value; break;
    default: break;
  }
  UpdateInterrupt();
}

void IsacS::Command(UCHAR value) {
  if (value & RMC) rxFifo_.Release();
  if (value & RRES) {
    rxFifo_.Reset();
    ista_ &= static_cast<UCHAR>(~(RME | RPF));
    rxDropRest_ = true;
  }
  if (value & XRES) TransmitterReset();
  if (value & XTF) {
    if (txFifo_.Commit(value & XME)) ista_ |= XPR;
    StartTransmitter();
  }
  Present();
}

void IsacS::WriteCix0(UCHAR value) {
  UCHAR code = (value >> 2) & 0x0F;
  // Any command but DI asks for the IOM clocks, so the chip powers up.
  poweredUp_ = code != CI_DI;
  UpdateIndication();
  if (line_) line_->OnCommand(code);
}

void IsacS::LineIndication(UCHAR code) {
  lineCode_ = code & 0x0F;
  UpdateIndication();
  UpdateInterrupt();
}

void IsacS::UpdateIndication() {
  UCHAR code = CI_DI;
  if (poweredUp_) code = lineCode_ == CI_DI ? CI_PU : lineCode_;
  if (code == cirCode_) return;
  cirCode_ = code;
  cic0_ = true;
}

// Receive: the frame's octets enter the FIFO one octet time apart, then the
// FCS passes and the frame end is known.

void IsacS::LineFrame(std::span<const UCHAR> frame, ReceiveFault fault) {
  if (held_ || !(mode_ & RAC) || frame.empty()) return;
  rxQueue_.push_back(RxFrame{std::vector<UCHAR>(frame.begin(), frame.end()), fault});
  StartReceiver();
}

void IsacS::StartReceiver() {
  if (rxEvent_ || rxActive_ || rxQueue_.empty()) return;
  rxActive_ = true;
  rxPos_ = 0;
  rxTrailer_ = kFcsOctets;
  rxDropRest_ = false;
  rxEvent_ = clock_.ScheduleAfter(kOctetTime, [this] { ReceiveTick(); });
}

void IsacS::ReceiveTick() {
  rxEvent_ = 0;
  RxFrame& frame = rxQueue_.front();
  bool ended = false;
  if (rxPos_ < frame.octets.size()) {
    UCHAR octet = frame.octets[rxPos_++];
    if (!rxDropRest_) {
      if (rxPos_ == 1 && frame.fault == ReceiveFault::FrameOverflow) {
        rxFifo_.LoseFrame();
        exir_ |= RFO;
      } else if (rxFifo_.Push(octet) == ReceiveFifo::PushResult::FrameLost) {
        exir_ |= RFO;
      }
    }
  } else if (frame.fault == ReceiveFault::Abort) {
    if (!rxDropRest_) rxFifo_.EndFrame(RSTA_RAB, false);
    ended = true;
  } else if (--rxTrailer_ == 0) {
    if (!rxDropRest_) {
      UCHAR status = RSTA_VALID | RSTA_CRC_OK;
      if (frame.fault == ReceiveFault::BadFcs) status &= static_cast<UCHAR>(~RSTA_CRC_OK);
      if (frame.fault == ReceiveFault::DataOverflow) status |= RSTA_RDO;
      rxFifo_.EndFrame(status, false);
    }
    ended = true;
  }
  if (ended) {
    rxQueue_.pop_front();
    rxActive_ = false;
    StartReceiver();
  } else {
    rxEvent_ = clock_.ScheduleAfter(kOctetTime, [this] { ReceiveTick(); });
  }
  Present();
  UpdateInterrupt();
}

void IsacS::Present() {
  switch (rxFifo_.Present()) {
    case ReceiveFifo::Presented::Nothing: break;
    case ReceiveFifo::Presented::Block: ista_ |= RPF; break;
    case ReceiveFifo::Presented::FrameEnd:
      ista_ |= RME;
      rxCount_ = rxFifo_.PresentedFrameCount();
      rsta_ = rxFifo_.PresentedStatus();
      break;
  }
}

// Transmit: one octet time per octet, then two for the FCS and one for the
// closing flag; the frame reaches the line and XPR confirms it.

void IsacS::StartTransmitter() {
  if (txEvent_ || !(txFifo_.HasData() || txInFrame_ || txCompletion_ > 0)) return;
  txEvent_ = clock_.ScheduleAfter(kOctetTime, [this] { TransmitTick(); });
}

void IsacS::TransmitTick() {
  txEvent_ = 0;
  if (txCompletion_ > 0) {
    if (--txCompletion_ == 0) CompleteFrame();
  } else if (underrunArmed_ && (txInFrame_ || txFifo_.HasData())) {
    Underrun();
  } else {
    TransmitFifo::Item item = txFifo_.Next();
    if (item.xpr) ista_ |= XPR;
    switch (item.kind) {
      case TransmitFifo::Kind::Octet:
        txFrame_.push_back(item.octet);
        txInFrame_ = true;
        break;
      case TransmitFifo::Kind::FrameEnd: txCompletion_ = kFcsOctets; break;
      case TransmitFifo::Kind::Empty:
        if (txInFrame_) Underrun();
        break;
    }
  }
  StartTransmitter();
  UpdateInterrupt();
}

void IsacS::CompleteFrame() {
  txInFrame_ = false;
  if (collisionArmed_) {
    // The frame was destroyed on the bus; the XFIFO is free for the repeat.
    collisionArmed_ = false;
    exir_ |= XMR;
    txFifo_.Reset();
  } else {
    if (line_) line_->OnFrame(txFrame_);
    ista_ |= XPR;
  }
  txFrame_.clear();
}

void IsacS::Underrun() {
  // The frame ends in an abort; the transmitter takes nothing until XRES.
  underrunArmed_ = false;
  exir_ |= XDU;
  txFrame_.clear();
  txInFrame_ = false;
  txFifo_.Reset();
  txFifo_.Lock();
}

void IsacS::TransmitterReset() {
  clock_.Cancel(txEvent_);
  txEvent_ = 0;
  txFifo_.Reset();
  txFrame_.clear();
  txInFrame_ = false;
  txCompletion_ = 0;
  if (settings_.xprAfterXres) ista_ |= XPR;
}

void IsacS::InjectTransmitUnderrun() { underrunArmed_ = true; }

void IsacS::InjectCollision() { collisionArmed_ = true; }

}  // namespace sim

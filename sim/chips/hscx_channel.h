// One channel of the HSCX (SAB 82525): its registers at offsets 0x00-0x3F,
// its FIFOs, and its serial transmitter and receiver for HDLC or extended
// transparent mode. The chip (Hscx) adds the shared interrupt summary.
#pragma once

#include <cstddef>

#include "chip_bus.h"
#include "hscx_receiver.h"
#include "hscx_transmitter.h"
#include "receive_fault.h"
#include "receive_fifo.h"
#include "slot_format.h"
#include "transmit_fifo.h"

namespace sim {

class HscxChannel {
 public:
  // ISTA
  static constexpr UCHAR RME = 0x80;
  static constexpr UCHAR RPF = 0x40;
  static constexpr UCHAR RSC = 0x20;
  static constexpr UCHAR XPR = 0x10;
  static constexpr UCHAR TIN = 0x08;
  static constexpr UCHAR kOwnBits = RME | RPF | RSC | XPR | TIN;
  // EXIR
  static constexpr UCHAR XMR = 0x80;
  static constexpr UCHAR XDU = 0x40;
  static constexpr UCHAR PCE = 0x20;
  static constexpr UCHAR RFO = 0x10;
  // RSTA
  static constexpr UCHAR RSTA_VFR = HscxReceiver::kStatusVfr;
  static constexpr UCHAR RSTA_RDO = ReceiveFifo::kStatusRdo;
  static constexpr UCHAR RSTA_CRC_OK = HscxReceiver::kStatusCrcOk;
  static constexpr UCHAR RSTA_RAB = HscxReceiver::kStatusRab;

  static constexpr UCHAR kIstaOffset = 0x20;
  static constexpr UCHAR kExirOffset = 0x24;

  HscxChannel(std::size_t fifoBlock, UCHAR version);

  void Reset();
  // Registers other than ISTA, which the chip reads through RawIsta/ClearIsta.
  UCHAR Read(UCHAR offset);
  void Write(UCHAR offset, UCHAR value);

  UCHAR RawIsta() const { return ista_; }
  UCHAR Mask() const { return mask_; }
  void ClearIsta(UCHAR bits) { ista_ &= static_cast<UCHAR>(~bits); }
  bool HasExir() const { return exir_ != 0; }

  // Powered up (CCR1 PU): only then does the channel use its time slot.
  bool Clocked() const;
  UCHAR TransmitSlot();
  void ReceiveSlot(UCHAR octet);

  void InjectTransmitUnderrun() { sender_.ArmUnderrun(); }
  void InjectCollision() { sender_.ArmCollision(); }
  void InjectReceiveFault(ReceiveFault fault) { receiver_.ArmFault(fault); }

 private:
  bool Hdlc() const;
  bool Receiving() const;
  SlotFormat Format(UCHAR bitCountRegister) const;
  void Command(UCHAR value);
  void Present();

  UCHAR version_;
  UCHAR mask_ = 0;
  UCHAR mode_ = 0;
  UCHAR ccr1_ = 0;
  UCHAR ccr2_ = 0;
  UCHAR xccr_ = 0;
  UCHAR rccr_ = 0;
  UCHAR ista_ = 0;
  UCHAR exir_ = 0;
  UCHAR rsta_ = 0;
  std::size_t rxCount_ = 0;
  ReceiveFifo rxFifo_;
  TransmitFifo txFifo_;
  HscxTransmitter sender_;
  HscxReceiver receiver_;
};

}  // namespace sim

// The ISAC-S (PEB 2086) as the host and the S0 line see it: layer 1 through
// the C/I channel, the D-channel HDLC controller with two-block FIFOs each way,
// and the interrupt output. The D channel moves 2,000 octets per second.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "chip_bus.h"
#include "isac_line.h"
#include "receive_fault.h"
#include "receive_fifo.h"
#include "core/scheduler.h"
#include "transmit_fifo.h"

namespace sim {

struct IsacSettings {
  // Whether a transmitter reset (XRES, also inside CMDR 0xC1) raises XPR.
  bool xprAfterXres = true;
  // RBCH bits 6-5: 0x00 V1.1, 0x20 V1.3.
  UCHAR version = 0x20;
};

class IsacS : public ChipBus {
 public:
  // ISTA
  static constexpr UCHAR RME = 0x80;
  static constexpr UCHAR RPF = 0x40;
  static constexpr UCHAR XPR = 0x10;
  static constexpr UCHAR TIN = 0x08;
  static constexpr UCHAR CISQ = 0x04;
  static constexpr UCHAR EXI = 0x01;
  // EXIR
  static constexpr UCHAR XMR = 0x80;
  static constexpr UCHAR XDU = 0x40;
  static constexpr UCHAR PCE = 0x20;
  static constexpr UCHAR RFO = 0x10;
  // RSTA
  static constexpr UCHAR RSTA_VALID = 0x80;
  static constexpr UCHAR RSTA_RDO = 0x40;
  static constexpr UCHAR RSTA_CRC_OK = 0x20;
  static constexpr UCHAR RSTA_RAB = 0x10;
  // C/I codes (CIR0/CIX0 bits 5-2)
  static constexpr UCHAR CI_TIM = 0x0;
  static constexpr UCHAR CI_DR = 0x0;
  static constexpr UCHAR CI_RSY = 0x4;
  static constexpr UCHAR CI_PU = 0x7;
  static constexpr UCHAR CI_AR = 0x8;
  static constexpr UCHAR CI_AR8 = 0x8;
  static constexpr UCHAR CI_AR10 = 0x9;
  static constexpr UCHAR CI_AI8 = 0xC;
  static constexpr UCHAR CI_AI10 = 0xD;
  static constexpr UCHAR CI_DI = 0xF;

  static constexpr std::size_t kFifoBlock = 32;
  static constexpr SimTime kOctetTime = kSecond / 2000;

  explicit IsacS(Scheduler& clock, IsacSettings settings = {});
  ~IsacS() override;
  IsacS(const IsacS&) = delete;
  IsacS& operator=(const IsacS&) = delete;

  UCHAR Read(UCHAR reg) override;
  void Write(UCHAR reg, UCHAR value) override;
  void SetReset(bool held) override;
  void ConnectInterrupt(InterruptOutput output) override;
  bool InterruptAsserted() const override { return irqLevel_; }
  void SetAnswering(bool answering) override;

  // Line side.
  void AttachLine(IsacLine* line) { line_ = line; }
  // The C/I indication the network side causes at this terminal.
  void LineIndication(UCHAR code);
  // A frame from the line, without FCS; it fills the receive FIFO at line speed.
  void LineFrame(std::span<const UCHAR> frame, ReceiveFault fault = ReceiveFault::None);

  // Fault injection: the frame being sent, or the next one, runs dry (XDU) or
  // collides at its end and has to be repeated (XMR).
  void InjectTransmitUnderrun();
  void InjectCollision();

 private:
  struct RxFrame {
    std::vector<UCHAR> octets;
    ReceiveFault fault = ReceiveFault::None;
  };

  void ResetState();
  void Command(UCHAR value);
  void TransmitterReset();
  void StartTransmitter();
  void TransmitTick();
  void CompleteFrame();
  void Underrun();
  void StartReceiver();
  void ReceiveTick();
  void Present();
  void WriteCix0(UCHAR value);
  void UpdateIndication();
  UCHAR VisibleIsta() const;
  void UpdateInterrupt();

  Scheduler& clock_;
  IsacSettings settings_;
  IsacLine* line_ = nullptr;
  InterruptOutput output_;
  bool irqLevel_ = false;
  bool held_ = false;
  bool answering_ = true;

  UCHAR mask_ = 0;
  UCHAR mode_ = 0;
  UCHAR spcr_ = 0;
  UCHAR adf2_ = 0;
  UCHAR ista_ = 0;
  UCHAR exir_ = 0;
  UCHAR rsta_ = 0;
  std::size_t rxCount_ = 0;

  // Layer 1: the code the host sees follows the line once the chip is powered up.
  UCHAR lineCode_ = CI_DI;
  bool poweredUp_ = false;
  UCHAR cirCode_ = CI_DI;
  bool cic0_ = false;

  ReceiveFifo rxFifo_{kFifoBlock};
  std::deque<RxFrame> rxQueue_;
  std::size_t rxPos_ = 0;
  int rxTrailer_ = 0;
  bool rxActive_ = false;
  bool rxDropRest_ = false;
  Scheduler::EventId rxEvent_ = 0;

  TransmitFifo txFifo_{kFifoBlock};
  std::vector<UCHAR> txFrame_;
  bool txInFrame_ = false;
  int txCompletion_ = 0;
  bool underrunArmed_ = false;
  bool collisionArmed_ = false;
  Scheduler::EventId txEvent_ = 0;
};

}  // namespace sim

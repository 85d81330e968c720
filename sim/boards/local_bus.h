// The 8-bit local bus of the boards with control registers (kinds 11 and 12):
// HSCX at 0x00-0x7F, ISAC at 0x80-0xBF, the board's registers at 0xC0-0xCA
// and a settle register at 0xFF. Both host interfaces put one address and
// one data byte per access onto it. Runs under the owning board's lock.
#pragma once

#include <array>

#include "chips/hscx.h"
#include "chips/isac_s.h"

namespace sim {

class LocalBus {
 public:
  // Board registers.
  static constexpr UCHAR CONFIG = 0xC0;
  static constexpr UCHAR IRQ_STATUS = 0xC1;  // read: status; write: mask
  static constexpr UCHAR CONTROL_C3 = 0xC3;
  static constexpr UCHAR CHIP_ID = 0xC4;
  static constexpr UCHAR MODE = 0xC5;
  static constexpr UCHAR RESET = 0xC9;
  static constexpr UCHAR CONTROL_CA = 0xCA;
  static constexpr UCHAR SETTLE = 0xFF;
  // Interrupt status bits.
  static constexpr UCHAR STATUS_HSCX_A = 0x0C;
  static constexpr UCHAR STATUS_HSCX_B = 0x03;
  static constexpr UCHAR STATUS_ISAC = 0x30;

  LocalBus(IsacS& isac, Hscx& hscx, bool modeRegisterAnswers);

  UCHAR Read(UCHAR address);
  void Write(UCHAR address, UCHAR value);

  // The board's interrupt output: unmasked status bits are pending.
  bool InterruptPending() const { return Status() != 0; }
  // The PCI bridge's reset line; the board register 0xC9 is the other one.
  void SetExternalReset(bool held);
  bool TerminationOn() const { return (mode_ & 0x80) != 0; }
  // Power-up values of the board registers.
  void Reset();

 private:
  UCHAR Status() const;
  void ApplyReset();

  IsacS& isac_;
  Hscx& hscx_;
  bool modeRegisterAnswers_;
  std::array<UCHAR, 0x0B> registers_{};
  UCHAR mask_ = 0xFF;
  UCHAR chipId_ = 0xFC;
  UCHAR mode_ = 0;
  bool registerReset_ = false;
  bool externalReset_ = false;
};

}  // namespace sim

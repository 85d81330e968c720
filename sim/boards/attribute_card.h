// The PC Card the driver configures itself through attribute memory
// (kind 13). Its configuration option register (COR) enables the function
// and its I/O window; the configuration and status register (CCSR) carries
// the interrupt request, which the host clears by writing it back. At its
// I/O base: the address latch and card interrupt status at base, the chips'
// power at base+1, ISAC data at base+4, HSCX data at base+6, card status at
// base+7.
#pragma once

#include "board.h"

namespace sim {

class AttributeCard : public Board {
 public:
  static constexpr ULONG kAttributeSize = 0x1000;
  // Attribute-memory offsets of the first function's registers.
  static constexpr ULONG COR = 0x400;
  static constexpr ULONG CCSR = 0x402;
  static constexpr UCHAR CCSR_INTR = 0x02;
  static constexpr UCHAR CARD_READY = 0x63;

  AttributeCard(const BoardConfig& config, Scheduler& clock, BoardHost& host);
  const char* Name() const override { return "attribute-memory PC Card"; }
  // Whether the power port has the chips switched on.
  bool ChipsPowered() const;

 protected:
  UCHAR PortRead(USHORT port) override;
  void PortWrite(USHORT port, UCHAR value) override;
  ULONG MemoryRead(ULONGLONG physical, ULONG width) override;
  void MemoryWrite(ULONGLONG physical, ULONG width, ULONG value) override;
  bool LineLevel() const override;
  Placement WantedPlacement() const override;
  bool ChipsHeld() const override;
  void OnChipInterrupt() override;
  void OnInsert() override;

 private:
  bool FunctionEnabled() const;
  UCHAR AttributeRead(ULONG offset) const;
  void AttributeWrite(ULONG offset, UCHAR value);
  void RequestInterrupt();

  std::array<UCHAR, kAttributeSize> registers_{};
  UCHAR cor_ = 0;
  UCHAR ccsr_ = 0;
  bool chipsOn_ = false;
  UCHAR latch_ = 0;
};

}  // namespace sim

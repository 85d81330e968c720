// The index-port ISA boards (kinds 0, 1 and 2): one port latches the register
// address, the chips' data ports sit beside it, and a control port resets the
// chips and reads back what the board's jumpers say. The board decodes ten
// address bits, so it answers again at base+0x400.
#pragma once

#include "board.h"

namespace sim {

class IndexPortBoard : public Board {
 public:
  IndexPortBoard(const BoardConfig& config, Scheduler& clock, BoardHost& host);
  const char* Name() const override;

  // The interrupt codes the board reads back; nullopt for an interrupt the
  // board cannot be jumpered to.
  static std::optional<UCHAR> InterruptCode(HardwareKind kind, ULONG irq);

 protected:
  UCHAR PortRead(USHORT port) override;
  void PortWrite(USHORT port, UCHAR value) override;
  bool LineLevel() const override { return ChipsInterrupt(); }
  Placement WantedPlacement() const override;
  bool ChipsHeld() const override;

  // Where the board decodes; a Plug and Play card moves and switches it.
  void Decode(USHORT base, bool decoding);

 private:
  struct Layout {
    USHORT address;
    USHORT isacData;
    USHORT hscxData;
    USHORT control;
  };

  USHORT Offset(USHORT port) const { return static_cast<USHORT>((port - base_) & 0x3FF); }
  UCHAR ControlRead();

  Layout layout_;
  USHORT base_;
  bool decoding_ = true;
  UCHAR latch_ = 0;
  // Kinds 1 and 2: bit 0 holds the chips in reset, bits 0-1 select the
  // read-back. Kind 0: bit 0 clear holds the chips in reset.
  UCHAR control_;
  // Kind 0: bit 1 of the status port turns over on every read.
  bool toggle_ = false;
};

}  // namespace sim

// PC Card with offset ports: one latch at base+4 for both chips, the ISAC's
// data at base+1 and the HSCX's at base+2. The card has no reset of its own.
#include "port_access.h"
#include "register_layout.h"

namespace {

// With the base at 0x300 the latch is at 0x304, the ISAC's data at 0x301 and the HSCX's at 0x302.
constexpr USHORT ADDRESS = 4, ISAC_DATA = 1, HSCX_DATA = 2;

USHORT At(USHORT base, USHORT offset) { return static_cast<USHORT>(base + offset); }

// Both chips share the latch, so the two port writes belong together: another access to the card
// in between would move the register address under the data.
void IsacWrite(USHORT port, UCHAR reg, UCHAR value) {
  OutPort(At(port, ADDRESS), reg);
  OutPort(At(port, ISAC_DATA), value);
}

UCHAR IsacRead(USHORT port, UCHAR reg) {
  OutPort(At(port, ADDRESS), reg);
  return InPort(At(port, ISAC_DATA));
}

void IsacFifoRead(USHORT port, PUCHAR buffer, USHORT count) {
  // Address 0 is latched once for the whole block; the data port is then read `count` times
  // without touching the latch.
  OutPort(At(port, ADDRESS), 0);
  InPortBlock(At(port, ISAC_DATA), buffer, count);
}

void IsacFifoWrite(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(At(port, ADDRESS), 0);
  OutPortBlock(At(port, ISAC_DATA), buffer, count);
}

void HscxWrite(USHORT port, UCHAR reg, UCHAR value) {
  OutPort(At(port, ADDRESS), reg);
  OutPort(At(port, HSCX_DATA), value);
}

UCHAR HscxRead(USHORT port, UCHAR reg) {
  OutPort(At(port, ADDRESS), reg);
  return InPort(At(port, HSCX_DATA));
}

void HscxFifoRead(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(At(port, ADDRESS), address);
  InPortBlock(At(port, HSCX_DATA), buffer, count);
}

void HscxFifoWrite(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(At(port, ADDRESS), address);
  OutPortBlock(At(port, HSCX_DATA), buffer, count);
}

}  // namespace

// The entries go by position, with the HSCX's FIFO routines before the ISAC's. The nulls stand for
// board register write, board register read and reset, which cannot be called for this card.
const RegisterLayout offsetPortLayout{IsacWrite,     HscxWrite,    IsacRead,      HscxRead,
                                      HscxFifoRead,  HscxFifoWrite, IsacFifoRead, IsacFifoWrite,
                                      nullptr,       nullptr,      nullptr};

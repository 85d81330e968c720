// PC Card configured through attribute memory: one latch at base for both
// chips, the ISAC's data at base+4 and the HSCX's at base+6. The card has no
// reset; its chips are switched by the presence poll instead.
#include "port_access.h"
#include "register_layout.h"

namespace {

constexpr USHORT ISAC_DATA = 4, HSCX_DATA = 6;

USHORT At(USHORT base, USHORT offset) { return static_cast<USHORT>(base + offset); }

void IsacWrite(USHORT port, UCHAR reg, UCHAR value) {
  OutPort(port, reg);
  OutPort(At(port, ISAC_DATA), value);
}

UCHAR IsacRead(USHORT port, UCHAR reg) {
  OutPort(port, reg);
  return InPort(At(port, ISAC_DATA));
}

void IsacFifoRead(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(port, 0);
  InPortBlock(At(port, ISAC_DATA), buffer, count);
}

void IsacFifoWrite(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(port, 0);
  OutPortBlock(At(port, ISAC_DATA), buffer, count);
}

void HscxWrite(USHORT port, UCHAR reg, UCHAR value) {
  OutPort(port, reg);
  OutPort(At(port, HSCX_DATA), value);
}

UCHAR HscxRead(USHORT port, UCHAR reg) {
  OutPort(port, reg);
  return InPort(At(port, HSCX_DATA));
}

void HscxFifoRead(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(port, address);
  InPortBlock(At(port, HSCX_DATA), buffer, count);
}

void HscxFifoWrite(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(port, address);
  OutPortBlock(At(port, HSCX_DATA), buffer, count);
}

}  // namespace

const RegisterLayout pcCardLayout{IsacWrite,    HscxWrite,     IsacRead,     HscxRead,
                                  HscxFifoRead, HscxFifoWrite, IsacFifoRead, IsacFifoWrite,
                                  nullptr,      nullptr,       nullptr};

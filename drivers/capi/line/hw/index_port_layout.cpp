// Index-port ISA boards: one address latch shared by both chips. Kinds 1 and
// 2 mark IsacPort with 0x8000 for the latch at base+2; kind 0 has it at
// base+3. The HSCX latch is HscxPort itself, its data port the one below.
#include "adapter_record.h"
#include "port_access.h"
#include "register_layout.h"
#include "time_routines.h"

namespace {

USHORT IsacDataPort(USHORT port) { return port & 0x7FFF; }

USHORT IsacAddressPort(USHORT port) {
  return (port & ISAC_PORT_INDEX_AT_2) != 0 ? static_cast<USHORT>((port & 0x7FFF) + 2)
                                            : static_cast<USHORT>(port + 3);
}

void IsacWrite(USHORT port, UCHAR reg, UCHAR value) {
  OutPort(IsacAddressPort(port), reg);
  OutPort(IsacDataPort(port), value);
}

UCHAR IsacRead(USHORT port, UCHAR reg) {
  OutPort(IsacAddressPort(port), reg);
  return InPort(IsacDataPort(port));
}

void IsacFifoRead(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(IsacAddressPort(port), 0);
  InPortBlock(IsacDataPort(port), buffer, count);
}

void IsacFifoWrite(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(IsacAddressPort(port), 0);
  OutPortBlock(IsacDataPort(port), buffer, count);
}

void HscxWrite(USHORT port, UCHAR reg, UCHAR value) {
  OutPort(port, reg);
  OutPort(static_cast<USHORT>(port - 1), value);
}

UCHAR HscxRead(USHORT port, UCHAR reg) {
  OutPort(port, reg);
  return InPort(static_cast<USHORT>(port - 1));
}

void HscxFifoRead(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(port, address);
  InPortBlock(static_cast<USHORT>(port - 1), buffer, count);
}

void HscxFifoWrite(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(port, address);
  OutPortBlock(static_cast<USHORT>(port - 1), buffer, count);
}

// The two wirings pulse their reset line at different ports and levels.
void BoardReset(AdapterRecord* controller) {
  USHORT base = controller->IsacPort & 0x7FFF;
  if ((controller->IsacPort & ISAC_PORT_INDEX_AT_2) != 0) {
    OutPort(static_cast<USHORT>(base + 3), 1);
    StallMicroseconds(100'000);
    OutPort(static_cast<USHORT>(base + 3), 0);
  } else {
    OutPort(static_cast<USHORT>(base + 4), 0);
    StallMicroseconds(100'000);
    OutPort(static_cast<USHORT>(base + 4), 0x23);
  }
}

}  // namespace

const RegisterLayout indexPortLayout{IsacWrite,    HscxWrite,     IsacRead, HscxRead, HscxFifoRead,
                                     HscxFifoWrite, IsacFifoRead, IsacFifoWrite, nullptr, nullptr,
                                     BoardReset};

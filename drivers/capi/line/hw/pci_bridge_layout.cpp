// The PCI board's chips on its local bus: HSCX at 0x00-0x7F, ISAC at
// IsacPort (0x80) up, board registers at their own addresses.
#include "pci_bridge.h"
#include "register_layout.h"

namespace {

// An ISAC register beyond the local bus's byte wraps for writes only; reads
// keep the carry, which lands on no address line the chips decode.
void IsacWrite(USHORT port, UCHAR reg, UCHAR value) { PciLocalWrite(static_cast<USHORT>((port + reg) & 0xFF), value); }

UCHAR IsacRead(USHORT port, UCHAR reg) { return PciLocalRead(static_cast<USHORT>(port + reg)); }

void HscxWrite(USHORT port, UCHAR reg, UCHAR value) { PciLocalWrite(static_cast<USHORT>(port + reg), value); }

UCHAR HscxRead(USHORT port, UCHAR reg) { return PciLocalRead(static_cast<USHORT>(port + reg)); }

void HscxFifoRead(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  PciLocalReadBlock(static_cast<USHORT>(port + address), buffer, count);
}

void HscxFifoWrite(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  PciLocalWriteBlock(static_cast<USHORT>(port + address), buffer, count);
}

void IsacFifoRead(USHORT port, PUCHAR buffer, USHORT count) { PciLocalReadBlock(port, buffer, count); }

void IsacFifoWrite(USHORT port, PUCHAR buffer, USHORT count) { PciLocalWriteBlock(port, buffer, count); }

// Board registers sit at their own local addresses; the port is not used.
void BoardWrite(USHORT, UCHAR reg, UCHAR value) { PciLocalWrite(reg, value); }

UCHAR BoardRead(USHORT, UCHAR reg) { return PciLocalRead(reg); }

}  // namespace

const RegisterLayout pciBridgeLayout{IsacWrite,    HscxWrite,     IsacRead,     HscxRead,
                                     HscxFifoRead, HscxFifoWrite, IsacFifoRead, IsacFifoWrite,
                                     BoardWrite,   BoardRead,     PciBoardReset};

// PC Card with the address/data pair: one latch at base for the ISAC, the
// HSCX and the board control registers, data at base+2. The ISAC sits at
// 0x80 up on the card's local addresses, the HSCX below it.
#include "adapter_record.h"
#include "board_chip_setup.h"
#include "port_access.h"
#include "register_layout.h"
#include "time_routines.h"

namespace {

constexpr USHORT DATA = 2;
constexpr UCHAR ISAC_BASE = 0x80;

USHORT DataPort(USHORT base) { return static_cast<USHORT>(base + DATA); }

void Write(USHORT port, UCHAR address, UCHAR value) {
  OutPort(port, address);
  OutPort(DataPort(port), value);
}

UCHAR Read(USHORT port, UCHAR address) {
  OutPort(port, address);
  return InPort(DataPort(port));
}

void IsacWrite(USHORT port, UCHAR reg, UCHAR value) { Write(port, static_cast<UCHAR>(reg + ISAC_BASE), value); }

UCHAR IsacRead(USHORT port, UCHAR reg) { return Read(port, static_cast<UCHAR>(reg + ISAC_BASE)); }

void IsacFifoRead(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(port, ISAC_BASE);
  InPortBlock(DataPort(port), buffer, count);
}

void IsacFifoWrite(USHORT port, PUCHAR buffer, USHORT count) {
  OutPort(port, ISAC_BASE);
  OutPortBlock(DataPort(port), buffer, count);
}

void HscxFifoRead(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(port, address);
  InPortBlock(DataPort(port), buffer, count);
}

void HscxFifoWrite(USHORT port, UCHAR address, PUCHAR buffer, USHORT count) {
  OutPort(port, address);
  OutPortBlock(DataPort(port), buffer, count);
}

void BoardReset(AdapterRecord* controller) {
  Write(controller->BoardPort, BOARD_REG_RESET, BOARD_RESET_CHIPS);
  StallMicroseconds(10'000);
  Write(controller->BoardPort, BOARD_REG_RESET, 0);
}

}  // namespace

// HSCX and board registers share the plain latch-and-data cycle.
const RegisterLayout pairPortLayout{IsacWrite,    Write,         IsacRead,     Read,
                                    HscxFifoRead, HscxFifoWrite, IsacFifoRead, IsacFifoWrite,
                                    Write,        Read,          BoardReset};

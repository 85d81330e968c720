/*
 * Lets the board settle: discarded register reads after chip writes on two board kinds, and a
 * one-millisecond stall after a mode write.
 */
#include "board_routines.h"

#include "time_routines.h"

void BoardSettleReads(AdapterRecord* controller) {
  for (int i = 0; i < 5; ++i) {
    controller->HwAccess.BoardRead(controller->BoardPort, BOARD_REG_SETTLE);
  }
}

void BoardSettleAfterChipWrite(AdapterRecord* controller) {
  if (controller->HardwareKind == HW_KIND_PCI_BRIDGE || controller->HardwareKind == HW_KIND_PAIR_PORTS) {
    BoardSettleReads(controller);
  }
}

void BoardWriteModeRegister(AdapterRecord* controller, ULONG flag) {
  // Any nonzero flag writes 0x80, and zero writes 0x7F.
  controller->HwAccess.SyncBoardWrite(controller->BoardPort, BOARD_REG_MODE, flag != 0 ? 0x80 : 0x7F, controller);
  StallMicroseconds(1'000);
}

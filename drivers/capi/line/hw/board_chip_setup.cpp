/*
 * Probes and sets up the boards with control registers, working only through the slots of
 * HwAccess, so BindHardwareAccess must have succeeded first. The chip-id probe and the
 * initialisation both reset the board, mask its interrupts and then write its registers, while
 * PciBoardProbe only reads. Plain slots are used inside SyncCall and synchronised slots outside
 * it, and the two must not be mixed.
 */
#include "board_chip_setup.h"

#include "board_routines.h"
#include "chip_registers.h"
#include "sync_call.h"

namespace {

constexpr UCHAR MODE_IDENTIFIES_BOARD = 0x10;
constexpr UCHAR C4_AFTER_RESET = 0xFC;

// Plain access without a lock of its own: only for code that already runs inside SyncCall.
void BoardWrite(AdapterRecord* controller, UCHAR reg, UCHAR value) {
  controller->HwAccess.BoardWrite(controller->BoardPort, reg, value);
}

UCHAR BoardRead(AdapterRecord* controller, UCHAR reg) {
  return controller->HwAccess.BoardRead(controller->BoardPort, reg);
}

// Enters SyncCall for each single write, so ProbeChipId, which is already inside it, uses
// BoardWrite instead.
void SyncBoardWrite(AdapterRecord* controller, UCHAR reg, UCHAR value) {
  controller->HwAccess.SyncBoardWrite(controller->BoardPort, reg, value, controller);
}

// The whole probe runs inside SyncCall: its plain board accesses share the
// address latch with the interrupt service.
ULONG ProbeChipId(AdapterRecord* controller) {
  controller->HwAccess.BoardReset(controller);
  // Checked before the first register write. A pulled card reads 0xFF, not 0xFC, and is left with
  // nothing but the reset pulse.
  if (BoardRead(controller, BOARD_REG_C4) != C4_AFTER_RESET) return 0;
  BoardWrite(controller, BOARD_REG_INTERRUPT, BOARD_INTERRUPTS_MASKED);
  BoardSettleReads(controller);
  BoardWrite(controller, BOARD_REG_CONFIG, 0);
  BoardRead(controller, BOARD_REG_INTERRUPT);
  BoardWrite(controller, BOARD_REG_C3, 4);
  BoardWrite(controller, BOARD_REG_C4, 0x78);
  return 1;
}

}  // namespace

ULONG BoardProbeChipId(AdapterRecord* controller) { return SyncRun("BoardProbeChipId", ProbeChipId, controller); }

ULONG PciBoardProbe(AdapterRecord* controller) {
  const HwAccessTable& table = controller->HwAccess;
  const UCHAR isacStar = table.SyncRegRead(controller->IsacPort, ISAC_STAR, controller);
  const auto hscxStar = static_cast<UCHAR>(table.SyncHscxRead(controller->HscxPort, HSCX_STAR, controller));
  // The chips are judged before the kind, so the mode register is read only once both chips have
  // answered.
  if (!ChipsAtRest(isacStar, hscxStar)) return PCI_PROBE_ABSENT;
  switch (controller->HardwareKind) {
    case HW_KIND_PCI_BRIDGE:
      return (table.SyncBoardRead(controller->BoardPort, BOARD_REG_MODE, controller) & MODE_IDENTIFIES_BOARD) != 0
                 ? PCI_PROBE_PRESENT
                 : PCI_PROBE_NO_MODE_REGISTER;
    case HW_KIND_PAIR_PORTS:
      return PCI_PROBE_PRESENT;
    default:
      // Other kinds are reported absent even when their chips answer.
      return PCI_PROBE_ABSENT;
  }
}

ULONG BoardInitChips(AdapterRecord* controller) {
  // The reset and the settle reads use the plain slots; inside SyncCall the
  // interrupt service cannot split their latch accesses.
  SyncRun("BoardReset", controller->HwAccess.BoardReset, controller);
  // The mask stays at 0xFF through the settle reads, the configuration write and the status read;
  // only then is BOARD_INTERRUPTS_OPEN written.
  SyncBoardWrite(controller, BOARD_REG_INTERRUPT, BOARD_INTERRUPTS_MASKED);
  SyncRun("BoardSettleReads", BoardSettleReads, controller);
  SyncBoardWrite(controller, BOARD_REG_CONFIG, 0);
  // The value is dropped; the read is made for the access itself.
  controller->HwAccess.SyncBoardRead(controller->BoardPort, BOARD_REG_INTERRUPT, controller);
  SyncBoardWrite(controller, BOARD_REG_INTERRUPT, BOARD_INTERRUPTS_OPEN);
  SyncRun("BoardSettleReads", BoardSettleReads, controller);
  SyncBoardWrite(controller, BOARD_REG_CA, 0x10);
  SyncBoardWrite(controller, BOARD_REG_C3, 0x80);
  SyncBoardWrite(controller, BOARD_REG_C4, 0x7C);
  return 1;
}

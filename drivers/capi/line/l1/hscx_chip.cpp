/*
 * Brings both channels of the HSCX to rest through the adapter's access table: interrupts masked,
 * then modes taken away, then both channels reset.
 */
#include "hscx_chip.h"

#include "board_routines.h"
#include "chip_registers.h"

namespace {

constexpr UCHAR MASK_ALL = 0xFF;
// Channel B's own sources masked; ICA (0x04) and EXA (0x02) stay open.
constexpr UCHAR MASK_B_SUMMARY_OPEN = 0xF9;
constexpr UCHAR MODE_NONE = 0x00;
constexpr UCHAR CMD_RESET_ALL = 0xC1;

void Write(AdapterRecord* controller, UCHAR reg, UCHAR value) {
  controller->HwAccess.HscxWrite(controller->HscxPort, reg, value);
}

}  // namespace

void HscxInitChip(AdapterRecord* controller) {
  // Masking comes first, so that neither the mode change nor the reset can raise an interrupt from
  // a channel being shut.
  Write(controller, HSCX_CHANNEL_A + HSCX_MASK, MASK_ALL);
  BoardSettleAfterChipWrite(controller);
  Write(controller, HSCX_CHANNEL_B + HSCX_MASK, MASK_B_SUMMARY_OPEN);
  BoardSettleAfterChipWrite(controller);
  Write(controller, HSCX_CHANNEL_A + HSCX_MODE, MODE_NONE);
  Write(controller, HSCX_CHANNEL_B + HSCX_MODE, MODE_NONE);
  Write(controller, HSCX_CHANNEL_A + HSCX_CMDR, CMD_RESET_ALL);
  Write(controller, HSCX_CHANNEL_B + HSCX_CMDR, CMD_RESET_ALL);
}

// Chip presence and the board-register set-up of the boards with control
// registers: the PC Card with the address/data pair (kind 12) and the PCI
// board (kind 11).
#pragma once

#include "adapter_record.h"
#include "ntdef.h"

inline constexpr UCHAR BOARD_REG_CONFIG = 0xC0;
inline constexpr UCHAR BOARD_REG_INTERRUPT = 0xC1;  // read: status, write: mask
inline constexpr UCHAR BOARD_REG_C3 = 0xC3;
inline constexpr UCHAR BOARD_REG_C4 = 0xC4;
inline constexpr UCHAR BOARD_REG_RESET = 0xC9;
inline constexpr UCHAR BOARD_RESET_CHIPS = 0x20;  // in BOARD_REG_RESET: the chips held in reset
inline constexpr UCHAR BOARD_REG_CA = 0xCA;

inline constexpr UCHAR BOARD_INTERRUPTS_MASKED = 0xFF;
inline constexpr UCHAR BOARD_INTERRUPTS_OPEN = 0xC0;

// Kind 12, plain board access at BoardPort inside SyncCall: reset, then
// register 0xC4 must read 0xFC; the board's interrupts are masked and its
// registers set up. 1 when the board answered. Not for code already inside
// SyncCall.
ULONG BoardProbeChipId(AdapterRecord* controller);

// Results of PciBoardProbe.
enum : ULONG {
  PCI_PROBE_ABSENT = 0,
  PCI_PROBE_PRESENT = 1,
  PCI_PROBE_NO_MODE_REGISTER = 2,  // kind 11 whose mode register lacks bit 0x10
};
ULONG PciBoardProbe(AdapterRecord* controller);

// Kind 11: reset, interrupts masked, board registers set up; every step
// inside SyncCall, so not for code already inside it. Result 1.
ULONG BoardInitChips(AdapterRecord* controller);

// Board-register routines of the boards with control registers (kinds 11
// and 12), built on the access table.
#pragma once

#include "adapter_record.h"
#include "ntdef.h"

inline constexpr UCHAR BOARD_REG_MODE = 0xC5;
inline constexpr UCHAR BOARD_REG_SETTLE = 0xFF;

// Five plain reads of the settle register at BoardPort: the board needs the
// time after chip commands and mode changes.
void BoardSettleReads(AdapterRecord* controller);

// The settle reads on the boards that need them after a chip's mask write
// or command (kinds 11 and 12); nothing on the others.
void BoardSettleAfterChipWrite(AdapterRecord* controller);

// S0 termination on (0x80) or off (0x7F) through the synchronised board
// slot, then 1 ms for the relay.
void BoardWriteModeRegister(AdapterRecord* controller, ULONG flag);

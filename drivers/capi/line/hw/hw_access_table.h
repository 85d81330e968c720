// The one table through which every layer reaches the ISAC-S, the HSCX and
// the board control registers, whatever the board's wiring. Slots are in
// the driver's fixed order; an empty slot is null.
#pragma once

#include "ntdef.h"

struct AdapterRecord;

// A port argument is the record's port field for the chip concerned; an HSCX
// register number already holds the channel's offset (0x00 A, 0x40 B).
using HwRegWrite = void (*)(USHORT port, UCHAR reg, UCHAR value);
using HwRegRead = UCHAR (*)(USHORT port, UCHAR reg);
using HwHscxFifo = void (*)(USHORT port, UCHAR address, PUCHAR buffer, USHORT count);
using HwIsacFifo = void (*)(USHORT port, PUCHAR buffer, USHORT count);
using HwSyncWrite = void (*)(USHORT port, USHORT reg, UCHAR value, AdapterRecord* controller);
using HwSyncHscxWrite = void (*)(USHORT port, USHORT reg, USHORT value, AdapterRecord* controller);
using HwSyncRead = UCHAR (*)(USHORT port, USHORT reg, AdapterRecord* controller);
using HwSyncHscxRead = USHORT (*)(USHORT port, USHORT reg, AdapterRecord* controller);
using HwBoardReset = void (*)(AdapterRecord* controller);
using HwBoardIsr = UCHAR (*)(AdapterRecord* controller);

struct HwAccessTable {
  HwRegWrite IsacWrite;             // 0
  HwRegWrite HscxWrite;             // 1
  HwSyncWrite SyncRegWrite;         // 2
  HwSyncHscxWrite SyncHscxWrite;    // 3
  HwRegRead IsacRead;               // 4
  HwRegRead HscxRead;               // 5
  HwSyncRead SyncRegRead;           // 6
  HwSyncHscxRead SyncHscxRead;      // 7
  HwHscxFifo HscxFifoRead;          // 8
  HwHscxFifo HscxFifoWrite;         // 9
  HwIsacFifo IsacFifoRead;          // 10
  HwIsacFifo IsacFifoWrite;         // 11
  HwRegWrite BoardWrite;            // 12
  HwRegRead BoardRead;              // 13
  HwSyncWrite SyncBoardWrite;       // 14
  HwSyncRead SyncBoardRead;         // 15
  HwBoardReset BoardReset;          // 16
  HwBoardIsr BoardIsr;              // 17
};

inline constexpr ULONG HW_ACCESS_SLOTS = 18;
static_assert(sizeof(HwAccessTable) == HW_ACCESS_SLOTS * sizeof(void*), "the table is 18 slots");

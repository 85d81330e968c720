// The PCI board's local bus, driven bit by bit through the bridge's GPIO
// port: every chip and board register access is one bus cycle in the
// mapped bridge window.
#pragma once

#include "ntdef.h"

struct AdapterRecord;

// Bridge window registers (byte offsets, 32-bit).
inline constexpr ULONG BRIDGE_STOP = 0x07C;
inline constexpr ULONG BRIDGE_INT_STATUS = 0x100;
inline constexpr ULONG BRIDGE_INT_MASK = 0x104;
inline constexpr ULONG BRIDGE_GPIO_DMA_CTL = 0x10C;
inline constexpr ULONG BRIDGE_GPIO_OUT_EN = 0x118;
inline constexpr ULONG BRIDGE_GPIO_REG_INP = 0x11C;
inline constexpr ULONG BRIDGE_GPIO_DATA = 0x200;

// Output enables: the data byte driven for writes and resets, read for reads.
inline constexpr ULONG GPIO_ENABLE_WRITE = 0x00FFFFE7;
inline constexpr ULONG GPIO_ENABLE_READ = 0x00FF00E7;

// Strobes are active low: the cycle strobe in every cycle, with the read or
// the write strobe. Bits 5 to 7 stay high, bit 7 being the board's reset.
inline constexpr ULONG GPIO_IDLE = 0x000700E0;
inline constexpr ULONG GPIO_READ_STROBES = 0x00050000;
inline constexpr ULONG GPIO_WRITE_STROBES = 0x00060000;
inline constexpr ULONG GPIO_BOARD_RESET = 0x80;
// The GPIO interrupt in the bridge's status and mask registers.
inline constexpr ULONG BRIDGE_GPIO_IRQ = 0x200;

// The local address in GPIO bit positions: address bits 0-4 on GPIO 19-23,
// bits 5-7 on GPIO 0-2. The shift also puts bits 5-7 above GPIO 23, where
// no line listens.
constexpr ULONG PciLocalAddress(USHORT address) {
  return (static_cast<ULONG>(address) << 19) | (static_cast<ULONG>(address) >> 5);
}

// Stores the mapped window; one PCI board is driven at a time. Result 1.
ULONG PciBridgeSetBase(PVOID window);

// GPIO DMA and input control off.
void PciBridgeClear();
void PciBridgeDisableIrq();
void PciBridgeEnableIrq();
// The board is given up: the bridge stops and its interrupt is masked.
void PciBridgeStop();
void PciBridgeAckIrq();

UCHAR PciLocalRead(USHORT address);
void PciLocalWrite(USHORT address, UCHAR value);
// `count` cycles at one address, the output enable set once.
void PciLocalReadBlock(USHORT address, PUCHAR buffer, USHORT count);
void PciLocalWriteBlock(USHORT address, PUCHAR buffer, USHORT count);

// Holds the board in reset for 100 ms through GPIO bit 7.
void PciBoardReset(AdapterRecord* controller);

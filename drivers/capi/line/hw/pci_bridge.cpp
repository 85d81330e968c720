/*
 * Turns each byte access to the board into a fixed run of 32-bit writes and reads on one GPIO data
 * register. A cycle drives the port to all ones, sets the output enables, puts out the address
 * with the strobes high, pulls them low, paces with reads and raises them again. Everything goes
 * through the single window pointer, so PciBridgeSetBase must come before any other call. A cycle
 * spans several accesses to that shared register, so two cycles must not interleave.
 */
#include "pci_bridge.h"

#include "nt/hal.h"
#include "ntctl/fatal.h"
#include "time_routines.h"

namespace {

PUCHAR window;

PULONG Register(ULONG offset) {
  if (window == nullptr) {
    ntctl::Fatal("PCI bridge: a local-bus cycle before the window was stored");
  }
  return reinterpret_cast<PULONG>(window + offset);
}

void Put(ULONG offset, ULONG value) { WRITE_REGISTER_ULONG(Register(offset), value); }

ULONG Get(ULONG offset) { return READ_REGISTER_ULONG(Register(offset)); }

// The reads only pace the cycle; the bus has no other clock.
ULONG PaceReads(int count) {
  ULONG value = 0;
  for (int i = 0; i < count; ++i) {
    value = Get(BRIDGE_GPIO_DATA);
  }
  return value;
}

void StartCycles(ULONG enable) {
  Put(BRIDGE_GPIO_DATA, 0xFFFFFFFF);
  Put(BRIDGE_GPIO_OUT_EN, enable);
}

// The byte counts only while the strobes are low, so it comes from the last of the five paced
// reads, before the idle word goes back. It sits in GPIO bits 8-15: 0x0000C400 gives 0xC4.
UCHAR ReadStrobe(ULONG idle, int trailingReads) {
  Put(BRIDGE_GPIO_DATA, idle);
  Put(BRIDGE_GPIO_DATA, idle & ~GPIO_READ_STROBES);
  ULONG value = PaceReads(5);
  Put(BRIDGE_GPIO_DATA, idle);
  PaceReads(trailingReads);
  return static_cast<UCHAR>(value >> 8);
}

void WriteStrobe(ULONG idle, int trailingReads) {
  Put(BRIDGE_GPIO_DATA, idle);
  Put(BRIDGE_GPIO_DATA, idle & ~GPIO_WRITE_STROBES);
  PaceReads(2);
  Put(BRIDGE_GPIO_DATA, idle);
  PaceReads(trailingReads);
}

// Local address 0x21 becomes 0x01080000 | 0x1, and with the idle strobes 0x010F00E1.
ULONG Idle(USHORT address) { return PciLocalAddress(address) | GPIO_IDLE; }

ULONG IdleWith(USHORT address, UCHAR value) { return (static_cast<ULONG>(value) << 8) | Idle(address); }

// The data word is read back so that only bit 7 changes: 0x123456F8 becomes 0x12345678 while the
// board is held in reset.
void SetResetLine(bool running) {
  Put(BRIDGE_GPIO_OUT_EN, GPIO_ENABLE_WRITE);
  Put(BRIDGE_GPIO_DATA, 0xFFFFFFFF);
  ULONG data = Get(BRIDGE_GPIO_DATA);
  Put(BRIDGE_GPIO_DATA, running ? (data | GPIO_BOARD_RESET) : (data & ~GPIO_BOARD_RESET));
}

}  // namespace

ULONG PciBridgeSetBase(PVOID mapped) {
  window = static_cast<PUCHAR>(mapped);
  return 1;
}

void PciBridgeClear() {
  Put(BRIDGE_GPIO_DMA_CTL, 0);
  Put(BRIDGE_GPIO_REG_INP, 0);
}

void PciBridgeDisableIrq() { Put(BRIDGE_INT_MASK, Get(BRIDGE_INT_MASK) & ~BRIDGE_GPIO_IRQ); }

void PciBridgeEnableIrq() { Put(BRIDGE_INT_MASK, Get(BRIDGE_INT_MASK) | BRIDGE_GPIO_IRQ); }

void PciBridgeStop() {
  Put(BRIDGE_STOP, 0);
  PciBridgeDisableIrq();
}

void PciBridgeAckIrq() { Put(BRIDGE_INT_STATUS, BRIDGE_GPIO_IRQ); }

UCHAR PciLocalRead(USHORT address) {
  StartCycles(GPIO_ENABLE_READ);
  return ReadStrobe(Idle(address), 3);
}

void PciLocalWrite(USHORT address, UCHAR value) {
  StartCycles(GPIO_ENABLE_WRITE);
  WriteStrobe(IdleWith(address, value), 3);
}

void PciLocalReadBlock(USHORT address, PUCHAR buffer, USHORT count) {
  StartCycles(GPIO_ENABLE_READ);
  for (USHORT i = 0; i < count; ++i) {
    buffer[i] = ReadStrobe(Idle(address), 2);
  }
}

void PciLocalWriteBlock(USHORT address, PUCHAR buffer, USHORT count) {
  StartCycles(GPIO_ENABLE_WRITE);
  for (USHORT i = 0; i < count; ++i) {
    WriteStrobe(IdleWith(address, buffer[i]), 2);
  }
}

void PciBoardReset(AdapterRecord*) {
  SetResetLine(false);
  StallMicroseconds(100'000);
  SetResetLine(true);
}

// The machine's buses as the HAL sees them: simulated devices claim port
// ranges, memory ranges, PCI slots and interrupt lines, and the HAL routes
// every access to the device that claimed its address, one call per access,
// in program order.
#pragma once

#include "ntdef.h"

namespace ntctl {

class InterruptLine;

// A simulated device. Accesses arrive with the full address as the host put
// it on the bus; widths are 1, 2 or 4 bytes.
class BusDevice {
 public:
  virtual ~BusDevice() = default;

  virtual ULONG ReadPort(USHORT port, ULONG width) = 0;
  virtual void WritePort(USHORT port, ULONG width, ULONG value) = 0;

  // Memory-space registers, for devices that claim memory ranges. The
  // defaults of these and of the configuration calls stop the machine.
  virtual ULONG ReadMemory(ULONGLONG physical, ULONG width);
  virtual void WriteMemory(ULONGLONG physical, ULONG width, ULONG value);

  // PCI configuration space (256 bytes), for devices placed in a PCI slot.
  virtual UCHAR ReadConfig(ULONG offset);
  virtual void WriteConfig(ULONG offset, UCHAR value);

  // A short name for traces and conflict reports.
  virtual const char* Name() const = 0;
};

// A range of I/O ports. A device on the ISA bus that decodes only the low
// address bits sees its ports again at every alias: `decodeMask` 0x3FF makes
// base+0x400 reach the same registers.
struct PortRange {
  USHORT base;
  USHORT length;
  USHORT decodeMask = 0xFFFF;
};

struct PciLocation {
  ULONG bus;
  ULONG device;    // 0..31
  ULONG function;  // 0..7
};

enum class InterfaceKind { Isa = 1, Pci = 5 };

// The buses of the machine. Claims are released with the device.
class Bus {
 public:
  static Bus& Machine();

  // Two devices decoding one port or one physical address (aliases
  // included), or two devices in one PCI slot, stop the machine.
  void ClaimPorts(BusDevice& device, PortRange range);
  void ClaimMemory(BusDevice& device, ULONGLONG physical, ULONGLONG length);
  // Moves a device's memory claim, as when its BAR is re-assigned.
  void ReleaseMemory(BusDevice& device);
  void PlacePci(BusDevice& device, PciLocation location);
  // Removes every claim of the device; later accesses to its addresses read
  // as from an empty bus. Waits for accesses to the device that are under
  // way on other threads, so the device may be destroyed once it returns.
  void Remove(BusDevice& device);

  // The line that ISA IRQ `irq` (0..15) or a PCI interrupt routed to `irq`
  // raises; simulated devices assert and deassert it. It is the line of
  // vector 0x30 + irq (HalGetInterruptVector). ISA and PC Card devices use
  // their line latched (one delivery per rising edge), PCI devices level
  // sensitive and shared; the mode is the one the drivers connect with.
  InterruptLine& IrqLine(ULONG irq);

  // Port accesses that no device claimed, for tests.
  ULONG UnclaimedPortAccesses() const;
  // Register accesses in a mapped window whose physical address no device
  // claims; they read all ones.
  ULONG UnclaimedMemoryAccesses() const;

  // PCI buses 0..count-1 exist (HalGetBusData, HalTranslateBusAddress,
  // IoQueryDeviceDescription); one unless set. ISA bus 0 always exists.
  void SetPciBusCount(ULONG count);
  // HalAssignSlotResources programs BAR0 of the slot with `bar0`, moving
  // it when the device sits elsewhere. The HAL writes the four bytes at
  // 0x10..0x13 in that order through WriteConfig; the device moves its
  // memory claim when the last one arrives.
  void SetSlotBar0Assignment(PciLocation location, ULONG bar0);
  // The nth HalTranslateBusAddress from now (1 = the next) answers FALSE,
  // once; 0 clears it.
  void FailTranslation(unsigned nth);

  // Legacy devices of the machine that no driver owns. Their claims are
  // exclusive, so a driver reporting the same resources sees a conflict.
  // The machine starts with COM1 (0x3F8/8, IRQ 4) and COM2 (0x2F8/8, IRQ 3).
  void SeedPortClaim(const char* name, USHORT base, USHORT length);
  void SeedInterruptClaim(const char* name, ULONG irq);

  // Back to the machine as built, between tests: every device removed, IRQ
  // lines 0..15 lowered, counters at zero, the settings above at their
  // defaults, every resource claim gone and the COM ports seeded again.
  // Stops when an I/O-space window is still mapped.
  void Reset();
};

}  // namespace ntctl

// Test fixtures for the boards: a recording stand-in for the machine's
// buses, and the driver's side of every board's access cycles, written from
// the register layouts (not from the board code) so a wrong wiring fails.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board_host.h"
#include "core/scheduler.h"

namespace sim::testing {

// Records are keyed by device pointer. Ports are a list because one device may claim several
// ranges, while memory and PCI hold one entry per device. Overlapping claims are not checked.
class RecordingHost : public BoardHost {
 public:
  struct Claim {
    ntctl::BusDevice* device;
    ntctl::PortRange range;
  };
  void ClaimPorts(ntctl::BusDevice& device, ntctl::PortRange range) override {
    ports.push_back({&device, range});
  }
  // A second claim by the same device replaces the first; the pair holds start and length, not
  // start and end.
  void ClaimMemory(ntctl::BusDevice& device, ULONGLONG physical, ULONGLONG length) override {
    memory[&device] = {physical, length};
  }
  void ReleaseMemory(ntctl::BusDevice& device) override { memory.erase(&device); }
  void PlacePci(ntctl::BusDevice& device, ntctl::PciLocation location) override {
    pci[&device] = location;
  }
  // Drops all of the device's port claims as well as its window and PCI place. The interrupt
  // records stay, since they are kept by IRQ and not by device.
  void Remove(ntctl::BusDevice& device) override {
    std::erase_if(ports, [&](const Claim& c) { return c.device == &device; });
    memory.erase(&device);
    pci.erase(&device);
  }
  // The device is ignored, so on a shared IRQ the last caller decides the level; nothing is ORed
  // together. The rises count goes up on every asserting call, even when the line was already
  // high.
  void SetInterrupt(ntctl::BusDevice&, ULONG irq, bool asserted) override {
    lines[irq] = asserted;
    if (asserted) ++rises[irq];
  }

  // An IRQ that was never driven reads as low, and asking about it adds no entry to the map.
  bool Line(ULONG irq) const {
    auto it = lines.find(irq);
    return it != lines.end() && it->second;
  }

  std::vector<Claim> ports;
  std::map<ntctl::BusDevice*, std::pair<ULONGLONG, ULONGLONG>> memory;
  std::map<ntctl::BusDevice*, ntctl::PciLocation> pci;
  std::map<ULONG, bool> lines;
  std::map<ULONG, int> rises;
};

// The driver's register operations on one board kind.
class DriverAccess {
 public:
  virtual ~DriverAccess() = default;
  virtual UCHAR IsacRead(UCHAR reg) = 0;
  virtual void IsacWrite(UCHAR reg, UCHAR value) = 0;
  virtual UCHAR HscxRead(UCHAR reg) = 0;
  virtual void HscxWrite(UCHAR reg, UCHAR value) = 0;
  // One address write, then one data access per octet.
  virtual std::vector<UCHAR> IsacFifoRead(std::size_t count) = 0;
  virtual void IsacFifoWrite(const std::vector<UCHAR>& octets) = 0;
  // What the driver does to let the board interrupt at all.
  virtual void OpenInterrupt() {}
  // The acknowledgement at the end of the driver's service.
  virtual void AcknowledgeInterrupt() {}
};

// Port boards: an address port and a data port per chip.
class PortAccess : public DriverAccess {
 public:
  PortAccess(ntctl::BusDevice& device, USHORT isacAddress, USHORT isacData, USHORT hscxAddress,
             USHORT hscxData, UCHAR isacOffset = 0)
      : device_(device),
        isacAddress_(isacAddress),
        isacData_(isacData),
        hscxAddress_(hscxAddress),
        hscxData_(hscxData),
        isacOffset_(isacOffset) {}

  UCHAR IsacRead(UCHAR reg) override {
    // The address is written before every data access, because both chips may sit behind one
    // address port and the other chip's access would have changed it. With offset 0x80, register
    // 0x20 goes out as 0xA0.
    Out(isacAddress_, static_cast<UCHAR>(reg + isacOffset_));
    return In(isacData_);
  }
  void IsacWrite(UCHAR reg, UCHAR value) override {
    Out(isacAddress_, static_cast<UCHAR>(reg + isacOffset_));
    Out(isacData_, value);
  }
  UCHAR HscxRead(UCHAR reg) override {
    Out(hscxAddress_, reg);
    return In(hscxData_);
  }
  void HscxWrite(UCHAR reg, UCHAR value) override {
    Out(hscxAddress_, reg);
    Out(hscxData_, value);
  }
  std::vector<UCHAR> IsacFifoRead(std::size_t count) override {
    // The FIFO is reached at ISAC register 0, so the offset alone is the address. It stays latched
    // while the data port is read repeatedly.
    Out(isacAddress_, isacOffset_);
    std::vector<UCHAR> octets;
    for (std::size_t i = 0; i < count; ++i) octets.push_back(In(isacData_));
    return octets;
  }
  void IsacFifoWrite(const std::vector<UCHAR>& octets) override {
    Out(isacAddress_, isacOffset_);
    for (UCHAR octet : octets) Out(isacData_, octet);
  }

  void Out(USHORT port, UCHAR value) { device_.WritePort(port, 1, value); }
  UCHAR In(USHORT port) { return static_cast<UCHAR>(device_.ReadPort(port, 1)); }

 protected:
  ntctl::BusDevice& device_;

 private:
  USHORT isacAddress_, isacData_, hscxAddress_, hscxData_;
  UCHAR isacOffset_;
};


// The PCI board: every local-bus access is a GPIO cycle in the bridge window.
class PciAccess : public DriverAccess {
 public:
  static constexpr ULONG INT_STAT = 0x100, INT_MASK = 0x104, GPIO_OUT_EN = 0x118,
                         GPIO_DATA = 0x200;
  // The two masks differ in bits 8 to 15, the data octet: driven for a write, released for a read
  // so that the board can supply it.
  static constexpr ULONG kWriteEnable = 0x00FFFFE7, kReadEnable = 0x00FF00E7;

  PciAccess(ntctl::BusDevice& device, ULONG window) : device_(device), window_(window) {}

  // Spreads the address over the GPIO word: its low five bits land in bits 19 to 23, its top three
  // in bits 0 to 2. Bits 5 to 7 and 16 to 18 are held high. Address 0x21 gives 0x010F00E1.
  static ULONG Idle(UCHAR address) {
    return (ULONG{address} << 19) | (ULONG{address} >> 5) | 0x000700E0;
  }
  void Reg(ULONG offset, ULONG value) { device_.WriteMemory(window_ + offset, 4, value); }
  ULONG Reg(ULONG offset) { return device_.ReadMemory(window_ + offset, 4); }

  UCHAR LocalRead(UCHAR address) {
    // All outputs are set high before the direction changes, so enabling them does not pull a
    // strobe low.
    Reg(GPIO_DATA, 0xFFFFFFFF);
    Reg(GPIO_OUT_EN, kReadEnable);
    ULONG idle = Idle(address);
    Reg(GPIO_DATA, idle);
    // Bits 16 and 18 go low to start the read; a write lowers 17 and 18 instead.
    Reg(GPIO_DATA, idle & ~0x00050000u);
    ULONG value = 0;
    // The value of the fifth read is the one used; the earlier ones are discarded.
    for (int i = 0; i < 5; ++i) value = Reg(GPIO_DATA);
    Reg(GPIO_DATA, idle);
    for (int i = 0; i < 3; ++i) Reg(GPIO_DATA);
    return static_cast<UCHAR>(value >> 8);
  }
  void LocalWrite(UCHAR address, UCHAR value) {
    Reg(GPIO_DATA, 0xFFFFFFFF);
    Reg(GPIO_OUT_EN, kWriteEnable);
    // The data octet must be on bits 8 to 15 before the strobe falls, so it is already part of the
    // idle word.
    ULONG idle = (ULONG{value} << 8) | Idle(address);
    Reg(GPIO_DATA, idle);
    Reg(GPIO_DATA, idle & ~0x00060000u);
    for (int i = 0; i < 2; ++i) Reg(GPIO_DATA);
    Reg(GPIO_DATA, idle);
    for (int i = 0; i < 3; ++i) Reg(GPIO_DATA);
  }

  // The local bus puts the HSCX registers at 0 and the ISAC registers at 0x80, so ISAC register
  // 0x20 is local address 0xA0.
  UCHAR IsacRead(UCHAR reg) override { return LocalRead(static_cast<UCHAR>(0x80 + reg)); }
  void IsacWrite(UCHAR reg, UCHAR value) override {
    LocalWrite(static_cast<UCHAR>(0x80 + reg), value);
  }
  UCHAR HscxRead(UCHAR reg) override { return LocalRead(reg); }
  void HscxWrite(UCHAR reg, UCHAR value) override { LocalWrite(reg, value); }
  // The direction is set once, then each octet takes a full strobe cycle at the same address.
  // Returning to idle between octets gives every one its own falling edge.
  std::vector<UCHAR> IsacFifoRead(std::size_t count) override {
    Reg(GPIO_DATA, 0xFFFFFFFF);
    Reg(GPIO_OUT_EN, kReadEnable);
    ULONG idle = Idle(0x80);
    std::vector<UCHAR> octets;
    for (std::size_t n = 0; n < count; ++n) {
      Reg(GPIO_DATA, idle);
      Reg(GPIO_DATA, idle & ~0x00050000u);
      ULONG value = 0;
      for (int i = 0; i < 5; ++i) value = Reg(GPIO_DATA);
      octets.push_back(static_cast<UCHAR>(value >> 8));
      Reg(GPIO_DATA, idle);
      for (int i = 0; i < 2; ++i) Reg(GPIO_DATA);
    }
    return octets;
  }
  void IsacFifoWrite(const std::vector<UCHAR>& octets) override {
    Reg(GPIO_DATA, 0xFFFFFFFF);
    Reg(GPIO_OUT_EN, kWriteEnable);
    for (UCHAR octet : octets) {
      // The idle word is rebuilt for each octet because it carries the data.
      ULONG idle = (ULONG{octet} << 8) | Idle(0x80);
      Reg(GPIO_DATA, idle);
      Reg(GPIO_DATA, idle & ~0x00060000u);
      for (int i = 0; i < 2; ++i) Reg(GPIO_DATA);
      Reg(GPIO_DATA, idle);
      for (int i = 0; i < 2; ++i) Reg(GPIO_DATA);
    }
  }
  void OpenInterrupt() override {
    // Two gates are opened in turn: board register 0xC1 on the local bus, then bit 0x200 in the
    // bridge's mask. The acknowledgement writes that same bit to INT_STAT.
    LocalWrite(0xC1, 0xC0);
    Reg(INT_MASK, 0x200);
  }
  void AcknowledgeInterrupt() override { Reg(INT_STAT, 0x200); }

 private:
  ntctl::BusDevice& device_;
  ULONG window_;
};

// The address/data pair card: ISAC registers at 0x80 up, board registers
// through the same pair.
class PairAccess : public PortAccess {
 public:
  // Both chips share one address port and one data port, so the 0x80 offset alone tells an ISAC
  // register from an HSCX one.
  PairAccess(ntctl::BusDevice& device, USHORT base)
      : PortAccess(device, base, base + 2, base, base + 2, 0x80), base_(base) {}
  // The register number goes out as given, without the ISAC offset.
  void BoardWrite(UCHAR reg, UCHAR value) {
    Out(base_, reg);
    Out(base_ + 2, value);
  }
  UCHAR BoardRead(UCHAR reg) {
    Out(base_, reg);
    return In(base_ + 2);
  }
  void OpenInterrupt() override { BoardWrite(0xC1, 0xC0); }

 private:
  USHORT base_;
};

// The attribute-memory card: configured through its COR, chips switched on,
// the request acknowledged by writing the CCSR back without bit 0x02.
class AttributeAccess : public PortAccess {
 public:
  AttributeAccess(ntctl::BusDevice& device, USHORT base, ULONG attribute)
      : PortAccess(device, base, base + 4, base, base + 6), base_(base), attribute_(attribute) {}
  // The base has to be programmed before the last step, which is a port write relative to that
  // base. The configuration register is written three times, with its final value after the base
  // bytes.
  void Configure() {
    Attribute(0x400, 0x80);
    Attribute(0x400, 0x1B);
    Attribute(0x402, 0x00);
    // The base is split into two byte registers: 0x300 puts 0x00 here and 0x03 in the next one.
    Attribute(0x40A, static_cast<UCHAR>(base_));
    Attribute(0x40C, static_cast<UCHAR>(base_ >> 8));
    Attribute(0x400, 0x5F);
    Attribute(0x402, 0x43);
    Out(base_ + 1, 1);
  }
  void Attribute(ULONG offset, UCHAR value) { device_.WriteMemory(attribute_ + offset, 1, value); }
  UCHAR Attribute(ULONG offset) {
    return static_cast<UCHAR>(device_.ReadMemory(attribute_ + offset, 1));
  }
  // Reads first so that the other bits survive: 0x43 is written back as 0x41.
  void AcknowledgeInterrupt() override {
    UCHAR ccsr = Attribute(0x402);
    Attribute(0x402, static_cast<UCHAR>(ccsr & ~0x02));
  }

 private:
  USHORT base_;
  ULONG attribute_;
};

}  // namespace sim::testing

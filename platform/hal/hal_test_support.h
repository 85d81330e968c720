// Support for the HAL's tests: a fixture that starts and leaves the machine's
// buses as built, and a simulated device. The device records every access it sees,
// in order; port reads answer 0x10, 0x11, 0x12, ... so that the order of
// reads shows in the values; memory is a register file behind its window;
// configuration space is 256 bytes it keeps, and a write of BAR0's last byte
// moves its memory claim there, as a PCI function's decoder follows its BAR.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nt/hal.h"
#include "ntctl/bus.h"

namespace haltest {

struct Access {
  std::string kind;  // "port read", "port write", "memory read", "memory write"
  ULONGLONG address;
  ULONG width;
  ULONG value;

  bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Access& a) {
  char text[96];
  std::snprintf(text, sizeof text, "{%s 0x%llx width %u value 0x%x}", a.kind.c_str(),
                static_cast<unsigned long long>(a.address), a.width, a.value);
  return out << text;
}

class TestDevice : public ntctl::BusDevice {
 public:
  static constexpr ULONG kWindowSize = 0x1000;

  explicit TestDevice(std::string name) : name_(std::move(name)) {}

  ULONG ReadPort(USHORT port, ULONG width) override {
    std::lock_guard guard(lock_);
    const ULONG value = nextPortValue_++;
    accesses_.push_back({"port read", port, width, value});
    return value;
  }
  void WritePort(USHORT port, ULONG width, ULONG value) override {
    std::lock_guard guard(lock_);
    accesses_.push_back({"port write", port, width, value});
  }
  ULONG ReadMemory(ULONGLONG physical, ULONG width) override {
    std::lock_guard guard(lock_);
    ULONG value = 0;
    std::memcpy(&value, &memory_[physical - memoryBase_], width);
    accesses_.push_back({"memory read", physical, width, value});
    return value;
  }
  void WriteMemory(ULONGLONG physical, ULONG width, ULONG value) override {
    std::lock_guard guard(lock_);
    std::memcpy(&memory_[physical - memoryBase_], &value, width);
    accesses_.push_back({"memory write", physical, width, value});
  }
  UCHAR ReadConfig(ULONG offset) override {
    std::lock_guard guard(lock_);
    return config_[offset];
  }
  void WriteConfig(ULONG offset, UCHAR value) override {
    ULONG bar0;
    {
      std::lock_guard guard(lock_);
      config_[offset] = value;
      if (offset != 0x13) return;
      std::memcpy(&bar0, &config_[0x10], sizeof bar0);
    }
    ntctl::Bus::Machine().ReleaseMemory(*this);
    ClaimWindow(bar0 & PCI_ADDRESS_MEMORY_ADDRESS_MASK);
  }
  const char* Name() const override { return name_.c_str(); }

  // A memory window of kWindowSize bytes at `base`.
  void ClaimWindow(ULONGLONG base) {
    {
      std::lock_guard guard(lock_);
      memoryBase_ = base;
    }
    ntctl::Bus::Machine().ClaimMemory(*this, base, kWindowSize);
  }

  // A PCI function with the given ids, BAR0 at `bar0` (its window claimed)
  // and an interrupt line, placed at `location`.
  void PlaceAsPciFunction(ntctl::PciLocation location, USHORT vendor, USHORT device, ULONG bar0, UCHAR line) {
    {
      std::lock_guard guard(lock_);
      for (ULONG i = 0; i < sizeof config_; i++) config_[i] = static_cast<UCHAR>(0x80 + i);
      std::memcpy(&config_[0x00], &vendor, 2);
      std::memcpy(&config_[0x02], &device, 2);
      config_[0x0E] = 0;
      std::memset(&config_[0x10], 0, 6 * sizeof(ULONG));
      std::memcpy(&config_[0x10], &bar0, sizeof bar0);
      config_[0x3C] = line;
      config_[0x3D] = 1;
    }
    ClaimWindow(bar0 & PCI_ADDRESS_MEMORY_ADDRESS_MASK);
    ntctl::Bus::Machine().PlacePci(*this, location);
  }

  std::vector<Access> Accesses() const {
    std::lock_guard guard(lock_);
    return accesses_;
  }
  void SetMemoryByte(ULONG offset, UCHAR value) {
    std::lock_guard guard(lock_);
    memory_[offset] = value;
  }
  std::vector<UCHAR> ConfigBytes() const {
    std::lock_guard guard(lock_);
    return {config_, config_ + sizeof config_};
  }

 private:
  std::string name_;
  mutable std::mutex lock_;
  ULONG nextPortValue_ = 0x10;
  std::vector<Access> accesses_;
  ULONGLONG memoryBase_ = 0;
  UCHAR memory_[kWindowSize] = {};
  UCHAR config_[256] = {};
};

// The devices belong to the fixture, so they outlive TearDown, which takes
// them off the bus.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override { ntctl::Bus::Machine().Reset(); }
  void TearDown() override { ntctl::Bus::Machine().Reset(); }
  ntctl::Bus& bus = ntctl::Bus::Machine();
  TestDevice card{"card"};
  TestDevice other{"other card"};
};

inline PUCHAR Port(ULONG number) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(number)); }

// The slot number of a PCI function, as HalGetBusData takes it.
inline ULONG Slot(ULONG device, ULONG function) {
  PCI_SLOT_NUMBER slot{};
  slot.u.bits.DeviceNumber = device;
  slot.u.bits.FunctionNumber = function;
  return slot.u.AsULONG;
}

}  // namespace haltest

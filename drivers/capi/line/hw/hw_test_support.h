// Test fixtures for the access layer: a device on the machine's bus that
// records every access the driver makes, in order and with the virtual time
// it was made at, and answers reads from values the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adapter_record.h"
#include "kernel_test_support.h"
#include "ntctl/bus.h"
#include "ntctl/clock.h"

namespace hwtest {

struct Access {
  char op;  // 'I' port in, 'O' port out, 'R' register read, 'W' register write
  ULONG address;
  ULONG value;

  bool operator==(const Access&) const = default;
};

inline std::string Text(const Access& a) {
  char text[40];
  std::snprintf(text, sizeof text, "%c %03lX %08lX", a.op, static_cast<unsigned long>(a.address),
                static_cast<unsigned long>(a.value));
  return text;
}

inline std::string Text(const std::vector<Access>& trace) {
  std::string text;
  for (const Access& a : trace) text += Text(a) + "\n";
  return text;
}

// Memory accesses are recorded as offsets into the device's window.
class RecordingDevice : public ntctl::BusDevice {
 public:
  RecordingDevice(ULONGLONG windowBase = 0) : windowBase_(windowBase) {}

  ULONG ReadPort(USHORT port, ULONG width) override {
    EXPECT_EQ(width, 1u) << "the boards are 8-bit";
    ULONG value = portValues.count(port) != 0 ? portValues[port] : 0;
    Record({'I', port, value});
    return value;
  }
  void WritePort(USHORT port, ULONG width, ULONG value) override {
    EXPECT_EQ(width, 1u) << "the boards are 8-bit";
    Record({'O', port, value});
  }
  ULONG ReadMemory(ULONGLONG physical, ULONG width) override {
    EXPECT_EQ(width, 4u) << "the bridge registers are 32-bit";
    Record({'R', static_cast<ULONG>(physical - windowBase_), memoryValue});
    return memoryValue;
  }
  void WriteMemory(ULONGLONG physical, ULONG width, ULONG value) override {
    EXPECT_EQ(width, 4u) << "the bridge registers are 32-bit";
    Record({'W', static_cast<ULONG>(physical - windowBase_), value});
  }
  const char* Name() const override { return "access recorder"; }

  void Record(Access access) {
    trace.push_back(access);
    times.push_back(ntctl::InterruptTime());
  }
  void Clear() {
    trace.clear();
    times.clear();
  }

  std::map<USHORT, ULONG> portValues;
  ULONG memoryValue = 0;
  std::vector<Access> trace;
  std::vector<std::int64_t> times;

 private:
  ULONGLONG windowBase_;
};

// A fresh message kernel on a virtual clock and an empty machine bus.
class HwFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ntctl::Bus::Machine().Reset();
    ResetMessageKernel();
  }
  void TearDown() override { ntctl::Bus::Machine().Reset(); }
};

// A record as the start-up fills it for one wiring.
inline AdapterRecord RecordFor(USHORT kind, USHORT isacPort, USHORT hscxPort) {
  AdapterRecord record{};
  record.HardwareKind = kind;
  record.IsacPort = isacPort;
  record.HscxPort = hscxPort;
  record.BoardPort = hscxPort;
  return record;
}

}  // namespace hwtest

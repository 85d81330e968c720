// The debug-log driver loaded into the machine on a virtual clock, and a
// monitor program of its own that talks to "\\.\WYX" through the native
// file API.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuglog/log_exports.h"
#include "debuglog/wyx_device.h"
#include "framework/driver.h"
#include "nt/ntfile.h"
#include "ntctl/debugger.h"
#include "ntctl/io_machine.h"
#include "ntctl/pool.h"
#include "testsupport/client_program.h"
#include "testsupport/virtual_clock.h"

namespace wyxtest {

class MonitorProgram {
 public:
  MonitorProgram() { EXPECT_EQ(program_.Open(u"\\??\\WYX", true, &file_), STATUS_SUCCESS); }
  ~MonitorProgram() {
    if (file_ != nullptr) NtClose(file_);
  }
  MonitorProgram(const MonitorProgram&) = delete;
  MonitorProgram& operator=(const MonitorProgram&) = delete;

  struct Reply {
    NTSTATUS status;
    ULONG_PTR information;
    std::vector<UCHAR> output;  // the whole output buffer after the call
  };

  Reply Control(ULONG code, const void* input, ULONG inputLength, ULONG outputLength) {
    UCHAR* out = nullptr;
    ULONG_PTR information = 0;
    const NTSTATUS status = program_.Control(file_, code, input, inputLength, outputLength, &out, &information);
    return {status, information, std::vector<UCHAR>(out, out + outputLength)};
  }
  template <typename Record>
  NTSTATUS Send(ULONG code, const Record& record) {
    return Control(code, &record, sizeof record, 0).status;
  }
  NTSTATUS Send(ULONG code) { return Control(code, nullptr, 0, 0).status; }

  // An auto-reset event and a buffer of `size` bytes attached to the driver.
  NTSTATUS Attach(ULONG size) {
    const HANDLE eventHandle = program_.CreateEvent(SynchronizationEvent);
    event_ = program_.EventOf(eventHandle);
    buffer_ = program_.Allocate<char>(size);
    MonitorAttachRecord record{reinterpret_cast<ULONG_PTR>(buffer_), size,
                               static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(eventHandle))};
    return Send(IOCTL_WYX_ATTACH_MONITOR_BUFFER, record);
  }

  // The lines of a half, up to its empty string.
  std::vector<std::string> Lines(ULONG half, ULONG size) const {
    std::vector<std::string> lines;
    const char* at = buffer_ + (half - 1) * (size / 2);
    const char* end = buffer_ + half * (size / 2);
    while (at < end && *at != '\0') {
      lines.emplace_back(at);
      at += lines.back().size() + 1;
    }
    return lines;
  }
  // Takes the event's state (it is auto-reset).
  bool EventSignalled() {
    LARGE_INTEGER zero{};
    return KeWaitForSingleObject(event_, Executive, KernelMode, FALSE, &zero) == STATUS_SUCCESS;
  }

 private:
  testsupport::ClientProgram program_{"debugmon"};
  HANDLE file_ = nullptr;
  PKEVENT event_ = nullptr;
  char* buffer_ = nullptr;
};

// The driver started as the service "Wyx" for each test and unloaded at its
// end, with every pool byte of its tags given back.
class WyxDriverTest : public ::testing::Test {
 protected:
  static constexpr ULONG kDdkTag = MakePoolTag("Ddk ");
  static constexpr ULONG kWyxTag = MakePoolTag("wyx ");

  void SetUp() override {
    testsupport::UseVirtualClock();
    ntctl::ClearDebuggerCapture();
    ddkBefore = ntctl::PoolBytesOutstanding(kDdkTag);
    ASSERT_EQ(ntctl::LoadDriver(u"Wyx", DriverEntry, &driver), STATUS_SUCCESS);
  }
  void TearDown() override {
    Unload();
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kDdkTag), ddkBefore) << "\"Ddk \" pool left after unload";
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kWyxTag), 0u) << "\"wyx \" pool left after unload";
    testsupport::UseRealClock();
  }
  void Unload() {
    if (driver != nullptr) ntctl::UnloadDriver(driver);
    driver = nullptr;
  }
  PDRIVER_OBJECT driver = nullptr;
  std::size_t ddkBefore = 0;
};

}  // namespace wyxtest

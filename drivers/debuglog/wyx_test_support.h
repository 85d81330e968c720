// The debug-log driver loaded into the machine on a virtual clock, and a
// monitor program of its own that talks to "\\.\WYX" through the native
// file API.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "debuglog/log_exports.h"
#include "debuglog/wyx_device.h"
#include "framework/driver.h"
#include "nt/ex.h"
#include "nt/ntfile.h"
#include "nt/rtl.h"
#include "ntctl/arena.h"
#include "ntctl/clock.h"
#include "ntctl/debugger.h"
#include "ntctl/io_machine.h"
#include "ntctl/pool.h"
#include "ntctl/process.h"
#include "testsupport/virtual_clock.h"

namespace wyxtest {

class MonitorProgram {
 public:
  MonitorProgram() : process(ntctl::CreateProcess("debugmon")) {
    scope.emplace(process);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\??\\WYX");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    EXPECT_EQ(NtCreateFile(&file, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0),
              STATUS_SUCCESS);
  }
  ~MonitorProgram() {
    if (file != nullptr) NtClose(file);
    if (event != nullptr) {
      ObDereferenceObject(event);
      NtClose(eventHandle);
    }
    for (void* block : blocks) process->UserArena->Free(block, "MonitorProgram");
    scope.reset();
    ntctl::EndProcess(process);
  }
  MonitorProgram(const MonitorProgram&) = delete;
  MonitorProgram& operator=(const MonitorProgram&) = delete;

  template <typename T = UCHAR>
  T* Allocate(std::size_t bytes) {
    void* block = process->UserArena->Allocate(bytes, 0);
    std::memset(block, 0, bytes);
    blocks.push_back(block);
    return static_cast<T*>(block);
  }

  struct Reply {
    NTSTATUS status;
    ULONG_PTR information;
    std::vector<UCHAR> output;  // the whole output buffer after the call
  };

  Reply Control(ULONG code, const void* input, ULONG inputLength, ULONG outputLength) {
    auto in = inputLength != 0 ? Allocate(inputLength) : nullptr;
    if (inputLength != 0) std::memcpy(in, input, inputLength);
    auto out = outputLength != 0 ? Allocate(outputLength) : nullptr;
    IO_STATUS_BLOCK iosb{};
    NTSTATUS status = NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, code, in, inputLength, out,
                                            outputLength);
    return {status, iosb.Information, std::vector<UCHAR>(out, out + outputLength)};
  }
  template <typename Record>
  NTSTATUS Send(ULONG code, const Record& record) {
    return Control(code, &record, sizeof record, 0).status;
  }
  NTSTATUS Send(ULONG code) { return Control(code, nullptr, 0, 0).status; }

  // An auto-reset event and a buffer of `size` bytes attached to the driver.
  NTSTATUS Attach(ULONG size) {
    PVOID body = nullptr;
    EXPECT_EQ(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body), STATUS_SUCCESS);
    KeInitializeEvent(static_cast<PKEVENT>(body), SynchronizationEvent, FALSE);
    ObReferenceObject(body);
    EXPECT_EQ(ObInsertObject(body, UserMode, &eventHandle), STATUS_SUCCESS);
    event = static_cast<PKEVENT>(body);
    buffer = Allocate<char>(size);
    MonitorAttachRecord record{reinterpret_cast<ULONG_PTR>(buffer), size,
                               static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(eventHandle))};
    return Send(IOCTL_WYX_ATTACH_MONITOR_BUFFER, record);
  }

  // The lines of a half, up to its empty string.
  std::vector<std::string> Lines(ULONG half, ULONG size) const {
    std::vector<std::string> lines;
    const char* at = buffer + (half - 1) * (size / 2);
    const char* end = buffer + half * (size / 2);
    while (at < end && *at != '\0') {
      lines.emplace_back(at);
      at += lines.back().size() + 1;
    }
    return lines;
  }
  // Takes the event's state (it is auto-reset).
  bool EventSignalled() {
    LARGE_INTEGER zero{};
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &zero) == STATUS_SUCCESS;
  }

  HANDLE File() const { return file; }
  char* Buffer() const { return buffer; }

 private:
  PEPROCESS process;
  std::optional<ntctl::ProcessScope> scope;
  HANDLE file = nullptr;
  HANDLE eventHandle = nullptr;
  PKEVENT event = nullptr;
  char* buffer = nullptr;
  std::vector<void*> blocks;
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

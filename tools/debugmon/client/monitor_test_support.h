// What the monitor's tests share: the console's text as the program's
// console would show it, and a monitor in a program of its own on the booted default machine, whose
// CAPI driver registers the client "pas".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "client/driver_client.h"
#include "client/monitor.h"
#include "debuglog/log_component.h"
#include "machine/module_loader.h"
#include "ntctl/clock.h"
#include "testsupport/client_program.h"
#include "testsupport/counted_name.h"
#include "testsupport/scripted_driver.h"
#include "testsupport/machine/booted_machine.h"
#include "windows.h"

namespace debugmontest {

// A file of the machine's file system as a program reads it; "<none>"
// when it cannot be opened.
inline std::string MachineFileText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string text;
  char buffer[512];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// Writes a file of the machine's file system anew.
inline void WriteMachineFile(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  CloseHandle(file);
}

// Text written to the console from any thread.
class ConsoleText {
 public:
  using Watcher = std::function<void(std::string_view)>;

  void Write(std::string_view text) {
    Watcher watcher;
    {
      std::lock_guard guard(lock_);
      text_.append(text);
      watcher = watcher_;
    }
    if (watcher) watcher(text);
  }
  // `watcher` sees every text written from now on, after it was kept.
  void Watch(Watcher watcher) {
    std::lock_guard guard(lock_);
    watcher_ = std::move(watcher);
  }
  // What came since the last Take.
  std::string Take() {
    std::lock_guard guard(lock_);
    return std::exchange(text_, {});
  }
  debugmon::MonitorOutput::Sink Sink() {
    return [this](std::string_view text) { Write(text); };
  }

 private:
  std::mutex lock_;
  std::string text_;
  Watcher watcher_;
};

// A client of the booted machine's debug-log driver that the test prints
// through: "abc" with the categories ONE (bit 1) and TWO (bit 2) and the
// action "act" (id 7), whose calls it records.
class TestComponent {
 public:
  TestComponent() {
    machine::ModuleImage* wyx = machine::FindLoadedImage(nullptr, "Wyx");
    EXPECT_NE(wyx, nullptr) << "the debug-log driver is not loaded";
    if (wyx == nullptr) return;
    register_ = reinterpret_cast<decltype(register_)>(machine::FindExportByName(wyx, "KormetRegister"));
    deregister_ = reinterpret_cast<decltype(deregister_)>(machine::FindExportByName(wyx, "KormetDeRegister"));
    print_ = reinterpret_cast<decltype(print_)>(machine::FindExportByName(wyx, "KormetPrintf"));
    calls.clear();
    EXPECT_EQ(register_("test component", "abc", 2, kCategories, 1, kActions, Record, &handle_), 0u);
  }
  ~TestComponent() {
    if (handle_ != nullptr) deregister_(handle_);
  }
  TestComponent(const TestComponent&) = delete;
  TestComponent& operator=(const TestComponent&) = delete;

  void Print(ULONG mask, const char* text) { print_(handle_, mask, "%s", text); }

  struct Call {
    ULONG actionId, a, b, c;
    bool operator==(const Call&) const = default;
  };
  static inline std::vector<Call> calls;

 private:
  static constexpr KormetCategoryDesc kCategories[] = {{1, "ONE", "first category"}, {2, "TWO", "second category"}};
  static constexpr LogActionDesc kActions[] = {{7, 0, "act", "an action"}};
  static void Record(ULONG actionId, ULONG, ULONG a, ULONG b, ULONG c) { calls.push_back({actionId, a, b, c}); }

  ULONG (*register_)(const char*, const char*, ULONG, const KormetCategoryDesc*, ULONG, const LogActionDesc*,
                     LogActionCallback, LogComponentHandle*) = nullptr;
  ULONG (*deregister_)(LogComponentHandle) = nullptr;
  ULONG (*print_)(LogComponentHandle, ULONG, const char*, ...) = nullptr;
  LogComponentHandle handle_ = nullptr;
};

// A debug device at "\\.\WYX" that refuses every request, writing its
// version 2 into the buffer of the failed request.
class RefusingWyxDevice {
 public:
  RefusingWyxDevice() {
    EXPECT_EQ(IoCreateSymbolicLink(&link_, &target_), STATUS_SUCCESS);
    driver_.On(IRP_MJ_DEVICE_CONTROL, [](PDEVICE_OBJECT, PIRP irp) {
      const ULONG two = 2;
      std::memcpy(irp->AssociatedIrp.SystemBuffer, &two, sizeof two);
      return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, sizeof two);
    });
  }
  ~RefusingWyxDevice() { IoDeleteSymbolicLink(&link_); }
  RefusingWyxDevice(const RefusingWyxDevice&) = delete;
  RefusingWyxDevice& operator=(const RefusingWyxDevice&) = delete;

 private:
  testsupport::ScriptedDriver driver_;
  UNICODE_STRING link_ = testsupport::CountedName(u"\\DosDevices\\WYX");
  UNICODE_STRING target_ = testsupport::CountedName(u"\\Device\\Scripted");
};

// The default machine booted, and the test thread acting as the monitor's
// program with a monitor whose console text the test reads.
class MonitorOnMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine.NotStarted(), std::vector<std::string>{});
    ASSERT_TRUE(monitor.CreateInputLock());
  }
  void TearDown() override {
    client.DisconnectFromDriver();
    ntctl::RunUntilIdle();
  }

  // Connects with the program's line sink.
  void Connect(ULONG bufferSize = 0x4000) {
    ASSERT_EQ(client.ConnectToDriver(bufferSize,
                                     [this](const char* half, ULONG size) { WriteLines(monitor, half, size); }),
              debugmon::kConnected);
  }
  void Settle() { ntctl::RunUntilIdle(); }

  testsupport::BootedMachine machine{{.capture = false}};
  testsupport::ClientProgram program{"WyxMon"};
  ConsoleText console;
  debugmon::Monitor monitor{console.Sink()};
  debugmon::DriverClient client{monitor};
};

}  // namespace debugmontest

// Helpers the I/O manager's tests share: names, a client program with its
// user heap and events, bounded waits and the pool baseline.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ntfile.h"
#include "ntctl/arena.h"
#include "ntctl/io_machine.h"
#include "ntctl/pool.h"
#include "ntctl/process.h"

namespace iotest {

// A counted view of a literal; the literal outlives it.
inline UNICODE_STRING Name(const char16_t* text) {
  UNICODE_STRING s;
  s.Buffer = const_cast<PWSTR>(text);
  s.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(text) * sizeof(WCHAR));
  s.MaximumLength = s.Length;
  return s;
}

// Waits at most 5 s of platform time; true when the object was signalled.
inline bool WaitFor(PVOID object) {
  LARGE_INTEGER timeout;
  timeout.QuadPart = -5LL * 10'000'000;
  return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

inline std::map<ULONG, std::size_t> PoolSnapshot() { return ntctl::PoolSnapshot(); }

inline void ExpectPoolBackTo(const std::map<ULONG, std::size_t>& before) {
  EXPECT_TRUE(ntctl::PoolChangedSince(before).empty()) << ::testing::PrintToString(ntctl::PoolChangedSince(before));
}

// A program of its own: the test thread acts in its process while this
// lives, and I/O buffers come from its user heap.
class ClientProgram {
 public:
  explicit ClientProgram(const char* name) : process_(ntctl::CreateProcess(name)) { scope_.emplace(process_); }
  ~ClientProgram() {
    for (auto& [handle, event] : events_) {
      ObDereferenceObject(event);
      NtClose(handle);
    }
    for (void* buffer : buffers_) process_->UserArena->Free(buffer, "ClientProgram");
    scope_.reset();
    ntctl::EndProcess(process_);
  }
  ClientProgram(const ClientProgram&) = delete;
  ClientProgram& operator=(const ClientProgram&) = delete;

  PEPROCESS Process() const { return process_; }

  template <typename T = UCHAR>
  T* Allocate(std::size_t bytes) {
    void* buffer = process_->UserArena->Allocate(bytes, 0);
    buffers_.push_back(buffer);
    return static_cast<T*>(buffer);
  }

  // A notification event in the program's handle table.
  HANDLE CreateEvent() {
    PVOID body;
    EXPECT_EQ(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body), STATUS_SUCCESS);
    KeInitializeEvent(static_cast<PKEVENT>(body), NotificationEvent, FALSE);
    ObReferenceObject(body);
    HANDLE handle = nullptr;
    EXPECT_EQ(ObInsertObject(body, UserMode, &handle), STATUS_SUCCESS);
    events_[handle] = static_cast<PKEVENT>(body);
    return handle;
  }
  PKEVENT EventOf(HANDLE handle) { return events_.at(handle); }

  // Opens a device by name for this program.
  NTSTATUS Open(const char16_t* name, bool synchronous, HANDLE* handle) {
    UNICODE_STRING text = Name(name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    ULONG options = FILE_NON_DIRECTORY_FILE | (synchronous ? FILE_SYNCHRONOUS_IO_NONALERT : 0);
    return NtCreateFile(handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN, options,
                        nullptr, 0);
  }

 private:
  PEPROCESS process_;
  std::optional<ntctl::ProcessScope> scope_;
  std::map<HANDLE, PKEVENT> events_;
  std::vector<void*> buffers_;
};

inline NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR boost = IO_NO_INCREMENT) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, boost);
  return status;
}

// A driver whose dispatch routines are the test's: it creates
// \Device\Scripted with a link \DosDevices\Scripted, records every request
// that reaches it, and completes with success what the test does not handle.
class ScriptedDriver {
 public:
  using Handler = std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)>;
  struct Arrival {
    UCHAR major;
    KPROCESSOR_MODE mode;
  };

  explicit ScriptedDriver(ULONG deviceFlags = DO_BUFFERED_IO, BOOLEAN exclusive = FALSE)
      : deviceFlags_(deviceFlags), exclusive_(exclusive) {
    instance = this;
    EXPECT_EQ(ntctl::LoadDriver(u"Scripted", Entry, &driver_), STATUS_SUCCESS);
    device_ = driver_ != nullptr ? driver_->DeviceObject : nullptr;
  }
  ~ScriptedDriver() {
    if (driver_ != nullptr) ntctl::UnloadDriver(driver_);
    instance = nullptr;
  }
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  void On(UCHAR major, Handler handler) { handlers_[major] = std::move(handler); }
  PDEVICE_OBJECT Device() const { return device_; }
  PDRIVER_OBJECT Driver() const { return driver_; }
  std::vector<Arrival> Arrivals() {
    std::lock_guard guard(lock_);
    return arrivals_;
  }
  std::vector<UCHAR> Majors() {
    std::vector<UCHAR> majors;
    for (const Arrival& arrival : Arrivals()) majors.push_back(arrival.major);
    return majors;
  }

 private:
  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    {
      std::lock_guard guard(instance->lock_);
      instance->arrivals_.push_back({major, irp->RequestorMode});
    }
    if (instance->handlers_[major]) return instance->handlers_[major](device, irp);
    return Complete(irp, STATUS_SUCCESS, 0);
  }

  static void Unload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link = Name(u"\\DosDevices\\Scripted");
    IoDeleteSymbolicLink(&link);
    while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  }

  static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    UNICODE_STRING deviceName = Name(u"\\Device\\Scripted");
    PDEVICE_OBJECT device;
    NTSTATUS status =
        IoCreateDevice(driver, 64, &deviceName, FILE_DEVICE_UNKNOWN, 0, instance->exclusive_, &device);
    if (!NT_SUCCESS(status)) return status;
    device->Flags |= instance->deviceFlags_;
    UNICODE_STRING link = Name(u"\\DosDevices\\Scripted");
    EXPECT_EQ(IoCreateSymbolicLink(&link, &deviceName), STATUS_SUCCESS);
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Dispatch;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
  }

  static inline ScriptedDriver* instance = nullptr;
  ULONG deviceFlags_;
  BOOLEAN exclusive_;
  PDRIVER_OBJECT driver_ = nullptr;
  PDEVICE_OBJECT device_ = nullptr;
  Handler handlers_[IRP_MJ_MAXIMUM_FUNCTION + 1];
  std::mutex lock_;
  std::vector<Arrival> arrivals_;
};

// Death tests run the dying part in a fresh process: the pool's memory is
// shared with a forked child, which would change the parent's objects.
inline void UseFreshProcessForDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace iotest

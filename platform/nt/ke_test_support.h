// Helpers for the kernel tests: system threads from lambdas and the clock
// modes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "nt/ps.h"
#include "ntctl/clock.h"

namespace ketest {

// A fixed start, so that virtual runs give the same times every run:
// 2000-01-01 00:00:00 UTC as system time.
inline constexpr std::int64_t kStartSystemTime = 125'911'584'000'000'000LL;

inline void UseVirtualClock(std::uint64_t tickCount = 0) {
  ntctl::ClockSettings settings;
  settings.mode = ntctl::ClockMode::Virtual;
  settings.systemTime = kStartSystemTime;
  settings.tickCount = tickCount;
  ntctl::ConfigureClock(settings);
}

inline LARGE_INTEGER Relative(std::int64_t duration) {
  LARGE_INTEGER value;
  value.QuadPart = -duration;
  return value;
}

// Starts a system thread running `body`; the handle is in the system table.
inline HANDLE StartSystemThread(std::function<void()> body) {
  auto* heapBody = new std::function<void()>(std::move(body));
  HANDLE handle = nullptr;
  NTSTATUS status = PsCreateSystemThread(
      &handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
      [](PVOID context) {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(context));
        (*owned)();
      },
      heapBody);
  EXPECT_EQ(status, STATUS_SUCCESS) << "PsCreateSystemThread";
  return handle;
}

inline PETHREAD ReferenceThread(HANDLE handle) {
  PVOID object = nullptr;
  EXPECT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
            STATUS_SUCCESS);
  return static_cast<PETHREAD>(object);
}

// Waits for the thread to end and closes its handle.
inline void Join(HANDLE handle) {
  PETHREAD thread = ReferenceThread(handle);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(thread);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseVirtualClock(); }
  // Later tests of the same run expect the default clock.
  void TearDown() override {
    ntctl::RunUntilIdle();
    ntctl::ConfigureClock(ntctl::ClockSettings{});
  }
};

}  // namespace ketest

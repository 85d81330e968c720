// System threads for tests: a lambda as the thread's body, and the wait for
// its end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "nt/ps.h"

namespace testsupport {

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

}  // namespace testsupport

// What the Win32 tests share: the kernel tests' scripted driver and client
// program, and a driver-side queue of requests left pending that a driver
// thread completes later.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "testsupport/scripted_driver.h"
#include "testsupport/system_thread.h"
#include "windows.h"

namespace win32test {

// Requests the driver leaves pending with a cancel routine, at most one
// per major function, completed by a driver thread or cancelled.
class ParkedRequests {
 public:
  ParkedRequests() { instance = this; }
  ~ParkedRequests() { instance = nullptr; }
  ParkedRequests(const ParkedRequests&) = delete;
  ParkedRequests& operator=(const ParkedRequests&) = delete;

  // A dispatch routine that parks every request it gets.
  static NTSTATUS Park(PDEVICE_OBJECT, PIRP irp) {
    IoMarkIrpPending(irp);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    instance->parked = irp;
    IoSetCancelRoutine(irp, Cancel);
    IoReleaseCancelSpinLock(irql);
    return STATUS_PENDING;
  }

  bool HasParked() {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const bool has = parked != nullptr;
    IoReleaseCancelSpinLock(irql);
    return has;
  }

  // Completes the parked request on a system thread of the driver's,
  // writing `fill` bytes of 0xA5 to its buffer, and waits for that thread.
  void CompleteFromDriverThread(NTSTATUS status, ULONG fill) {
    HANDLE thread = testsupport::StartSystemThread([this, status, fill] {
      KIRQL irql;
      IoAcquireCancelSpinLock(&irql);
      PIRP irp = parked;
      parked = nullptr;
      const bool mine = irp != nullptr && IoSetCancelRoutine(irp, nullptr) != nullptr;
      IoReleaseCancelSpinLock(irql);
      ASSERT_TRUE(mine) << "no parked request to complete";
      if (fill != 0) std::memset(irp->AssociatedIrp.SystemBuffer, 0xA5, fill);
      testsupport::CompleteRequest(irp, status, fill);
    });
    testsupport::Join(thread);
  }

 private:
  static void Cancel(PDEVICE_OBJECT, PIRP irp) {
    instance->parked = nullptr;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    testsupport::CompleteRequest(irp, STATUS_CANCELLED, 0);
  }

  static inline ParkedRequests* instance = nullptr;
  PIRP parked = nullptr;  // guarded by the cancel spin lock
};

// Opens the scripted driver's device.
inline HANDLE OpenScripted(DWORD flags) {
  return CreateFileA("\\\\.\\Scripted", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace win32test

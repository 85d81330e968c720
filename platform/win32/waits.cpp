// WaitForSingleObject, WaitForMultipleObjects and Sleep: the kernel's waits
// in user mode, with time-outs on the platform clock; a terminated thread
// unwinds from them.
#include <array>

#include "nt/ps.h"
#include "nt/time.h"
#include "ntctl/thread_termination.h"
#include "wait_objects.h"

namespace {

// Holds the referenced objects of one wait.
class WaitSet {
 public:
  ~WaitSet() {
    for (DWORD i = 0; i < count_; ++i) ObDereferenceObject(objects_[i]);
  }

  // False with the last error set for a handle that names nothing waitable.
  bool Add(HANDLE handle) {
    PVOID object = win32::ReferenceHandle(handle, nullptr);
    if (object == nullptr) return false;
    objects_[count_++] = object;
    if (!win32::IsWaitableObject(object)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    targets_[count_ - 1] = win32::WaitTargetOf(object);
    return true;
  }

  PVOID* Objects() { return targets_.data(); }
  DWORD Count() const { return count_; }

  // A satisfied wait made the thread the owner of the mutexes it took.
  void NoteAcquired(DWORD first, DWORD last) {
    for (DWORD i = first; i <= last; ++i) {
      if (ObGetObjectType(objects_[i]) == win32::MutantObjectType) {
        win32::NoteMutexAcquired(static_cast<PKMUTEX>(objects_[i]));
      }
    }
  }

 private:
  std::array<PVOID, MAXIMUM_WAIT_OBJECTS> objects_{};
  std::array<PVOID, MAXIMUM_WAIT_OBJECTS> targets_{};
  DWORD count_ = 0;
};

}  // namespace

namespace win32 {

bool IsWaitableObject(PVOID object) {
  POBJECT_TYPE type = ObGetObjectType(object);
  return type == *ExEventObjectType || type == *PsThreadType || type == MutantObjectType ||
         type == SemaphoreObjectType || type == ProcessObjectType;
}

PLARGE_INTEGER WaitTimeout(DWORD milliseconds, LARGE_INTEGER& timeout) {
  if (milliseconds == INFINITE) return nullptr;
  timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;
  return &timeout;
}

PVOID ReferenceHandle(HANDLE handle, POBJECT_TYPE type) {
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(handle, 0, type, UserMode, &object, nullptr);
  if (!NT_SUCCESS(status)) {
    SetLastErrorFromStatus(status);
    return nullptr;
  }
  return object;
}

}  // namespace win32

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  WaitSet set;
  for (DWORD i = 0; i < nCount; ++i) {
    if (!set.Add(lpHandles[i])) return WAIT_FAILED;
  }
  LARGE_INTEGER timeout;
  std::array<KWAIT_BLOCK, MAXIMUM_WAIT_OBJECTS> blocks;
  ntctl::UnwindPoint point;
  NTSTATUS status =
      KeWaitForMultipleObjects(set.Count(), set.Objects(), bWaitAll ? WaitAll : WaitAny, Executive, UserMode, FALSE,
                               win32::WaitTimeout(dwMilliseconds, timeout), blocks.data());
  // STATUS_WAIT_0 + i and STATUS_TIMEOUT have the values of
  // WAIT_OBJECT_0 + i and WAIT_TIMEOUT.
  if (status >= STATUS_WAIT_0 && static_cast<DWORD>(status) < STATUS_WAIT_0 + nCount) {
    if (bWaitAll) {
      set.NoteAcquired(0, nCount - 1);
    } else {
      set.NoteAcquired(static_cast<DWORD>(status), static_cast<DWORD>(status));
    }
    return static_cast<DWORD>(status);
  }
  if (status == STATUS_TIMEOUT) return WAIT_TIMEOUT;
  win32::SetLastErrorFromStatus(status);
  return WAIT_FAILED;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  // INFINITE is taken as its number of milliseconds, some 49 days: the
  // clock has no delay without end.
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(dwMilliseconds) * 10'000;
  ntctl::UnwindPoint point;
  KeDelayExecutionThread(UserMode, FALSE, &interval);
}

// The objects behind the waitable Win32 handles: events are the kernel's
// event objects; mutexes and semaphores are kernel mutexes and semaphores
// in objects of the types below.
#pragma once

#include "last_error.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/fatal.h"

namespace win32 {

extern POBJECT_TYPE MutantObjectType;
extern POBJECT_TYPE SemaphoreObjectType;

extern POBJECT_TYPE ProcessObjectType;

// Whether a Win32 wait may name the object (events, mutexes, semaphores,
// threads and processes).
bool IsWaitableObject(PVOID object);
// What the kernel waits on for the object: itself, or for a process the
// event of its end.
PVOID WaitTargetOf(PVOID object);

// The calling thread's count of each mutex it owns, so that ReleaseMutex
// can refuse a caller that does not own it instead of stopping.
void NoteMutexAcquired(PKMUTEX mutex);
bool OwnsMutex(PKMUTEX mutex);
void NoteMutexReleased(PKMUTEX mutex);

// NULL for INFINITE, else a relative time-out in `timeout`.
PLARGE_INTEGER WaitTimeout(DWORD milliseconds, LARGE_INTEGER& timeout);

// A new object of `type` set up by `init`, in the process's table; NULL
// with the last error set when that fails.
template <typename Body, typename Init>
HANDLE CreateObjectHandle(POBJECT_TYPE type, const char* what, LPCWSTR name, Init init) {
  NT_ASSERT_MSG(name == nullptr, "%s with a name: named objects are not provided", what);
  PVOID body = nullptr;
  NTSTATUS status = ObCreateObject(type, sizeof(Body), &body);
  if (!NT_SUCCESS(status)) {
    SetLastErrorFromStatus(status);
    return nullptr;
  }
  init(static_cast<Body*>(body));
  HANDLE handle = nullptr;
  status = ObInsertObject(body, UserMode, &handle);
  if (!NT_SUCCESS(status)) {
    SetLastErrorFromStatus(status);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// References the object of `handle` for a call on it; the caller
// dereferences. NULL with the last error set for a bad handle.
PVOID ReferenceHandle(HANDLE handle, POBJECT_TYPE type);

}  // namespace win32

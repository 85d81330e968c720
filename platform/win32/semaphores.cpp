// Semaphores: kernel semaphores. The kernel stops on a release past the
// limit; the Win32 call refuses it instead.
#include <mutex>

#include "ansi_text.h"
#include "nt/ex.h"
#include "nt/io.h"
#include "wait_objects.h"

namespace {

OBJECT_TYPE semaphoreType{"Semaphore", nullptr, nullptr, MakePoolTag("Sema")};

// Releases check the limit and release under this lock; waits only lower
// the count meanwhile, so a release found within the limit stays within it.
std::mutex releaseLock;

}  // namespace

namespace win32 {

POBJECT_TYPE SemaphoreObjectType = &semaphoreType;

}  // namespace win32

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return win32::CreateObjectHandle<KSEMAPHORE>(
      win32::SemaphoreObjectType, "CreateSemaphore", lpName,
      [&](PKSEMAPHORE semaphore) { KeInitializeSemaphore(semaphore, lInitialCount, lMaximumCount); });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCSTR lpName) {
  const std::u16string name = lpName != nullptr ? win32::WideFromAnsi(lpName) : std::u16string();
  return CreateSemaphoreW(lpSemaphoreAttributes, lInitialCount, lMaximumCount,
                          lpName != nullptr ? name.c_str() : nullptr);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* semaphore = static_cast<PKSEMAPHORE>(win32::ReferenceHandle(hSemaphore, win32::SemaphoreObjectType));
  if (semaphore == nullptr) return FALSE;
  BOOL released = FALSE;
  {
    std::lock_guard guard(releaseLock);
    const LONG count = KeReadStateSemaphore(semaphore);
    if (count > semaphore->Limit - lReleaseCount) {
      SetLastError(ERROR_TOO_MANY_POSTS);
    } else {
      const LONG previous = KeReleaseSemaphore(semaphore, IO_NO_INCREMENT, lReleaseCount, FALSE);
      if (lpPreviousCount != nullptr) *lpPreviousCount = previous;
      released = TRUE;
    }
  }
  ObDereferenceObject(semaphore);
  return released;
}

// Mutexes: kernel mutexes, recursive for their owner as the platform's
// mutant objects are.
#include <unordered_map>

#include "ansi_text.h"
#include "nt/ex.h"
#include "wait_objects.h"

namespace {

OBJECT_TYPE mutantType{"Mutant", nullptr, nullptr, MakePoolTag("Mutn")};

// How many times this thread holds each mutex. An entry exists only while its count is above zero,
// so being present means being owned.
thread_local std::unordered_map<PKMUTEX, LONG> ownedMutexes;

}  // namespace

namespace win32 {

POBJECT_TYPE MutantObjectType = &mutantType;

// A first acquisition creates the entry at zero and raises it to one. It must run on the thread
// that acquired the mutex, as the map is per thread.
void NoteMutexAcquired(PKMUTEX mutex) { ++ownedMutexes[mutex]; }

bool OwnsMutex(PKMUTEX mutex) { return ownedMutexes.contains(mutex); }

// The calling thread must own the mutex: the lookup's result is used unchecked, and ReleaseMutex
// asks OwnsMutex first. After two acquisitions the first release leaves a count of one, and the
// second removes the entry.
void NoteMutexReleased(PKMUTEX mutex) {
  auto found = ownedMutexes.find(mutex);
  if (--found->second == 0) ownedMutexes.erase(found);
}

}  // namespace win32

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  return win32::CreateObjectHandle<KMUTEX>(win32::MutantObjectType, "CreateMutex", lpName, [&](PKMUTEX mutex) {
    KeInitializeMutex(mutex, 0);
    if (bInitialOwner) {
      // The mutex was initialized free just above, so the wait takes it at once. Without the note
      // after it, ReleaseMutex would refuse the creating thread.
      KeWaitForSingleObject(mutex, Executive, UserMode, FALSE, nullptr);
      win32::NoteMutexAcquired(mutex);
    }
  });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName) {
  // A null name is passed on as null and not as an empty string, so an unnamed mutex stays
  // unnamed.
  const std::u16string name = lpName != nullptr ? win32::WideFromAnsi(lpName) : std::u16string();
  return CreateMutexW(lpMutexAttributes, bInitialOwner, lpName != nullptr ? name.c_str() : nullptr);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto* mutex = static_cast<PKMUTEX>(win32::ReferenceHandle(hMutex, win32::MutantObjectType));
  if (mutex == nullptr) return FALSE;
  BOOL released = FALSE;
  // Ownership is settled before the kernel call, because KeReleaseMutex treats a release by
  // another thread as an error of its caller. Here it becomes an ordinary failure with
  // ERROR_NOT_OWNER.
  if (win32::OwnsMutex(mutex)) {
    KeReleaseMutex(mutex, FALSE);
    win32::NoteMutexReleased(mutex);
    released = TRUE;
  } else {
    SetLastError(ERROR_NOT_OWNER);
  }
  ObDereferenceObject(mutex);
  return released;
}

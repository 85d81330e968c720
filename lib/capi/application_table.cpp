// The application table, its lock and the library's entry.
#include <cstdio>
#include <cstdlib>

#include "capi2032.h"
#include "capi_application.h"

// The entry's reasons, as the platform numbers them; the loader's header
// may have defined them already.
#ifndef DLL_PROCESS_DETACH
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#endif

namespace capi2032 {
namespace {

CRITICAL_SECTION libraryLock;
ApplicationRecord* applications[kMaxApplications];

}  // namespace

LibraryLock::LibraryLock() { EnterCriticalSection(&libraryLock); }
LibraryLock::~LibraryLock() { LeaveCriticalSection(&libraryLock); }

ApplicationRecord* FindApplication(DWORD applId) {
  if (applId == 0 || applId > kMaxApplications) return nullptr;
  return applications[applId - 1];
}

std::size_t FreeApplicationSlot() {
  std::size_t slot = 0;
  while (slot < kMaxApplications && applications[slot] != nullptr) ++slot;
  return slot;
}

void SetApplicationSlot(std::size_t slot, ApplicationRecord* record) { applications[slot] = record; }

// From the process heap: the record holds the OVERLAPPED records of reads
// that the I/O manager completes into it.
ApplicationRecord* NewApplicationRecord() {
  return static_cast<ApplicationRecord*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ApplicationRecord)));
}

void DeleteApplicationRecord(ApplicationRecord* record) { HeapFree(GetProcessHeap(), 0, record); }

DWORD LowAddress(const void* p) {
  const auto address = reinterpret_cast<ULONG_PTR>(p);
  if (address > 0xFFFFFFFFu) {
    std::fprintf(stderr, "capi2032: address %p does not fit a 32-bit Data field\n", p);
    std::abort();
  }
  return static_cast<DWORD>(address);
}

// Applications that were not released stay registered at the devices until
// the process closes its handles.
BOOL DllMain(HANDLE, DWORD ul_reason_for_call, LPVOID) {
  if (ul_reason_for_call == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&libraryLock);
    for (ApplicationRecord*& slot : applications) slot = nullptr;
  } else if (ul_reason_for_call == DLL_PROCESS_DETACH) {
    DeleteCriticalSection(&libraryLock);
  }
  return TRUE;
}

}  // namespace capi2032

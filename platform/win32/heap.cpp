// The process heap and the Global/Local allocators, all from the process's
// user arena below 4 GiB.
#include <cstring>

#include "nt/ps.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "windows.h"

namespace {

// The label the arena keeps with each heap block, "W32H".
constexpr std::uint64_t kHeapLabel = 0x48323357;

ntctl::Arena& ProcessArena(const char* caller) {
  PEPROCESS process = PsGetCurrentProcess();
  NT_ASSERT_MSG(process->UserArena != nullptr, "%s outside a program (in %s, which has no user heap)", caller,
                process->ImageFileName);
  return *process->UserArena;
}

void CheckHeap(HANDLE heap, const char* caller) {
  NT_ASSERT_MSG(heap == GetProcessHeap(), "%s on heap %p: only the process heap is provided", caller, heap);
}

LPVOID Allocate(SIZE_T bytes, bool zero, const char* caller) {
  LPVOID block = ProcessArena(caller).Allocate(bytes, kHeapLabel);
  if (zero) std::memset(block, 0, bytes);
  return block;
}

// The fixed blocks of GlobalAlloc and LocalAlloc are heap blocks.
HANDLE AllocateFixed(UINT flags, SIZE_T bytes, const char* caller) {
  NT_ASSERT_MSG((flags & GMEM_MOVEABLE) == 0, "%s of a moveable block, which the stand-in does not provide", caller);
  return Allocate(bytes, (flags & GMEM_ZEROINIT) != 0, caller);
}

HANDLE FreeFixed(HANDLE block, const char* caller) {
  if (block != nullptr) ProcessArena(caller).Free(block, caller);
  return nullptr;
}

}  // namespace

// The heap handle is the process's arena.
HANDLE GetProcessHeap() { return &ProcessArena("GetProcessHeap"); }

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  CheckHeap(hHeap, "HeapAlloc");
  return Allocate(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0, "HeapAlloc");
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  CheckHeap(hHeap, "HeapFree");
  FreeFixed(lpMem, "HeapFree");
  return TRUE;
}

SIZE_T HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  CheckHeap(hHeap, "HeapSize");
  return ProcessArena("HeapSize").BlockAt(lpMem, "HeapSize").size;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return AllocateFixed(uFlags, dwBytes, "GlobalAlloc"); }

HGLOBAL GlobalFree(HGLOBAL hMem) { return FreeFixed(hMem, "GlobalFree"); }

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return AllocateFixed(uFlags, uBytes, "LocalAlloc"); }

HLOCAL LocalFree(HLOCAL hMem) { return FreeFixed(hMem, "LocalFree"); }

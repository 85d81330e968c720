// MmMapIoSpace's window: reserved, inaccessible pages just above the low
// arenas and below 4 GiB, so an address can travel in a 32-bit field and a
// direct dereference faults. Each mapping takes whole pages and keeps the
// physical address's offset within its page.
#include "io_space_window.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "nt/hal.h"
#include "nt/irql.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"

namespace {

constexpr std::uintptr_t kWindowBase = ntctl::kLowArenaEnd;
// 16 MiB, or 4096 pages, shared by all live mappings.
constexpr std::size_t kWindowSize = 16u << 20;
constexpr std::uintptr_t kPageSize = 0x1000;

static_assert(kWindowBase + kWindowSize <= 0x7FFF8000, "the window must stay below the sanitizer's shadow");

// physicalPage is the physical address rounded down to its page. The address and length are kept
// exactly as the caller knows them, so that unmapping can demand the same pair.
struct Mapping {
  std::size_t pages;
  ULONGLONG physicalPage;
  std::uintptr_t address;  // as returned
  SIZE_T length;           // as asked for
};

struct Window {
  std::mutex lock;
  // By the first page of each mapping.
  std::map<std::uintptr_t, Mapping> mappings;
};

// The reservation is made once, on first use, and the object is never deleted, so it stays usable
// during static destruction. MAP_FIXED_NOREPLACE refuses to displace an existing mapping; a kernel
// that does not know the flag may treat the address as a hint, which is why the result is compared
// with the base.
Window& TheWindow() {
  static auto* window = [] {
    void* reserved = mmap(reinterpret_cast<void*>(kWindowBase), kWindowSize, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    NT_ASSERT_MSG(reserved == reinterpret_cast<void*>(kWindowBase), "cannot reserve the I/O-space window at 0x%lx: %s",
                  static_cast<unsigned long>(kWindowBase), std::strerror(errno));
    return new Window;
  }();
  return *window;
}

// Subtracting after the lower-bound check keeps the comparison free of overflow.
bool InWindow(std::uintptr_t address) { return address >= kWindowBase && address - kWindowBase < kWindowSize; }

// The first page of a run of `pages` free pages, or none.
std::optional<std::uintptr_t> FindFreePagesLocked(const Window& window, std::size_t pages) {
  // First fit over mappings in address order; candidate is the end of the previous one. With one
  // page taken at page 0 and two at page 3, a request for 2 pages finds no gap at page 0, moves to
  // page 1, and takes the gap of pages 1 and 2.
  std::uintptr_t candidate = kWindowBase;
  for (const auto& [first, mapping] : window.mappings) {
    if (first - candidate >= pages * kPageSize) return candidate;
    candidate = first + mapping.pages * kPageSize;
  }
  if (kWindowBase + kWindowSize - candidate >= pages * kPageSize) return candidate;
  return std::nullopt;
}

}  // namespace

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "MmMapIoSpace");
  if (NumberOfBytes == 0) return nullptr;
  const auto physical = static_cast<ULONGLONG>(PhysicalAddress.QuadPart);
  const std::uintptr_t offset = physical & (kPageSize - 1);
  // Rounds up from the start of the first page, not from the address. Physical 0xD0FF0 with length
  // 0x20 has offset 0xFF0 and touches two pages: (0xFF0 + 0x20 + 0xFFF) / 0x1000 = 2.
  const std::size_t pages = (offset + NumberOfBytes + kPageSize - 1) / kPageSize;
  Window& window = TheWindow();
  // Held from the search to the insertion, so two callers cannot be given the same pages.
  std::lock_guard guard(window.lock);
  const std::optional<std::uintptr_t> first = FindFreePagesLocked(window, pages);
  if (!first) return nullptr;
  window.mappings[*first] = {pages, physical - offset, *first + offset, NumberOfBytes};
  return reinterpret_cast<PVOID>(*first + offset);
}

// Only the bookkeeping changes: the pages stay reserved and inaccessible, and a later mapping may
// reuse them at once. NULL matches no mapping and stops, so a failed or zero-length MmMapIoSpace
// must not be unmapped.
void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes) {
  const auto address = reinterpret_cast<std::uintptr_t>(BaseAddress);
  Window& window = TheWindow();
  std::lock_guard guard(window.lock);
  auto found = window.mappings.find(address & ~(kPageSize - 1));
  NT_ASSERT_MSG(found != window.mappings.end() && found->second.address == address &&
                    found->second.length == NumberOfBytes,
                "MmUnmapIoSpace(%p, %zu): not a mapping that MmMapIoSpace returned", BaseAddress, NumberOfBytes);
  window.mappings.erase(found);
}

namespace hal {

std::optional<ULONGLONG> PhysicalOfRegister(const volatile void* address, std::size_t width, const char* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (!InWindow(at)) return std::nullopt;
  Window& window = TheWindow();
  std::lock_guard guard(window.lock);
  // upper_bound gives the first mapping that starts beyond the address, so the one before it is
  // the only one that can cover it.
  auto after = window.mappings.upper_bound(at);
  NT_ASSERT_MSG(after != window.mappings.begin(), "%s(%p): no I/O space is mapped there", caller,
                const_cast<const void*>(address));
  const auto& [first, mapping] = *std::prev(after);
  // The limit is the end of the mapping's last whole page, not the length asked for.
  NT_ASSERT_MSG(at + width <= first + mapping.pages * kPageSize, "%s(%p): no I/O space is mapped there", caller,
                const_cast<const void*>(address));
  // For physical 0xD0FF0 mapped over two pages, a register at first + 0x1004 is physical 0xD0000 +
  // 0x1004 = 0xD1004.
  return mapping.physicalPage + (at - first);
}

std::size_t LiveIoSpaceMappings() {
  Window& window = TheWindow();
  std::lock_guard guard(window.lock);
  return window.mappings.size();
}

}  // namespace hal

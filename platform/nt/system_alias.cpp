// The system mapping window: second mappings of arena pages, as the memory
// manager makes when it maps a locked user buffer into system space.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "range_allocator.h"
#include "sanitizer_poison.h"

namespace ntctl {

namespace {

// The whole pages that hold [address, address + len); a buffer of no bytes
// still has a page.
struct PageSpan {
  std::uintptr_t first;
  std::size_t length;
};

PageSpan PagesOf(std::uintptr_t address, std::size_t len) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = address & ~(page - 1);
  return {first, (address + (len == 0 ? 1 : len) - first + page - 1) & ~(page - 1)};
}

void* AsPointer(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

// Unmapped parts of the window stay reserved and inaccessible, so nothing
// else lands there and a stale system address faults.
void Reserve(std::uintptr_t at, std::size_t length, int fixed) {
  void* done = mmap(AsPointer(at), length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
  NT_ASSERT_MSG(done == AsPointer(at), "system mapping window: cannot reserve [%p, +%zu): %s", AsPointer(at), length,
                done == MAP_FAILED ? std::strerror(errno) : "mapped elsewhere");
}

struct Window {
  Window() : free(kSystemAliasSize) { Reserve(kSystemAliasBase, kSystemAliasSize, MAP_FIXED_NOREPLACE); }

  std::mutex mutex;
  RangeAllocator free;
  std::map<std::uintptr_t, std::size_t> mapped;  // page-aligned start -> length
};

// Created on first use and never destroyed, like the kernel arena.
Window& TheWindow() {
  static auto* window = new Window;
  return *window;
}

}  // namespace

void* MapSystemAlias(const void* addr, std::size_t len) {
  const Arena* arena = ArenaOf(addr);
  NT_ASSERT_MSG(arena != nullptr && arena->Contains(addr, len), "MapSystemAlias(%p, %zu): not inside one arena",
                addr, len);
  const auto address = reinterpret_cast<std::uintptr_t>(addr);
  const PageSpan span = PagesOf(address, len);

  Window& window = TheWindow();
  std::lock_guard lock(window.mutex);
  auto offset = window.free.Take(span.length);
  if (!offset) {
    Fatal("MapSystemAlias(%p, %zu): system mapping window exhausted (largest free range %zu bytes)", addr, len,
          window.free.LargestFree());
  }
  const std::uintptr_t at = kSystemAliasBase + *offset;
  void* done = mmap(AsPointer(at), span.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, arena->MemoryFd(),
                    static_cast<off_t>(span.first - arena->Base()));
  NT_ASSERT_MSG(done == AsPointer(at), "MapSystemAlias(%p, %zu): mmap failed: %s", addr, len, std::strerror(errno));
  window.mapped.emplace(at, span.length);
  // Only the buffer itself is addressable through the alias; the rest of
  // its pages is somebody else's memory.
  const std::uintptr_t alias = at + (address - span.first);
  PoisonBytes(AsPointer(at), span.length);
  UnpoisonBytes(AsPointer(alias), len);
  return AsPointer(alias);
}

void UnmapSystemAlias(void* alias, std::size_t len) {
  const auto address = reinterpret_cast<std::uintptr_t>(alias);
  const PageSpan span = PagesOf(address, len);

  Window& window = TheWindow();
  std::lock_guard lock(window.mutex);
  auto it = window.mapped.find(span.first);
  NT_ASSERT_MSG(it != window.mapped.end(), "UnmapSystemAlias(%p, %zu): no system mapping there", alias, len);
  NT_ASSERT_MSG(it->second == span.length, "UnmapSystemAlias(%p, %zu): the mapping there spans %zu bytes, not %zu",
                alias, len, it->second, span.length);
  UnpoisonBytes(AsPointer(span.first), span.length);
  Reserve(span.first, span.length, MAP_FIXED);
  window.mapped.erase(it);
  window.free.Give(span.first - kSystemAliasBase, span.length);
}

bool IsSystemAliasMapped(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  if (address < kSystemAliasBase || address >= kSystemAliasBase + kSystemAliasSize) return false;
  Window& window = TheWindow();
  std::lock_guard lock(window.mutex);
  auto it = window.mapped.upper_bound(address);
  if (it == window.mapped.begin()) return false;
  --it;
  return address < it->first + it->second;
}

}  // namespace ntctl

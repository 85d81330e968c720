// System views: each arena's pages mapped a second time at a fixed
// distance, as the memory manager maps a locked user buffer into system
// space. A view is mapped once; a system mapping of a buffer is a record in
// its view, so mapping and unmapping make no system call.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "sanitizer_poison.h"

namespace ntctl {

namespace {

void* AsPointer(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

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

// A system mapping as given out: the buffer's system address and length.
struct Mapping {
  std::uintptr_t alias;
  std::size_t len;

  PageSpan Pages() const { return PagesOf(alias, len); }
  bool Overlaps(const Mapping& other) const { return alias < other.alias + other.len && other.alias < alias + len; }
};

// Parts of the views that show no arena stay reserved and inaccessible, so
// nothing else lands there.
void Reserve(std::uintptr_t at, std::size_t length, int fixed) {
  void* done = mmap(AsPointer(at), length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
  NT_ASSERT_MSG(done == AsPointer(at), "system views: cannot reserve [%p, +%zu): %s", AsPointer(at), length,
                done == MAP_FAILED ? std::strerror(errno) : "mapped elsewhere");
}

struct View {
  std::uintptr_t base = 0;
  std::size_t size = 0;
  // The arena shown, or NULL while the view is free or its arena has ended
  // with mappings still live.
  const Arena* arena = nullptr;
  bool shown = false;
  std::vector<Mapping> mappings;

  bool Contains(std::uintptr_t address) const { return address >= base && address - base < size; }

  void Show(const Arena& shownArena) {
    void* done = mmap(AsPointer(base), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_NORESERVE,
                      shownArena.MemoryFd(), 0);
    NT_ASSERT_MSG(done == AsPointer(base), "system view of the %s: mmap failed: %s", shownArena.Name(),
                  std::strerror(errno));
    // Only live mappings are addressable through a view.
    PoisonBytes(AsPointer(base), size);
    arena = &shownArena;
    shown = true;
  }

  void Hide() {
    UnpoisonBytes(AsPointer(base), size);
    Reserve(base, size, MAP_FIXED);
    arena = nullptr;
    shown = false;
  }

  // The live mappings keep their bytes addressable when one over the same
  // bytes goes.
  void Forget(std::vector<Mapping>::iterator mapping) {
    const Mapping gone = *mapping;
    mappings.erase(mapping);
    PoisonBytes(AsPointer(gone.alias), gone.len);
    for (const Mapping& live : mappings) {
      if (live.Overlaps(gone)) UnpoisonBytes(AsPointer(live.alias), live.len);
    }
    if (arena == nullptr && mappings.empty()) Hide();
  }
};

struct Views {
  Views() {
    Reserve(kSystemAliasBase, kSystemAliasSize, MAP_FIXED_NOREPLACE);
    kernel.base = kSystemAliasBase;
    kernel.size = kKernelArenaSize;
    for (unsigned i = 0; i < kUserViewSlots; ++i) {
      user[i].base = kSystemAliasBase + kKernelArenaSize + i * kUserArenaSize;
      user[i].size = kUserArenaSize;
    }
  }

  // The view showing `arena`, mapped now when it has none.
  View& Of(const Arena& arena, const void* addr, std::size_t len) {
    if (&arena == &KernelArena()) {
      if (!kernel.shown) kernel.Show(arena);
      return kernel;
    }
    for (View& view : user) {
      if (view.arena == &arena) return view;
    }
    for (View& view : user) {
      if (view.shown) continue;
      view.Show(arena);
      return view;
    }
    Fatal("MapSystemAlias(%p, %zu): all %u system views of user arenas are in use", addr, len, kUserViewSlots);
  }

  View* Holding(std::uintptr_t address) {
    if (kernel.Contains(address)) return &kernel;
    for (View& view : user) {
      if (view.Contains(address)) return &view;
    }
    return nullptr;
  }

  std::mutex mutex;
  View kernel;
  std::array<View, kUserViewSlots> user;
};

// Created on first use and never destroyed, like the kernel arena.
Views& TheViews() {
  static auto* views = new Views;
  return *views;
}

}  // namespace

void* MapSystemAlias(const void* addr, std::size_t len) {
  const Arena* arena = ArenaOf(addr);
  NT_ASSERT_MSG(arena != nullptr && arena->Contains(addr, len), "MapSystemAlias(%p, %zu): not inside one arena",
                addr, len);
  Views& views = TheViews();
  std::lock_guard lock(views.mutex);
  View& view = views.Of(*arena, addr, len);
  const Mapping mapping{view.base + (reinterpret_cast<std::uintptr_t>(addr) - arena->Base()), len};
  view.mappings.push_back(mapping);
  UnpoisonBytes(AsPointer(mapping.alias), mapping.len);
  return AsPointer(mapping.alias);
}

void UnmapSystemAlias(void* alias, std::size_t len) {
  const Mapping asked{reinterpret_cast<std::uintptr_t>(alias), len};
  Views& views = TheViews();
  std::lock_guard lock(views.mutex);
  View* view = views.Holding(asked.alias);
  if (view != nullptr) {
    auto exact = std::find_if(view->mappings.begin(), view->mappings.end(),
                              [&](const Mapping& m) { return m.alias == asked.alias && m.len == asked.len; });
    if (exact != view->mappings.end()) {
      view->Forget(exact);
      return;
    }
    auto samePage = std::find_if(view->mappings.begin(), view->mappings.end(),
                                 [&](const Mapping& m) { return m.Pages().first == asked.Pages().first; });
    NT_ASSERT_MSG(samePage == view->mappings.end(),
                  "UnmapSystemAlias(%p, %zu): the mapping there spans %zu bytes, not %zu", alias, len,
                  samePage->Pages().length, asked.Pages().length);
  }
  Fatal("UnmapSystemAlias(%p, %zu): no system mapping there", alias, len);
}

bool IsSystemAliasMapped(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  if (address < kSystemAliasBase || address - kSystemAliasBase >= kSystemAliasSize) return false;
  Views& views = TheViews();
  std::lock_guard lock(views.mutex);
  const View* view = views.Holding(address);
  return view != nullptr && std::any_of(view->mappings.begin(), view->mappings.end(), [address](const Mapping& m) {
           const PageSpan pages = m.Pages();
           return address >= pages.first && address - pages.first < pages.length;
         });
}

void ReleaseSystemView(const Arena& arena) {
  Views& views = TheViews();
  std::lock_guard lock(views.mutex);
  for (View& view : views.user) {
    if (view.arena != &arena) continue;
    // A driver may still hold a mapping of an ended program's buffer; the
    // view stays until that mapping goes.
    view.arena = nullptr;
    if (view.mappings.empty()) view.Hide();
  }
}

}  // namespace ntctl

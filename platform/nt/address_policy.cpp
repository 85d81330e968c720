// Whether an address may be touched, as far as the stand-in can tell on a
// machine without page tables of its own. The arenas and their system views
// answer from their own records; only memory outside them (stacks, the C++
// heap) is asked of the kernel.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "nt/mm.h"
#include "ntctl/address_policy.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"

namespace {

constexpr std::uintptr_t kLowestValidAddress = 0x10000;

struct Mark {
  std::uintptr_t begin;
  std::size_t len;
};

struct Marks {
  std::mutex mutex;
  std::vector<Mark> ranges;
};

Marks& InvalidRanges() {
  static auto* marks = new Marks;
  return *marks;
}

bool IsMarkedInvalid(std::uintptr_t address) {
  Marks& marks = InvalidRanges();
  std::lock_guard lock(marks.mutex);
  return std::any_of(marks.ranges.begin(), marks.ranges.end(),
                     [address](const Mark& m) { return address >= m.begin && address - m.begin < m.len; });
}

bool IsMapped(std::uintptr_t address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident;
  return mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &resident) == 0;
}

bool InSystemViews(std::uintptr_t address) {
  return address >= ntctl::kSystemAliasBase && address - ntctl::kSystemAliasBase < ntctl::kSystemAliasSize;
}

bool InArenas(std::uintptr_t address) {
  return address >= ntctl::kKernelArenaBase && address < ntctl::kUserArenaEnd;
}

}  // namespace

BOOLEAN MmIsAddressValid(PVOID VirtualAddress) {
  const auto address = reinterpret_cast<std::uintptr_t>(VirtualAddress);
  if (address < kLowestValidAddress) return FALSE;
  if (IsMarkedInvalid(address)) return FALSE;
  // The views are mapped whole, so only their live mappings count.
  if (InSystemViews(address)) return ntctl::IsSystemAliasMapped(VirtualAddress) ? TRUE : FALSE;
  // An arena is mapped whole while it exists.
  if (InArenas(address)) return ntctl::ArenaOf(VirtualAddress) != nullptr ? TRUE : FALSE;
  return IsMapped(address) ? TRUE : FALSE;
}

namespace ntctl {

void MarkAddressRangeInvalid(const void* p, std::size_t len) {
  NT_ASSERT_MSG(len > 0, "MarkAddressRangeInvalid(%p, 0): an empty range", p);
  Marks& marks = InvalidRanges();
  std::lock_guard lock(marks.mutex);
  marks.ranges.push_back({reinterpret_cast<std::uintptr_t>(p), len});
}

void UnmarkAddressRangeInvalid(const void* p, std::size_t len) {
  Marks& marks = InvalidRanges();
  std::lock_guard lock(marks.mutex);
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  auto it = std::find_if(marks.ranges.begin(), marks.ranges.end(),
                         [&](const Mark& m) { return m.begin == begin && m.len == len; });
  NT_ASSERT_MSG(it != marks.ranges.end(), "UnmarkAddressRangeInvalid(%p, %zu): no such mark", p, len);
  marks.ranges.erase(it);
}

}  // namespace ntctl

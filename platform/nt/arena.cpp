/*
 * Hands out 16-byte aligned blocks from one fixed address range, which is backed by a memory file.
 * Each block lies between two poisoned redzones and is recorded under the address its user gets. A
 * freed block is poisoned again and waits in a first-in, first-out quarantine before its range
 * goes back to the range allocator. Allocating, freeing and looking up a block share that
 * bookkeeping under one mutex, while the bounds check needs only the fixed base and size.
 */
#include "ntctl/arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "ntctl/fatal.h"
#include "range_allocator.h"
#include "sanitizer_poison.h"

namespace ntctl {

namespace {

constexpr std::size_t kAlignment = 16;
constexpr std::size_t kRedzone = 16;

// Multiples stay as they are: with a step of 16, 17 becomes 32, 16 stays 16 and 0 stays 0.
constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

void* AsPointer(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

}  // namespace

struct Arena::State {
  struct Span {
    std::size_t offset;  // of the left redzone
    std::size_t length;  // redzones included
    Block block;
  };

  explicit State(std::size_t size) : free(size), quarantineLimit(size / 64) {}

  // The caller holds the mutex. Only the exact address Allocate returned is found; a freed block
  // is told apart from a foreign pointer only until its quarantine ends.
  const Span& Live(const Arena& arena, const void* p, const char* caller) const {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    auto it = live.find(address);
    if (it != live.end()) return it->second;
    if (quarantined.count(address) != 0) Fatal("%s(%p): block of the %s freed twice", caller, p, arena.Name());
    Fatal("%s(%p): not a block of the %s", caller, p, arena.Name());
  }

  // Freed blocks stay poisoned here for a while, so a late use of one is
  // caught instead of landing in its next owner's data.
  void DrainQuarantine(std::uintptr_t base, std::size_t keep) {
    while (quarantineBytes > keep) {
      const Span& oldest = quarantine.front();
      // The entry is a reference into the deque, so it is popped only after its last use.
      quarantined.erase(base + oldest.offset + kRedzone);
      free.Give(oldest.offset, oldest.length);
      quarantineBytes -= oldest.length;
      quarantine.pop_front();
    }
  }

  std::mutex mutex;
  RangeAllocator free;
  std::unordered_map<std::uintptr_t, Span> live;  // by user address
  std::deque<Span> quarantine;
  std::unordered_set<std::uintptr_t> quarantined;  // user addresses
  std::size_t quarantineBytes = 0;
  const std::size_t quarantineLimit;
};

Arena::Arena(const char* name, std::uintptr_t base, std::size_t size)
    : name_(name), base_(base), size_(size), state_(std::make_unique<State>(size)) {
  NT_ASSERT_MSG(base % kAlignment == 0 && size % static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) == 0,
                "%s: base %#zx or size %zu not page aligned", name, static_cast<std::size_t>(base), size);
  fd_ = memfd_create(name, MFD_CLOEXEC);
  NT_ASSERT_MSG(fd_ >= 0, "%s: memfd_create failed: %s", name, std::strerror(errno));
  NT_ASSERT_MSG(ftruncate(fd_, static_cast<off_t>(size)) == 0, "%s: cannot size its memory file: %s", name,
                std::strerror(errno));
  // A range already in use makes the call fail instead of being replaced. A kernel that doesn't
  // know the flag may map elsewhere, so the address is compared too.
  void* at = mmap(AsPointer(base), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE | MAP_NORESERVE,
                  fd_, 0);
  NT_ASSERT_MSG(at == AsPointer(base), "%s: cannot reserve [%p, %p): %s", name, AsPointer(base),
                AsPointer(base + size), at == MAP_FAILED ? std::strerror(errno) : "mapped elsewhere");
}

Arena::~Arena() {
  ReleaseSystemView(*this);
  // The range may be mapped by someone else later; leave its shadow clean.
  UnpoisonBytes(AsPointer(base_), size_);
  munmap(AsPointer(base_), size_);
  close(fd_);
}

void* Arena::Allocate(std::size_t size, std::uint64_t label) {
  // Refusing oversized requests first also keeps the rounding below from overflowing.
  NT_ASSERT_MSG(size <= size_, "%s exhausted: %zu bytes requested, the arena holds %zu", Name(), size, size_);
  // 100 bytes take 16 + 112 + 16 = 144; a request for 0 bytes still takes 32 and so gets an
  // address of its own.
  const std::size_t length = kRedzone + RoundUp(size, kAlignment) + kRedzone;
  std::lock_guard lock(state_->mutex);
  auto offset = state_->free.Take(length);
  if (!offset) {
    // Before giving up, all waiting blocks are released, at the price of no longer catching late
    // uses of them.
    state_->DrainQuarantine(base_, 0);
    offset = state_->free.Take(length);
  }
  if (!offset) {
    Fatal("%s exhausted: %zu bytes requested, largest free range %zu bytes", Name(), size,
          state_->free.LargestFree());
  }
  const std::uintptr_t user = base_ + *offset + kRedzone;
  state_->live.emplace(user, State::Span{*offset, length, Block{size, label}});
  PoisonBytes(AsPointer(base_ + *offset), length);
  // Only the requested bytes are opened, so for 100 bytes the 12 bytes of padding stay poisoned
  // with the redzone.
  UnpoisonBytes(AsPointer(user), size);
  return AsPointer(user);
}

Arena::Block Arena::Free(void* p, const char* caller) {
  std::lock_guard lock(state_->mutex);
  // A copy, because the erase below destroys the map's entry.
  const State::Span span = state_->Live(*this, p, caller);
  state_->live.erase(reinterpret_cast<std::uintptr_t>(p));
  PoisonBytes(AsPointer(base_ + span.offset), span.length);
  state_->quarantine.push_back(span);
  state_->quarantined.insert(reinterpret_cast<std::uintptr_t>(p));
  state_->quarantineBytes += span.length;
  state_->DrainQuarantine(base_, state_->quarantineLimit);
  return span.block;
}

Arena::Block Arena::BlockAt(const void* p, const char* caller) const {
  std::lock_guard lock(state_->mutex);
  return state_->Live(*this, p, caller).block;
}

bool Arena::Contains(const void* p, std::size_t len) const {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  // The length is checked first so that the subtraction cannot wrap, and no end address is
  // computed that could overflow. An empty range right at the arena's end counts as inside.
  return address >= base_ && len <= size_ && address - base_ <= size_ - len;
}

}  // namespace ntctl

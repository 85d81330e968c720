// Where the arenas lie: one kernel arena and a row of user arena slots.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "ntctl/arena.h"
#include "ntctl/fatal.h"

namespace ntctl {

namespace {

// Null until KernelArena first runs, so ArenaOf can look without creating the arena.
std::atomic<Arena*> kernelArena{nullptr};

struct UserSlots {
  std::mutex mutex;
  std::array<std::unique_ptr<Arena>, kUserArenaSlots> arenas;
};

// Never destroyed: threads that outlive main may still free into an arena.
UserSlots& Slots() {
  static auto* slots = new UserSlots;
  return *slots;
}

}  // namespace

// The static's initialisation runs once even if threads race here. The release store pairs with
// the acquire load in ArenaOf, so a thread that sees the pointer also sees the finished arena.
Arena& KernelArena() {
  static Arena* arena = [] {
    auto* created = new Arena("kernel arena", kKernelArenaBase, kKernelArenaSize);
    kernelArena.store(created, std::memory_order_release);
    return created;
  }();
  return *arena;
}

Arena* CreateUserArena() {
  UserSlots& slots = Slots();
  std::lock_guard lock(slots.mutex);
  // The lowest empty slot wins, and a slot's number fixes its base, so a destroyed arena's
  // addresses are the next to be reused if no lower slot is empty.
  for (unsigned i = 0; i < kUserArenaSlots; ++i) {
    if (slots.arenas[i]) continue;
    const std::string name = "user arena " + std::to_string(i);
    slots.arenas[i] = std::make_unique<Arena>(name.c_str(), kUserArenaBase + i * kUserArenaSize, kUserArenaSize);
    return slots.arenas[i].get();
  }
  Fatal("CreateUserArena: all %u user arenas are in use", kUserArenaSlots);
}

void DestroyUserArena(Arena* arena) {
  UserSlots& slots = Slots();
  std::lock_guard lock(slots.mutex);
  for (auto& slot : slots.arenas) {
    if (slot.get() == arena) {
      // The arena is unmapped with the lock held, so no new arena can be placed on its range
      // before it is gone.
      slot.reset();
      return;
    }
  }
  Fatal("DestroyUserArena(%p): not a user arena", static_cast<void*>(arena));
}

Arena* ArenaOf(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  if (address >= kKernelArenaBase && address < kKernelArenaBase + kKernelArenaSize) {
    return kernelArena.load(std::memory_order_acquire);
  }
  if (address >= kUserArenaBase && address < kUserArenaEnd) {
    UserSlots& slots = Slots();
    std::lock_guard lock(slots.mutex);
    // The distance from the base divided by the slot size is the slot number; an empty slot gives
    // null.
    return slots.arenas[(address - kUserArenaBase) / kUserArenaSize].get();
  }
  return nullptr;
}

}  // namespace ntctl

// The low arenas: memory below 4 GiB for everything whose address travels
// in a 32-bit field. All of them lie below 0x7FFF8000, where the address
// sanitizer's shadow begins.
//
//   0x02000000  kernel arena (pool)                     256 MiB
//   0x12000000  user arenas, 16 slots of                 64 MiB
//   0x52000000  system views: the kernel arena's        256 MiB
//   0x62000000                and 7 slots for user arenas of 64 MiB
//   0x7E000000  end
//
// An arena is backed by a memory file so that its pages can be mapped a
// second time, as its system view (MapSystemAlias). Blocks are 16-aligned
// with a redzone on each side; in the sanitizer build the redzones and
// freed blocks are poisoned, so an overrun or a use after free is reported
// like a heap fault. Freed blocks wait in a quarantine before they are
// handed out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ntctl {

inline constexpr std::uintptr_t kKernelArenaBase = 0x02000000;
inline constexpr std::size_t kKernelArenaSize = 256u << 20;
inline constexpr std::uintptr_t kUserArenaBase = kKernelArenaBase + kKernelArenaSize;
inline constexpr std::size_t kUserArenaSize = 64u << 20;
inline constexpr unsigned kUserArenaSlots = 16;
inline constexpr std::uintptr_t kUserArenaEnd = kUserArenaBase + kUserArenaSlots * kUserArenaSize;
// Every arena cannot have a view at once below the shadow; a user arena
// takes a view slot at its first system mapping and gives it back at its end.
inline constexpr unsigned kUserViewSlots = 7;
inline constexpr std::uintptr_t kSystemAliasBase = kUserArenaEnd;
inline constexpr std::size_t kSystemAliasSize = kKernelArenaSize + kUserViewSlots * kUserArenaSize;
inline constexpr std::uintptr_t kLowArenaEnd = kSystemAliasBase + kSystemAliasSize;

static_assert(kLowArenaEnd <= 0x7FFF8000, "the arenas must stay below the sanitizer's shadow");

class Arena {
 public:
  struct Block {
    std::size_t size;     // as requested
    std::uint64_t label;  // the caller's word, given back at free
  };

  // Reserves [base, base + size) or stops when anything is mapped there.
  Arena(const char* name, std::uintptr_t base, std::size_t size);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Never returns NULL: an exhausted arena stops the machine.
  void* Allocate(std::size_t size, std::uint64_t label);
  // Stops, naming `caller`, on a pointer that is not a live block of this
  // arena (never allocated, freed twice, or pointing inside a block).
  Block Free(void* p, const char* caller);
  // The block that starts at p, or stops as Free does.
  Block BlockAt(const void* p, const char* caller) const;

  bool Contains(const void* p, std::size_t len = 1) const;
  std::uintptr_t Base() const { return base_; }
  std::size_t Size() const { return size_; }
  const char* Name() const { return name_.c_str(); }
  // The memory file behind the arena; offset = address - Base().
  int MemoryFd() const { return fd_; }

 private:
  struct State;

  std::string name_;
  std::uintptr_t base_;
  std::size_t size_;
  int fd_;
  std::unique_ptr<State> state_;
};

// The kernel arena behind the pool, created on first use.
Arena& KernelArena();
// One user arena per process; stops when every slot is taken.
Arena* CreateUserArena();
void DestroyUserArena(Arena* arena);
// The arena holding p, or NULL.
Arena* ArenaOf(const void* p);

// The system address of the bytes [addr, addr + len) of an arena: the same
// bytes in the arena's system view, which shows the arena's pages a second
// time at a fixed distance, so writes through either address are seen
// through the other. The view is mapped at the arena's first system
// mapping; after that, mapping and unmapping only keep the view's records
// of its live ranges, which say what is valid there. Only the live ranges
// are addressable for the sanitizer.
void* MapSystemAlias(const void* addr, std::size_t len);
void UnmapSystemAlias(void* alias, std::size_t len);
// Whether p lies in the system views in a page of a live system mapping.
bool IsSystemAliasMapped(const void* p);
// Called by an arena that ends: its view goes once its last mapping has.
void ReleaseSystemView(const Arena& arena);

}  // namespace ntctl

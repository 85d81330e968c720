// The pool: blocks of the kernel arena, counted per tag.
#include <algorithm>
#include <map>
#include <mutex>

#include "nt/ex.h"
#include "nt/irql.h"
#include "ntctl/arena.h"
#include "ntctl/fatal.h"
#include "ntctl/pool.h"

namespace {

constexpr ULONG kUntaggedTag = MakePoolTag("None");

struct Usage {
  std::size_t bytes = 0;
  std::size_t blocks = 0;
};

// A tag has a usage entry only while it has blocks outstanding, and total is the sum of bytes over
// those entries. The mutex guards all three members.
struct PoolBook {
  std::mutex mutex;
  std::map<ULONG, Usage> usage;
  std::map<ULONG, unsigned> faults;  // tag -> allocations left until the failing one
  std::size_t total = 0;
};

// Never destroyed: threads that outlive main may still free pool.
PoolBook& Book() {
  static auto* book = new PoolBook;
  return *book;
}

// Paged pool types are the odd ones.
bool IsPaged(POOL_TYPE type) { return (type & 1) != 0; }

// The arena keeps the tag and the pool type with each block.
std::uint64_t Label(ULONG tag, POOL_TYPE type) { return tag | static_cast<std::uint64_t>(type) << 32; }
// The low half of a label is the tag and the high half the type: 0x0000000144332211 gives tag
// 0x44332211 and type 1, which is paged.
ULONG TagOf(std::uint64_t label) { return static_cast<ULONG>(label); }
POOL_TYPE TypeOf(std::uint64_t label) { return static_cast<POOL_TYPE>(label >> 32); }

// Shared by both free calls. A null expectedTag, as ExFreePool passes, accepts a block of any tag.
void FreeBlock(PVOID p, const char* caller, const ULONG* expectedTag) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, caller);
  NT_ASSERT_MSG(p != nullptr, "%s(NULL)", caller);
  ntctl::Arena& arena = ntctl::KernelArena();
  // Copied before the block is freed, because the label and size are still needed for the accounts
  // afterwards.
  const ntctl::Arena::Block block = arena.BlockAt(p, caller);
  if (expectedTag != nullptr && *expectedTag != TagOf(block.label)) {
    ntctl::Fatal("%s(%p, \"%s\"): the block's tag is \"%s\"", caller, p, ntctl::PoolTagText(*expectedTag).c_str(),
                 ntctl::PoolTagText(TagOf(block.label)).c_str());
  }
  // The stricter limit for paged pool depends on the block's type, so it can be checked only after
  // the lookup.
  if (IsPaged(TypeOf(block.label))) KiCheckIrqlAtMost(APC_LEVEL, "freeing paged pool");
  arena.Free(p, caller);

  PoolBook& book = Book();
  std::lock_guard lock(book.mutex);
  // The entry is taken to exist, since ExAllocatePoolWithTag made it when it counted this block.
  auto usage = book.usage.find(TagOf(block.label));
  usage->second.bytes -= block.size;
  usage->second.blocks -= 1;
  // Goes by blocks, not bytes, so a tag that holds only a zero-byte block stays listed.
  if (usage->second.blocks == 0) book.usage.erase(usage);
  book.total -= block.size;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "ExAllocatePoolWithTag");
  if (IsPaged(PoolType)) KiCheckIrqlAtMost(APC_LEVEL, "ExAllocatePoolWithTag of paged pool");
  PoolBook& book = Book();
  {
    std::lock_guard lock(book.mutex);
    auto fault = book.faults.find(Tag);
    // Counts down on each allocation of the tag: armed with 3, it goes to 2, then 1, and the third
    // call returns null. Erasing the entry makes the fault fire once, and the failed call is not
    // counted as usage.
    if (fault != book.faults.end() && --fault->second == 0) {
      book.faults.erase(fault);
      return nullptr;
    }
  }
  // The arena is called without the book's lock, which is taken again just to record the block.
  void* p = ntctl::KernelArena().Allocate(NumberOfBytes, Label(Tag, PoolType));
  std::lock_guard lock(book.mutex);
  Usage& usage = book.usage[Tag];
  usage.bytes += NumberOfBytes;
  usage.blocks += 1;
  book.total += NumberOfBytes;
  return p;
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return ExAllocatePoolWithTag(PoolType, NumberOfBytes, kUntaggedTag);
}

void ExFreePool(PVOID P) { FreeBlock(P, "ExFreePool", nullptr); }

void ExFreePoolWithTag(PVOID P, ULONG Tag) { FreeBlock(P, "ExFreePoolWithTag", &Tag); }

namespace ntctl {

std::size_t PoolBytesOutstanding(ULONG tag) {
  PoolBook& book = Book();
  std::lock_guard lock(book.mutex);
  auto usage = book.usage.find(tag);
  // Zero can also mean that the tag holds only zero-byte blocks; PoolTagsOutstanding tells these
  // apart.
  return usage == book.usage.end() ? 0 : usage->second.bytes;
}

std::size_t PoolTotalOutstanding() {
  PoolBook& book = Book();
  std::lock_guard lock(book.mutex);
  return book.total;
}

std::vector<PoolTagUsage> PoolTagsOutstanding() {
  std::vector<PoolTagUsage> tags;
  {
    PoolBook& book = Book();
    std::lock_guard lock(book.mutex);
    for (const auto& [tag, usage] : book.usage) tags.push_back({tag, usage.bytes, usage.blocks});
  }
  // Sorted by text because the first character is the lowest byte: "AAAB" is a larger number than
  // "BAAA" but belongs before it.
  std::sort(tags.begin(), tags.end(),
            [](const PoolTagUsage& a, const PoolTagUsage& b) { return PoolTagText(a.tag) < PoolTagText(b.tag); });
  return tags;
}

std::string PoolTagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // Takes the lowest byte first, so 0x69706143 reads "Capi". A byte outside printable ASCII
    // becomes a dot, whether char is signed or not.
    const auto c = static_cast<char>(tag >> (8 * i));
    text += c >= 0x20 && c < 0x7F ? c : '.';
  }
  return text;
}

void FailPoolAllocation(ULONG tag, unsigned nth) {
  NT_ASSERT_MSG(nth > 0, "FailPoolAllocation(\"%s\", 0): allocations are counted from 1", PoolTagText(tag).c_str());
  PoolBook& book = Book();
  std::lock_guard lock(book.mutex);
  // Arming a tag again replaces the count still running for it.
  book.faults[tag] = nth;
}

void ClearPoolFaults() {
  PoolBook& book = Book();
  std::lock_guard lock(book.mutex);
  book.faults.clear();
}

}  // namespace ntctl

namespace ntctl {

std::map<ULONG, std::size_t> PoolSnapshot() {
  std::map<ULONG, std::size_t> bytes;
  for (const PoolTagUsage& usage : PoolTagsOutstanding()) {
    // Blocks tagged "Thre" are left out, so PoolChangedSince does not report changes in them.
    if (usage.tag != MakePoolTag("Thre")) bytes[usage.tag] = usage.bytes;
  }
  return bytes;
}

std::vector<std::string> PoolChangedSince(const std::map<ULONG, std::size_t>& before) {
  std::vector<std::string> changed;
  for (const auto& [tag, bytes] : PoolSnapshot()) {
    auto found = before.find(tag);
    // A tag absent from the earlier snapshot counts as 0 bytes then.
    const std::size_t was = found == before.end() ? 0 : found->second;
    if (bytes != was) {
      changed.push_back("pool tag \"" + PoolTagText(tag) + "\": " + std::to_string(bytes) + " bytes, " +
                        std::to_string(was) + " before");
    }
  }
  return changed;
}

}  // namespace ntctl

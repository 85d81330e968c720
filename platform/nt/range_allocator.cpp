/*
 * Keeps the free ranges in two indexes, one by offset to find neighbours and one by length to find
 * the best fit. Insert and Erase change both together, so each free range has one entry in each.
 * Take splits a range and Give joins it again, so no two free ranges stay adjacent.
 */
#include "range_allocator.h"

#include "ntctl/fatal.h"

namespace ntctl {

RangeAllocator::RangeAllocator(std::size_t span) { Insert(0, span); }

std::optional<std::size_t> RangeAllocator::Take(std::size_t length) {
  // Offset 0 sorts first among equal lengths, so a tie goes to the lowest offset.
  auto fit = byLength_.lower_bound({length, 0});
  if (fit == byLength_.end()) return std::nullopt;
  // Copied out, since Erase invalidates fit.
  const auto [freeLength, offset] = *fit;
  Erase(byOffset_.find(offset));
  if (freeLength > length) Insert(offset + length, freeLength - length);
  return offset;
}

void RangeAllocator::Give(std::size_t offset, std::size_t length) {
  auto next = byOffset_.lower_bound(offset);
  NT_ASSERT_MSG(next == byOffset_.end() || next->first >= offset + length,
                "range [%zu, +%zu) given back overlaps a free range", offset, length);
  if (next != byOffset_.end() && next->first == offset + length) {
    length += next->second;
    Erase(next);
  }
  // Looked up again because the merge above may have erased the entry that next named.
  auto prev = byOffset_.lower_bound(offset);
  if (prev != byOffset_.begin()) {
    --prev;
    NT_ASSERT_MSG(prev->first + prev->second <= offset, "range [%zu, +%zu) given back overlaps a free range", offset,
                  length);
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      length += prev->second;
      Erase(prev);
    }
  }
  Insert(offset, length);
}

std::size_t RangeAllocator::LargestFree() const { return byLength_.empty() ? 0 : byLength_.rbegin()->first; }

void RangeAllocator::Insert(std::size_t offset, std::size_t length) {
  byOffset_.emplace(offset, length);
  byLength_.emplace(length, offset);
}

void RangeAllocator::Erase(std::map<std::size_t, std::size_t>::iterator range) {
  // The length entry goes first, while range can still be read.
  byLength_.erase({range->second, range->first});
  byOffset_.erase(range);
}

}  // namespace ntctl

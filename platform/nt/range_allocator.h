// Hands out ranges of a fixed span by offset, best fit, and merges ranges
// given back with their free neighbours. Not locked: its owner locks.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace ntctl {

class RangeAllocator {
 public:
  explicit RangeAllocator(std::size_t span);

  // The offset of a free range of exactly `length`, or nothing.
  std::optional<std::size_t> Take(std::size_t length);
  void Give(std::size_t offset, std::size_t length);
  std::size_t LargestFree() const;

 private:
  void Insert(std::size_t offset, std::size_t length);
  void Erase(std::map<std::size_t, std::size_t>::iterator range);

  std::map<std::size_t, std::size_t> byOffset_;              // offset -> length
  std::set<std::pair<std::size_t, std::size_t>> byLength_;  // (length, offset)
};

}  // namespace ntctl

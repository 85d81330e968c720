/*
 * Queues octets in a deque: Put appends at the back and trims the front, Take removes from the
 * front, and playing_ carries the start decision from one Take to the next.
 */
#include "playout_buffer.h"

#include <algorithm>

namespace sim::network {

void PlayoutBuffer::Put(std::span<const std::uint8_t> octets) {
  octets_.insert(octets_.end(), octets.begin(), octets.end());
  if (octets_.size() > limit_) octets_.erase(octets_.begin(), octets_.end() - static_cast<std::ptrdiff_t>(limit_));
}

std::size_t PlayoutBuffer::Take(std::span<std::uint8_t> out) {
  // The threshold holds only until playing begins; start_ must not exceed limit_, or it is never
  // reached.
  if (!playing_ && octets_.size() < start_) return 0;
  playing_ = true;
  const std::size_t taken = std::min(out.size(), octets_.size());
  std::copy_n(octets_.begin(), taken, out.begin());
  octets_.erase(octets_.begin(), octets_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (octets_.empty()) playing_ = false;
  return taken;
}

}  // namespace sim::network

#include "b_channel_port.h"

#include <algorithm>

namespace sim::network {

std::size_t BChannelPort::ToTerminal(std::span<std::uint8_t> out) {
  std::size_t count = std::min(out.size(), toTerminal_.size());
  std::copy_n(toTerminal_.begin(), count, out.begin());
  toTerminal_.erase(toTerminal_.begin(), toTerminal_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

void BChannelPort::Release() {
  Unjoin();
  toTerminal_.clear();
}

void BChannelPort::Deliver(std::span<const std::uint8_t> octets) {
  toTerminal_.insert(toTerminal_.end(), octets.begin(), octets.end());
}

}  // namespace sim::network

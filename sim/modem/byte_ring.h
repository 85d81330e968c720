// A byte queue of fixed capacity that never allocates, so a modem built
// in memory its owner hands out keeps every byte in that memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::modem {

template <std::size_t Capacity>
class ByteRing {
 public:
  std::size_t Size() const { return size_; }
  std::size_t Free() const { return Capacity - size_; }
  bool Empty() const { return size_ == 0; }

  // Takes as much of `bytes` as fits; returns how much.
  std::size_t Put(std::span<const std::uint8_t> bytes) {
    std::size_t n = std::min(bytes.size(), Free());
    for (std::size_t i = 0; i < n; ++i) bytes_[(head_ + size_ + i) % Capacity] = bytes[i];
    size_ += n;
    return n;
  }
  // Fills `out` from the oldest bytes; returns how many it took.
  std::size_t Get(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), size_);
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes_[(head_ + i) % Capacity];
    head_ = (head_ + n) % Capacity;
    size_ -= n;
    return n;
  }
  int Pop() {
    std::uint8_t byte = 0;
    return Get({&byte, 1}) == 1 ? byte : -1;
  }

 private:
  std::array<std::uint8_t, Capacity> bytes_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace sim::modem

// A reader over a received byte string that knows where the string ends.
// Reading past the end yields zeros and marks the reader failed, so a
// truncated or lying frame is noticed instead of read beyond its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::network {

class OctetReader {
 public:
  explicit OctetReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t U8() {
    if (pos_ >= bytes_.size()) {
      failed_ = true;
      return 0;
    }
    return bytes_[pos_++];
  }
  // The next `count` octets, or an empty span (and failure) when fewer are left.
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    if (count > Remaining()) {
      failed_ = true;
      pos_ = bytes_.size();
      return {};
    }
    auto out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  std::span<const std::uint8_t> Rest() { return Bytes(Remaining()); }
  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  bool Failed() const { return failed_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace sim::network

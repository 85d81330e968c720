// A bounded view of traced octets: every read names its offset and gets
// nothing for an octet the view does not hold, so a short or lying frame
// shortens a decode but never makes it read past the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dchmon {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  bool Holds(std::size_t offset, std::size_t count = 1) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  std::optional<std::uint8_t> At(std::size_t offset) const {
    if (!Holds(offset)) return std::nullopt;
    return bytes_[offset];
  }

  // Network order, as PPP, IP and the TEI reference number are sent.
  std::optional<std::uint16_t> U16(std::size_t offset) const {
    if (!Holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((bytes_[offset] << 8) | bytes_[offset + 1]);
  }

  std::optional<std::uint32_t> U32(std::size_t offset) const {
    if (!Holds(offset, 4)) return std::nullopt;
    return (std::uint32_t{bytes_[offset]} << 24) | (std::uint32_t{bytes_[offset + 1]} << 16) |
           (std::uint32_t{bytes_[offset + 2]} << 8) | std::uint32_t{bytes_[offset + 3]};
  }

  // Whatever the view holds of the count octets from offset on.
  ByteView Sub(std::size_t offset, std::size_t count) const {
    if (offset >= bytes_.size()) return ByteView();
    const std::size_t available = bytes_.size() - offset;
    return ByteView(bytes_.subspan(offset, count < available ? count : available));
  }

  ByteView From(std::size_t offset) const { return Sub(offset, bytes_.size()); }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace dchmon

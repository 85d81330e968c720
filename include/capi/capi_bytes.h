// Little-endian fields of CAPI messages, read and written through accessors
// that know the end of their buffer. A read past the end gives 0 and marks
// the reader short; a write past the end writes nothing and marks the
// writer short, so a caller checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class CapiByteReader {
 public:
  explicit CapiByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t Byte(std::size_t offset) {
    if (!Fits(offset, 1)) return 0;
    return bytes_[offset];
  }
  std::uint16_t Word(std::size_t offset) {
    if (!Fits(offset, 2)) return 0;
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  }
  std::uint32_t Dword(std::size_t offset) {
    if (!Fits(offset, 4)) return 0;
    return static_cast<std::uint32_t>(bytes_[offset]) | static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
  }
  bool Short() const { return short_; }
  std::size_t Size() const { return bytes_.size(); }

 private:
  bool Fits(std::size_t offset, std::size_t width) {
    if (offset > bytes_.size() || bytes_.size() - offset < width) {
      short_ = true;
      return false;
    }
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  bool short_ = false;
};

class CapiByteWriter {
 public:
  explicit CapiByteWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  void Byte(std::size_t offset, std::uint8_t value) {
    if (Fits(offset, 1)) bytes_[offset] = value;
  }
  void Word(std::size_t offset, std::uint16_t value) {
    if (!Fits(offset, 2)) return;
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  void Dword(std::size_t offset, std::uint32_t value) {
    if (!Fits(offset, 4)) return;
    for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void Bytes(std::size_t offset, std::span<const std::uint8_t> values) {
    if (!Fits(offset, values.size())) return;
    for (std::size_t i = 0; i < values.size(); ++i) bytes_[offset + i] = values[i];
  }
  bool Short() const { return short_; }

 private:
  bool Fits(std::size_t offset, std::size_t width) {
    if (offset > bytes_.size() || bytes_.size() - offset < width) {
      short_ = true;
      return false;
    }
    return true;
  }
  std::span<std::uint8_t> bytes_;
  bool short_ = false;
};

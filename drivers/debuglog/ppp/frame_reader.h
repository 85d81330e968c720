// A bounded view of a frame's bytes: every read names its offset and answers
// nothing for a byte the view does not hold, so a truncated or lying frame
// can shorten a decode but never make it read past the frame.
#pragma once

#include <optional>
#include <span>

#include "ntdef.h"

class FrameReader {
 public:
  FrameReader() = default;
  FrameReader(const UCHAR* data, ULONG length) : bytes(data, data == nullptr ? 0 : length) {}

  ULONG Size() const { return static_cast<ULONG>(bytes.size()); }

  bool Holds(ULONG offset, ULONG count) const {
    return offset <= bytes.size() && count <= bytes.size() - offset;
  }

  std::optional<UCHAR> U8(ULONG offset) const {
    if (!Holds(offset, 1)) return std::nullopt;
    return bytes[offset];
  }

  // Network byte order, as every PPP and IP field is sent.
  std::optional<USHORT> U16(ULONG offset) const {
    if (!Holds(offset, 2)) return std::nullopt;
    return static_cast<USHORT>((bytes[offset] << 8) | bytes[offset + 1]);
  }

  std::optional<ULONG> U32(ULONG offset) const {
    if (!Holds(offset, 4)) return std::nullopt;
    return (ULONG{bytes[offset]} << 24) | (ULONG{bytes[offset + 1]} << 16) |
           (ULONG{bytes[offset + 2]} << 8) | ULONG{bytes[offset + 3]};
  }

  // The bytes from offset on, at most count of them: whatever of that range
  // the view holds.
  FrameReader Sub(ULONG offset, ULONG count) const {
    if (offset >= bytes.size()) return FrameReader();
    const ULONG available = Size() - offset;
    return FrameReader(bytes.subspan(offset, count < available ? count : available));
  }

  FrameReader From(ULONG offset) const { return Sub(offset, Size()); }

 private:
  explicit FrameReader(std::span<const UCHAR> bytes) : bytes(bytes) {}

  std::span<const UCHAR> bytes;
};

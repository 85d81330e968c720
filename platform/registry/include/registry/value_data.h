// Value data as the platform stores it: bytes, strings as UTF-16LE with
// their terminating NUL, multi-strings as NUL-terminated strings followed by
// an empty one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// The platform's REG_* type numbers. Any other number is kept as stored.
enum ValueType : std::uint32_t {
  TypeNone = 0,
  TypeSz = 1,
  TypeExpandSz = 2,
  TypeBinary = 3,
  TypeDword = 4,
  TypeMultiSz = 7,
};

using Bytes = std::vector<std::uint8_t>;

// UTF-16LE bytes of `text` without adding anything.
Bytes Utf16Bytes(std::u16string_view text);
// The code units of UTF-16LE bytes; nullopt for an odd byte count.
std::optional<std::u16string> Utf16FromBytes(const Bytes& data);

Bytes StringData(std::u16string_view text);
Bytes MultiStringData(const std::vector<std::u16string>& strings);
Bytes DwordData(std::uint32_t value);

}  // namespace registry

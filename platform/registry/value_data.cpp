/*
 * Turns text and numbers into value bytes, low byte first whatever the host's byte order. The
 * string builders share Utf16Bytes and add the terminators; Utf16FromBytes removes none, so a
 * terminator in the data stays in the text.
 */
#include "registry/value_data.h"

namespace registry {

Bytes Utf16Bytes(std::u16string_view text) {
  Bytes data;
  data.reserve(text.size() * 2);
  for (char16_t c : text) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return data;
}

std::optional<std::u16string> Utf16FromBytes(const Bytes& data) {
  // An odd byte would leave half a code unit.
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string text;
  text.reserve(data.size() / 2);
  for (std::size_t i = 0; i < data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return text;
}

Bytes StringData(std::u16string_view text) {
  Bytes data = Utf16Bytes(text);
  data.insert(data.end(), {0, 0});
  return data;
}

Bytes MultiStringData(const std::vector<std::u16string>& strings) {
  Bytes data;
  for (const std::u16string& s : strings) {
    const Bytes one = StringData(s);
    data.insert(data.end(), one.begin(), one.end());
  }
  // The list ends with an empty string: {"a"} gives 61 00 00 00 00 00, an empty list just 00 00.
  data.insert(data.end(), {0, 0});
  return data;
}

Bytes DwordData(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace registry

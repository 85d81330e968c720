/*
 * Turns raw registry values into text, lists, digit strings and numbers. A reader first compares
 * the stored type with the one it wants, then decodes the bytes; whatever does not fit goes to
 * Refuse, which throws, so a caller gets either a usable result or an exception. The text readers
 * share one UTF-16 decoding step, and the only state is the owner's name, which starts each
 * message.
 */
#include "registry_value_reader.h"

#include <algorithm>
#include <optional>

namespace sim::line {
namespace {

// Folds ASCII letters only: u'ä' and u'Ä' stay different names.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

// Gives one '?' for each unit above 0x7F, so a surrogate pair becomes two; the result cannot be
// turned back into the original.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

bool AllDigits(std::u16string_view text) {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

void RegistryValueReader::Refuse(std::u16string_view value, const std::string& why) const {
  throw std::invalid_argument(owner_ + ": " + Narrow(value) + " " + why);
}

void RegistryValueReader::CheckType(const registry::Value& value, std::uint32_t wanted, const char* typeName) const {
  if (value.type != wanted) Refuse(value.name, std::string("is not ") + typeName);
}

std::u16string RegistryValueReader::Units(const registry::Value& value) const {
  std::optional<std::u16string> units = registry::Utf16FromBytes(value.data);
  if (!units) Refuse(value.name, "is not UTF-16 text");
  return *units;
}

std::u16string RegistryValueReader::Text(const registry::Value& value) const {
  CheckType(value, registry::TypeSz, "REG_SZ");
  std::u16string text = Units(value);
  // Removes one NUL at most; text stored without a terminator passes unchanged.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::vector<std::u16string> RegistryValueReader::Entries(const registry::Value& value) const {
  CheckType(value, registry::TypeMultiSz, "REG_MULTI_SZ");
  const std::u16string text = Units(value);
  std::vector<std::u16string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    // find gives npos when the last string lacks its NUL, and min turns that into the end of the
    // text. "12", NUL, "345" yields both entries: end is 2, then 6.
    const std::size_t end = std::min(text.find(u'\0', start), text.size());
    if (end == start) break;
    entries.emplace_back(text.data() + start, end - start);
    start = end + 1;
  }
  return entries;
}

std::vector<std::string> RegistryValueReader::Digits(const registry::Value& value) const {
  std::vector<std::string> digits;
  for (const std::u16string& entry : Entries(value)) {
    if (!AllDigits(entry)) Refuse(value.name, "entry \"" + Narrow(entry) + "\" is not digits only");
    digits.push_back(Narrow(entry));
  }
  return digits;
}

std::uint32_t RegistryValueReader::Dword(const registry::Value& value, std::uint32_t low, std::uint32_t high) const {
  CheckType(value, registry::TypeDword, "REG_DWORD");
  if (value.data.size() != 4) Refuse(value.name, "holds " + std::to_string(value.data.size()) + " bytes, not 4");
  std::uint32_t number = 0;
  // Lowest byte first: 10 27 00 00 gives 0x2710, or 10000.
  for (int i = 0; i < 4; ++i) number |= std::uint32_t{value.data[i]} << (8 * i);
  if (number < low || number > high) {
    Refuse(value.name, "is " + std::to_string(number) +
                           (low + 1 == high ? ", not " + std::to_string(low) + " or " + std::to_string(high)
                                            : ", not from " + std::to_string(low) + " to " + std::to_string(high)));
  }
  return number;
}

}  // namespace sim::line

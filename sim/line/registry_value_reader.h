// Reads the values of one key of the simulation's configuration, refusing
// each faulty one with an exception that names the key and the value, as
// "line 1: T200 is 0, not from 10 to 60000".
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "registry/store.h"

namespace sim::line {

std::string Narrow(std::u16string_view text);
// Value names and words are compared without regard to case.
bool SameName(std::u16string_view a, std::u16string_view b);
bool AllDigits(std::u16string_view text);

class RegistryValueReader {
 public:
  // `owner` names the key in refusals: "line 1", "far end 100".
  explicit RegistryValueReader(std::string owner) : owner_(std::move(owner)) {}

  [[noreturn]] void Refuse(std::u16string_view value, const std::string& why) const;

  // REG_SZ, without its terminating NUL.
  std::u16string Text(const registry::Value& value) const;
  // REG_MULTI_SZ; the list ends at its first empty string, as the platform reads it.
  std::vector<std::u16string> Entries(const registry::Value& value) const;
  // REG_MULTI_SZ of decimal digits.
  std::vector<std::string> Digits(const registry::Value& value) const;
  // REG_DWORD within [low, high].
  std::uint32_t Dword(const registry::Value& value, std::uint32_t low, std::uint32_t high) const;
  // One of `words` (REG_SZ), without regard to case; refused naming `what`.
  template <typename T>
  T Word(const registry::Value& value, std::span<const std::pair<std::u16string_view, T>> words,
         const char* what) const {
    const std::u16string text = Text(value);
    for (const auto& [word, meaning] : words)
      if (SameName(text, word)) return meaning;
    Refuse(value.name, "\"" + Narrow(text) + "\" is no " + what);
  }

 private:
  void CheckType(const registry::Value& value, std::uint32_t wanted, const char* typeName) const;
  std::u16string Units(const registry::Value& value) const;

  std::string owner_;
};

}  // namespace sim::line

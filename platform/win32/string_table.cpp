// LoadString over the string-table blocks of a module.
#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "ansi_text.h"
#include "windows.h"
#include "win32/nls.h"

namespace {

// The text of `id` in the module's block for the user's language; nothing
// when the block is missing or too short to hold the string.
std::optional<std::u16string> FindString(HINSTANCE instance, UINT id) {
  const WORD block = static_cast<WORD>(id / 16 + 1);
  HRSRC found = FindResourceExA(instance, RT_STRING, MAKEINTRESOURCE(block), GetUserDefaultLangID());
  if (found == nullptr) return std::nullopt;
  const std::span<const BYTE> bytes(static_cast<const BYTE*>(LockResource(LoadResource(instance, found))),
                                    SizeofResource(instance, found));
  std::size_t at = 0;
  auto unit = [&](std::size_t offset) {
    return static_cast<char16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  };
  for (UINT slot = 0;; ++slot) {
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::size_t length = unit(at);
    at += 2;
    if (at + 2 * length > bytes.size()) return std::nullopt;
    if (slot == id % 16) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(unit(at + 2 * i));
      return text;
    }
    at += 2 * length;
  }
}

// Copies at most size - 1 characters and a NUL; a missing or empty string
// leaves an empty buffer and gives 0.
template <typename Char, typename Convert>
int LoadInto(HINSTANCE instance, UINT id, Char* buffer, int size, Convert convert) {
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = Char{};
  const std::optional<std::u16string> found = FindString(instance, id);
  if (!found || found->empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const auto text = convert(*found);
  const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(text.begin(), copied, buffer);
  buffer[copied] = Char{};
  return static_cast<int>(copied);
}

}  // namespace

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  return LoadInto(hInstance, uID, lpBuffer, cchBufferMax, [](const std::u16string& text) { return text; });
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  return LoadInto(hInstance, uID, lpBuffer, cchBufferMax,
                  [](const std::u16string& text) { return win32::AnsiFromWide(text); });
}

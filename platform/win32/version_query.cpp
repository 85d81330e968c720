// GetFileVersionInfo and VerQueryValue over a module's version resource.
#include <cstring>
#include <optional>
#include <vector>

#include "ansi_text.h"
#include "windows.h"
#include "win32/version_info.h"

namespace {

// The version resource of the named module: a module the process has
// loaded, or one loaded for the moment.
std::optional<std::vector<BYTE>> VersionResource(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  HMODULE module = GetModuleHandleA(name);
  const bool loadedHere = module == nullptr;
  if (loadedHere) module = LoadLibraryA(name);
  if (module == nullptr) return std::nullopt;
  std::optional<std::vector<BYTE>> bytes;
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCE(1), RT_VERSION); found != nullptr) {
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    bytes.emplace(data, data + SizeofResource(module, found));
  }
  if (loadedHere) FreeLibrary(module);
  return bytes;
}

// The root block's own length: VerQueryValue's bound, and where the ANSI
// texts begin.
std::size_t RootLength(const BYTE* block) { return static_cast<std::size_t>(block[0] | (block[1] << 8)); }

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  const std::optional<std::vector<BYTE>> resource = VersionResource(lptstrFilename);
  if (!resource || resource->size() < 2 || RootLength(resource->data()) > resource->size()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(2 * resource->size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  const std::optional<std::vector<BYTE>> resource = VersionResource(lptstrFilename);
  if (!resource || resource->size() < 2 || RootLength(resource->data()) > resource->size()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (lpData == nullptr || dwLen < 2 * resource->size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, resource->data(), resource->size());
  std::memset(static_cast<BYTE*>(lpData) + resource->size(), 0, dwLen - resource->size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr || puLen == nullptr) return FALSE;
  auto* block = static_cast<BYTE*>(const_cast<void*>(pBlock));
  const std::size_t length = RootLength(block);
  const std::optional<win32::VersionValue> value =
      win32::FindVersionValue(std::span<const BYTE>(block, length), lpSubBlock);
  if (!value) return FALSE;
  if (!value->Text) {
    *lplpBuffer = block + value->Offset;
    *puLen = static_cast<UINT>(value->Length);
    return TRUE;
  }
  // A text of n units at offset o gets the n bytes at length + o / 2 of the
  // buffer's second half, which no other text shares.
  std::u16string wide;
  for (std::size_t i = 0; i < value->Length; ++i) {
    const BYTE* unit = block + value->Offset + 2 * i;
    wide.push_back(static_cast<char16_t>(unit[0] | (unit[1] << 8)));
  }
  const std::string ansi = win32::AnsiFromWide(wide);
  char* target = reinterpret_cast<char*>(block + length + value->Offset / 2);
  std::memcpy(target, ansi.data(), ansi.size());
  if (ansi.empty() || ansi.back() != '\0') target[ansi.size()] = '\0';
  *lplpBuffer = target;
  *puLen = static_cast<UINT>(value->Length);
  return TRUE;
}

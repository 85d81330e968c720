// The registry API's key handles and the work the A and W forms share; the
// forms only convert names and string data.
#pragma once

#include <string>
#include <string_view>

#include "registry/store.h"
#include "windows.h"

namespace win32::reg {

LSTATUS OpenKey(HKEY base, std::u16string_view path, PHKEY result);
LSTATUS CreateKey(HKEY base, std::u16string_view path, std::u16string_view className, PHKEY result,
                  LPDWORD disposition);
LSTATUS CloseKey(HKEY key);
LSTATUS DeleteKey(HKEY base, std::u16string_view path);

LSTATUS QueryValue(HKEY key, std::u16string_view name, registry::Value& value);
LSTATUS SetValue(HKEY key, std::u16string_view name, DWORD type, const registry::Bytes& data);
LSTATUS DeleteValue(HKEY key, std::u16string_view name);

LSTATUS EnumerateKey(HKEY key, DWORD index, std::u16string& name, std::u16string& className);
LSTATUS EnumerateValue(HKEY key, DWORD index, registry::Value& value);
LSTATUS QueryInfo(HKEY key, registry::KeyInfo& info);

bool IsStringType(DWORD type);

// Hands value data to a caller: a NULL buffer asks for the size only; one
// too small gives ERROR_MORE_DATA with the size needed.
LSTATUS CopyData(const registry::Bytes& bytes, LPBYTE data, LPDWORD size);

// Hands a name with its NUL to a buffer of *count characters and sets
// *count to its length; ERROR_MORE_DATA (count unchanged) when it does not
// fit.
template <typename Char>
LSTATUS CopyName(std::basic_string_view<Char> name, Char* buffer, LPDWORD count) {
  if (buffer == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  if (*count <= name.size()) return ERROR_MORE_DATA;
  name.copy(buffer, name.size());
  buffer[name.size()] = Char{};
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The parts of RegQueryInfoKey that are numbers; name lengths are in
// characters without the NUL, the data length in bytes.
void FillInfoCounts(const registry::KeyInfo& info, LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                    LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                    LPDWORD securityDescriptorLength, PFILETIME lastWriteTime);

}  // namespace win32::reg

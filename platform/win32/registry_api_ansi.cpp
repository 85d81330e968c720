// The A forms of the registry API: names, classes and the data of string
// values pass through the ANSI code page, one byte per stored UTF-16 code
// unit, so a string's NULs and length come out as they went in.
#include <string>

#include "ansi_text.h"
#include "registry_keys.h"

namespace {

// A null name becomes the empty string, so a null lpValueName addresses the same value as "" and a
// null lpClass gives an empty class. A caller for which null is an error must test for it before
// coming here, as RegDeleteKeyA does.
std::u16string NameOf(LPCSTR name) { return name != nullptr ? win32::WideFromAnsi(name) : std::u16string(); }

// Stored UTF-16 string data as the A forms see it; an odd last byte, which
// no code unit holds, is dropped.
registry::Bytes AnsiData(const registry::Value& value) {
  // Data of other types leaves unchanged, odd sizes included: three bytes of REG_BINARY stay
  // three.
  if (!win32::reg::IsStringType(value.type)) return value.data;
  std::u16string units(value.data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Low byte first whatever the host's byte order: 0xAC, 0x20 give 0x20AC.
    units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
  }
  const std::string ansi = win32::AnsiFromWide(units);
  return registry::Bytes(ansi.begin(), ansi.end());
}

// The way back from AnsiData: string bytes are widened before they are stored, so the W forms find
// UTF-16 whichever form wrote the value.
registry::Bytes StoredData(DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr) return {};
  if (!win32::reg::IsStringType(type)) return registry::Bytes(data, data + size);
  // The view takes its length from size, because a view made from the pointer alone would end at
  // the first NUL. The five bytes "123", NUL, NUL thus become five code units, ten stored bytes.
  return registry::Utf16Bytes(win32::WideFromAnsi(std::string_view(reinterpret_cast<const char*>(data), size)));
}

LSTATUS CopyAnsiName(const std::u16string& name, LPSTR buffer, LPDWORD count) {
  // Converted before the length test, so that *count is compared with ANSI characters and not with
  // UTF-16 units. CHAR is spelled out below because a std::string does not let the compiler deduce
  // it.
  const std::string ansi = win32::AnsiFromWide(name);
  return win32::reg::CopyName<CHAR>(ansi, buffer, count);
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  return win32::reg::OpenKey(hKey, NameOf(lpSubKey), phkResult);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR lpClass, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
  return win32::reg::CreateKey(hKey, NameOf(lpSubKey), NameOf(lpClass), phkResult, lpdwDisposition);
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  return win32::reg::DeleteKey(hKey, NameOf(lpSubKey));
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  registry::Value value;
  if (LSTATUS error = win32::reg::QueryValue(hKey, NameOf(lpValueName), value); error != ERROR_SUCCESS) return error;
  // Set before CopyData tests the buffer, so a caller who gets ERROR_MORE_DATA still learns the
  // type.
  if (lpType != nullptr) *lpType = value.type;
  return win32::reg::CopyData(AnsiData(value), lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  // Null data with size 0 is accepted and stores an empty value. With another size it must stop
  // here, since StoredData would turn it into an empty value too.
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  return win32::reg::SetValue(hKey, NameOf(lpValueName), dwType, StoredData(dwType, lpData, cbData));
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return win32::reg::DeleteValue(hKey, NameOf(lpValueName)); }

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  std::u16string name;
  std::u16string className;
  if (LSTATUS error = win32::reg::EnumerateKey(hKey, dwIndex, name, className); error != ERROR_SUCCESS) return error;
  // The name is not optional: CopyName refuses a null buffer or count. On success lpcchName holds
  // the name's length, so a caller must set it to the buffer size again before the next call.
  if (LSTATUS error = CopyAnsiName(name, lpName, lpcchName); error != ERROR_SUCCESS) return error;
  if (lpClass != nullptr) {
    if (LSTATUS error = CopyAnsiName(className, lpClass, lpcchClass); error != ERROR_SUCCESS) return error;
  }
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  registry::Value value;
  if (LSTATUS error = win32::reg::EnumerateValue(hKey, dwIndex, value); error != ERROR_SUCCESS) return error;
  // The name goes first; when it does not fit, type, data and lpcbData stay as they were.
  if (LSTATUS error = CopyAnsiName(value.name, lpValueName, lpcchValueName); error != ERROR_SUCCESS) return error;
  if (lpType != nullptr) *lpType = value.type;
  return win32::reg::CopyData(AnsiData(value), lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  registry::KeyInfo info;
  if (LSTATUS error = win32::reg::QueryInfo(hKey, info); error != ERROR_SUCCESS) return error;
  if (lpClass != nullptr) {
    if (LSTATUS error = CopyAnsiName(info.className, lpClass, lpcchClass); error != ERROR_SUCCESS) return error;
  }
  // These numbers describe the stored UTF-16 form. For "Sorvant" with its NUL the longest data is
  // 16 bytes, although RegQueryValueExA hands out 8.
  win32::reg::FillInfoCounts(info, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen,
                             lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

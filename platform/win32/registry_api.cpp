// The W forms of the registry API: names and data as stored.
#include <string_view>

#include "registry_keys.h"

namespace {

// A null name becomes an empty one, which in the registry means the key itself or its unnamed
// value. It also spares the view from being built on a null pointer.
std::u16string_view NameOf(LPCWSTR name) { return name != nullptr ? std::u16string_view(name) : std::u16string_view(); }

}  // namespace

// The options and the access mask are accepted but have no effect on the opened key.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  return win32::reg::OpenKey(hKey, NameOf(lpSubKey), phkResult);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR lpClass, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
  return win32::reg::CreateKey(hKey, NameOf(lpSubKey), NameOf(lpClass), phkResult, lpdwDisposition);
}

LSTATUS RegCloseKey(HKEY hKey) { return win32::reg::CloseKey(hKey); }

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  // Refused here because NameOf's reading of null as an empty name would turn a missing argument
  // into a request about `hKey` itself.
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  return win32::reg::DeleteKey(hKey, lpSubKey);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  registry::Value value;
  if (LSTATUS error = win32::reg::QueryValue(hKey, NameOf(lpValueName), value); error != ERROR_SUCCESS) return error;
  // Stored before the data is copied, so the caller learns the type even if CopyData then reports
  // an error, for instance for a short buffer.
  if (lpType != nullptr) *lpType = value.type;
  return win32::reg::CopyData(value.data, lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  // Null data is fine only with a size of zero, which stores an empty value. The range below is
  // then empty as well, so nothing is read through the null pointer.
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  const registry::Bytes data(lpData, lpData + (lpData != nullptr ? cbData : 0));
  return win32::reg::SetValue(hKey, NameOf(lpValueName), dwType, data);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return win32::reg::DeleteValue(hKey, NameOf(lpValueName));
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  std::u16string name;
  std::u16string className;
  // Name and class are fetched together into strings and copied out one by one. The first copy
  // that fails ends the call, so the class and the time are untouched if the name does not fit.
  if (LSTATUS error = win32::reg::EnumerateKey(hKey, dwIndex, name, className); error != ERROR_SUCCESS) return error;
  if (LSTATUS error = win32::reg::CopyName<WCHAR>(name, lpName, lpcchName); error != ERROR_SUCCESS) return error;
  // The class is optional: without a buffer for it, its length argument is ignored too.
  if (lpClass != nullptr) {
    if (LSTATUS error = win32::reg::CopyName<WCHAR>(className, lpClass, lpcchClass); error != ERROR_SUCCESS) {
      return error;
    }
  }
  // No write time is reported for keys; a caller that asks gets zero instead of an unset
  // structure.
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  registry::Value value;
  // One lookup brings name, type and data, so the three results describe the same value.
  if (LSTATUS error = win32::reg::EnumerateValue(hKey, dwIndex, value); error != ERROR_SUCCESS) return error;
  // The name goes first. If it does not fit, type and data are left as they were, and the caller
  // can repeat the same index with a larger buffer.
  if (LSTATUS error = win32::reg::CopyName<WCHAR>(value.name, lpValueName, lpcchValueName); error != ERROR_SUCCESS) {
    return error;
  }
  if (lpType != nullptr) *lpType = value.type;
  return win32::reg::CopyData(value.data, lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  registry::KeyInfo info;
  // All figures come from a single query into `info`, so they belong to one state of the key.
  if (LSTATUS error = win32::reg::QueryInfo(hKey, info); error != ERROR_SUCCESS) return error;
  if (lpClass != nullptr) {
    // A class buffer that is too small ends the call before the counts are filled in, so on this
    // error the caller must not read them.
    if (LSTATUS error = win32::reg::CopyName<WCHAR>(info.className, lpClass, lpcchClass); error != ERROR_SUCCESS) {
      return error;
    }
  }
  win32::reg::FillInfoCounts(info, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen,
                             lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

// Version information: the RT_VERSION resource (id 1) and the calls that read
// it. Its bytes have the platform's layout: nested blocks of a length, a
// value length, a type (0 binary, 1 text), a NUL-ended UTF-16 key, the value
// and the children, each part starting on four bytes. The root
// "VS_VERSION_INFO" holds the fixed record, "StringFileInfo" with one table
// per language and code page ("040904b0") of texts, and "VarFileInfo" with
// "Translation" (pairs of language and code page).
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32/base_types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L

// The size of the buffer GetFileVersionInfo needs for the module named
// `lptstrFilename` (a loadable module's name or path), 0 when it has no
// version information. The buffer holds the resource and room for the ANSI
// texts VerQueryValueA hands out.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// ERROR_INSUFFICIENT_BUFFER when dwLen is less than the size above.
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the fixed record, "\VarFileInfo\Translation" the translations,
// "\StringFileInfo\040904b0\LegalCopyright" a text in the ANSI code page
// (puLen its characters with the NUL). Keys match without regard to case.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);
inline DWORD GetFileVersionInfoSize(LPCSTR name, LPDWORD handle) { return GetFileVersionInfoSizeA(name, handle); }
inline BOOL GetFileVersionInfo(LPCSTR name, DWORD handle, DWORD size, LPVOID data) {
  return GetFileVersionInfoA(name, handle, size, data);
}
inline BOOL VerQueryValue(LPCVOID block, LPCSTR path, LPVOID* value, UINT* length) {
  return VerQueryValueA(block, path, value, length);
}

namespace win32 {

struct VersionString {
  const char* Key;
  const char* Value;  // ANSI code page
};

struct VersionTranslation {
  WORD Language;
  WORD CodePage;
  std::initializer_list<VersionString> Strings;
};

// The resource bytes of a module's version information.
std::vector<BYTE> BuildVersionInfo(const VS_FIXEDFILEINFO& fixed, std::initializer_list<VersionTranslation> tables);

// Where a value lies in the resource bytes, by its path of keys.
struct VersionValue {
  std::size_t Offset;
  std::size_t Length;  // text: UTF-16 units with the NUL; binary: bytes
  bool Text;
};
// Nothing for a path that is not there or bytes that break the layout (a
// block longer than its parent, a key without its NUL).
std::optional<VersionValue> FindVersionValue(std::span<const BYTE> resource, std::string_view path);

}  // namespace win32

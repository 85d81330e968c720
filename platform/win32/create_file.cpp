// CreateFile: "\\.\NAME" and the DOS device names reach \DosDevices\NAME
// and send the device its CREATE in user mode; every other name is a file
// of the machine's file system.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ansi_text.h"
#include "disk_files.h"
#include "last_error.h"
#include "nt/ntfile.h"
#include "ntctl/fatal.h"

namespace {

constexpr ULONG kFileOverwrite = 0x00000004;
constexpr ULONG kFileOverwriteIf = 0x00000005;
constexpr ACCESS_MASK kFileReadAttributes = 0x0080;

// Folds only a to z; any other character must match exactly.
bool IsAsciiAlphaEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// COM1..COM9 and LPT1..LPT9 are DOS devices; COM10 and above are not, so
// they would name ordinary files.
bool IsDosDeviceName(std::u16string_view name) {
  constexpr std::array<std::u16string_view, 4> kFixed{u"NUL", u"CON", u"AUX", u"PRN"};
  for (std::u16string_view fixed : kFixed) {
    if (IsAsciiAlphaEqual(name, fixed)) return true;
  }
  // The length test comes first because name[3] is read last. "com1" matches, while "COM0" and
  // "COM10" do not.
  return name.size() == 4 && (IsAsciiAlphaEqual(name.substr(0, 3), u"COM") ||
                              IsAsciiAlphaEqual(name.substr(0, 3), u"LPT")) &&
         name[3] >= u'1' && name[3] <= u'9';
}

// "\\.\COM1" and plain "COM1" both become "\DosDevices\COM1", while "C:\a.txt" gives no value and
// is left to the disk files. The letters keep their case, as the open below ignores it.
std::optional<std::u16string> KernelName(std::u16string_view name) {
  constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
  if (name.starts_with(kDevicePrefix)) return u"\\DosDevices\\" + std::u16string(name.substr(kDevicePrefix.size()));
  if (IsDosDeviceName(name)) return u"\\DosDevices\\" + std::u16string(name);
  return std::nullopt;
}

// No value means an unknown disposition, which CreateFileW reports as an invalid parameter.
std::optional<ULONG> NativeDisposition(DWORD disposition) {
  switch (disposition) {
    case CREATE_NEW: return FILE_CREATE;
    case CREATE_ALWAYS: return kFileOverwriteIf;
    case OPEN_EXISTING: return FILE_OPEN;
    case OPEN_ALWAYS: return FILE_OPEN_IF;
    case TRUNCATE_EXISTING: return kFileOverwrite;
    default: return std::nullopt;
  }
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  NT_ASSERT_MSG(hTemplateFile == nullptr, "CreateFile with a template file, which the stand-in does not provide");
  // Worked out before the name is looked at, so devices and disk files refuse a bad disposition
  // alike.
  const std::optional<ULONG> disposition = NativeDisposition(dwCreationDisposition);
  if (lpFileName == nullptr || !disposition) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::optional<std::u16string> kernelName = KernelName(lpFileName);
  if (!kernelName) {
    machine::MachinePath path;
    if (!win32::ResolveCallerPath(win32::AnsiFromWide(lpFileName).c_str(), path)) return INVALID_HANDLE_VALUE;
    // Disk files take the caller's Win32 disposition and flags, not the native ones.
    return win32::OpenDiskFile(path, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
  }
  // UNICODE_STRING holds its length in bytes in 16 bits, so 32767 characters (65534 bytes) is the
  // limit. One more would make 65536, which the casts below would turn into 0.
  if (kernelName->size() * sizeof(WCHAR) > 0xFFFE) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // This points into `kernelName` without copying it, so that string must stay unchanged until
  // NtCreateFile returns.
  UNICODE_STRING name{static_cast<USHORT>(kernelName->size() * sizeof(WCHAR)),
                      static_cast<USHORT>(kernelName->size() * sizeof(WCHAR)), kernelName->data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  // Without FILE_FLAG_OVERLAPPED every request on the handle completes
  // before its call returns.
  const ULONG options = FILE_NON_DIRECTORY_FILE |
                        ((dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) ? 0 : FILE_SYNCHRONOUS_IO_NONALERT);
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK iosb{};
  // SYNCHRONIZE is added whatever the caller asked for, since synchronous handles require it. Only
  // the low 16 bits go on as file attributes; FILE_FLAG_OVERLAPPED lies above them and acts
  // through `options`.
  NTSTATUS status = NtCreateFile(&handle, dwDesiredAccess | SYNCHRONIZE | kFileReadAttributes, &attributes, &iosb,
                                 nullptr, dwFlagsAndAttributes & 0xFFFF, dwShareMode, *disposition, options, nullptr,
                                 0);
  if (!NT_SUCCESS(status)) {
    win32::SetLastErrorFromStatus(status);
    return INVALID_HANDLE_VALUE;
  }
  // Clears an older error, so a caller that checks the last error after a successful open does not
  // see it.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  // Checked here as well as in CreateFileW, because the conversion reads the string first.
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string wide = win32::WideFromAnsi(lpFileName);
  return CreateFileW(wide.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                     dwFlagsAndAttributes, hTemplateFile);
}

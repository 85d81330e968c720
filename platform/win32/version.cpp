// GetVersionEx from the machine's configuration.
#include <cstring>
#include <optional>
#include <string>

#include "machine/text_conversion.h"
#include "ntctl/machine_registry.h"
#include "windows.h"

namespace {

// A missing key and a missing value give the same empty result, so the callers need only one
// fallback.
std::optional<registry::Value> Value(std::u16string_view key, std::u16string_view name) {
  registry::KeyHandle handle;
  registry::Value value;
  if (ntctl::MachineRegistry().OpenKey(key, handle) != registry::Result::Ok ||
      ntctl::MachineRegistry().QueryValue(handle, name, value) != registry::Result::Ok) {
    return std::nullopt;
  }
  return value;
}

// Takes the fallback if the value is missing, not a string or not decodable. The text is cut at
// its first NUL, as stored strings may include their terminator; without one, find gives npos and
// the whole text stays.
std::string Text(std::u16string_view key, std::u16string_view name, const char* fallback) {
  const std::optional<registry::Value> value = Value(key, name);
  if (!value || value->type != registry::TypeSz) return fallback;
  const std::optional<std::u16string> text = registry::Utf16FromBytes(value->data);
  if (!text) return fallback;
  return machine::Narrow(std::u16string_view(*text).substr(0, text->find(u'\0')));
}

// The size is checked before the copy, so exactly 4 bytes are read; memcpy also copes with
// unaligned data.
DWORD Number(std::u16string_view key, std::u16string_view name, DWORD fallback) {
  const std::optional<registry::Value> value = Value(key, name);
  if (!value || value->type != registry::TypeDword || value->data.size() != 4) return fallback;
  DWORD number;
  std::memcpy(&number, value->data.data(), 4);
  return number;
}

constexpr char16_t kCurrentVersion[] = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kMachine[] = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Machine";

}  // namespace

// The caller must set dwOSVersionInfoSize first, and only the exact size is accepted, not that of
// a larger variant.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const std::string version = Text(kCurrentVersion, u"CurrentVersion", "4.0");
  // These stand for whatever sscanf cannot read: "5.1" gives 5 and 1, while "5" gives 5 and keeps
  // the 0.
  unsigned major = 4, minor = 0;
  std::sscanf(version.c_str(), "%u.%u", &major, &minor);
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  // The leading "0" lets text without digits give 0 where stoul would throw; "01381" is still read
  // as decimal 1381.
  lpVersionInformation->dwBuildNumber =
      static_cast<DWORD>(std::stoul("0" + Text(kCurrentVersion, u"CurrentBuildNumber", "1381")));
  lpVersionInformation->dwPlatformId = Number(kMachine, u"PlatformId", VER_PLATFORM_WIN32_NT);
  const std::string servicePack = Text(kCurrentVersion, u"CSDVersion", "Service Pack 3");
  // With the buffer zeroed and one byte held back from strncpy, a service pack text that is too
  // long is cut but still ends in NUL.
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  std::strncpy(lpVersionInformation->szCSDVersion, servicePack.c_str(),
               sizeof lpVersionInformation->szCSDVersion - 1);
  return TRUE;
}

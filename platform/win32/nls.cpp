// The user's and the system's language from the machine's registry.
#include "win32/nls.h"

#include <cstdlib>
#include <string>

#include "windows.h"

namespace {

constexpr LCID kEnglishUsLcid = 0x0409;

// The value is hexadecimal text: "0409" gives 0x0409. A missing key, another type, empty text or
// anything that is not a whole number ends in the US English default, so callers get no error.
LCID ReadLocale(HKEY root, const char* key, const char* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return kEnglishUsLcid;
  char text[16] = {};
  DWORD type = 0;
  // One byte is held back so that the zeroed buffer ends in a nul even if the stored data has
  // none. Longer data makes the query fail and gives the default.
  DWORD size = sizeof text - 1;
  const LSTATUS status = RegQueryValueExA(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || type != REG_SZ || text[0] == '\0') return kEnglishUsLcid;
  char* end = nullptr;
  const unsigned long lcid = std::strtoul(text, &end, 16);
  // The upper bound matters where unsigned long has 64 bits.
  if (*end != '\0' || lcid == 0 || lcid > 0xFFFFFFFFUL) return kEnglishUsLcid;
  return static_cast<LCID>(lcid);
}

}  // namespace

LCID GetUserDefaultLCID() { return ReadLocale(HKEY_CURRENT_USER, "Control Panel\\International", "Locale"); }

LCID GetSystemDefaultLCID() {
  return ReadLocale(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", "Default");
}

LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }

LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }

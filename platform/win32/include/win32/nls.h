// The machine's languages, from its configuration: the user's locale is the
// REG_SZ "Locale" (eight hexadecimal figures) of HKCU\Control Panel\International,
// the system's the REG_SZ "Default" (four figures) of
// HKLM\SYSTEM\CurrentControlSet\Control\Nls\Language. English (US) when a
// value is missing or not a number.
#pragma once

#include "win32/base_types.h"

using LANGID = WORD;
using LCID = DWORD;

#define MAKELCID(lgid, srtid) ((static_cast<DWORD>(srtid) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid)))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define SORT_DEFAULT 0x0

LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

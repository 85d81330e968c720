// Small helpers that several of the NT layer's tests share.
#pragma once

#include <cstdint>
#include <string>

#include "nt/rtl.h"

namespace nttest {

inline std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// What fills a string buffer beyond its string, so that a stray write shows.
inline constexpr WCHAR kUntouched = 0xCCCC;

inline std::u16string Text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / sizeof(WCHAR)); }

// Each character's low byte, for comparing and printing wide strings.
inline std::string LowBytes(const std::u16string& s) { return std::string(s.begin(), s.end()); }

}  // namespace nttest

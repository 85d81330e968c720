// Text of the A forms: 8-bit in the machine's ANSI code page, one byte per
// UTF-16 code unit either way.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

std::u16string WideFromAnsi(std::string_view text);
// Code units the code page cannot hold become '?'.
std::string AnsiFromWide(std::u16string_view text);

}  // namespace win32

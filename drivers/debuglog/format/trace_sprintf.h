// The system's printf-style formatter, for kernel mode: integers in several
// radixes, strings and characters, with width, justification and centring,
// and no floating point. It allocates nothing and touches no paged memory, so
// it may run at DISPATCH_LEVEL under a spin lock.
//
// Format: characters other than "%" (and, where the profile has escapes, the
// backslash) are copied. "%" takes flag characters up to one conversion
// letter of "duobxXsScefg%":
//   "-" left-justify, "0" right-justify with zeros, "~" centre (the odd blank
//   goes in front), a figure 1 to 9 starts a decimal width of up to seven
//   figures (a later width replaces an earlier one, so "%3.3s" is width 3 and
//   never cuts a string), "l" and every other character: no effect.
// Conversions: d signed decimal (the sign stands before the field), u
// decimal, o octal, b binary, x and X upper-case hexadecimal, s and S a
// NUL-terminated 8-bit string ("(null)" for a null pointer), c one character,
// %% a percent sign, e f g no argument and no text.
//
// Arguments: every integer conversion and c take a 32-bit argument (LONG or
// ULONG); s and S take a pointer. There is no conversion for an address: a
// caller that prints one as a number passes the 32-bit value it means to show.
//
// Bounds: the text is cut at the end of the caller's buffer, which always
// receives its closing NUL; the answer is the number of characters before it.
#pragma once

#include <cstdarg>
#include <span>

#include "format_profile.h"
#include "ntdef.h"

ULONG TraceVSprintf(const FormatProfile& profile, std::span<char> buffer, const char* format,
                    va_list arguments);

ULONG TraceSprintf(const FormatProfile& profile, std::span<char> buffer, const char* format, ...);

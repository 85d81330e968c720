// The rules in which the formatter's builds differ. The debug-log driver,
// the CAPI driver and the COM-port driver each carry their own copy of the
// formatter and pass their own profile; everything not named here is the same
// in every build.
#pragma once

#include "ntdef.h"

struct FormatProfile {
  // "%d" of a negative value prints "-" and the magnitude; otherwise the
  // value's bits print as an unsigned decimal.
  bool signedDecimal;
  // A field width at or above this becomes 2; 0 keeps every width.
  ULONG widthLimit;
  // A backslash and the character after it become one character; otherwise a
  // backslash is an ordinary character.
  bool backslashEscapes;
  // "%e", "%f" and "%g" print "%"; otherwise they print nothing. Neither way
  // takes an argument.
  bool floatPrintsPercent;
};

// The COM-port build also takes "L" like "l"; every build skips characters
// it does not know before the conversion letter, so both have no effect
// anywhere and need no rule of their own.
inline constexpr FormatProfile DebugLogFormatProfile{
    .signedDecimal = true, .widthLimit = 0, .backslashEscapes = true, .floatPrintsPercent = false};
inline constexpr FormatProfile CapiDriverFormatProfile{
    .signedDecimal = false, .widthLimit = 9, .backslashEscapes = true, .floatPrintsPercent = false};
inline constexpr FormatProfile ComPortFormatProfile{
    .signedDecimal = false, .widthLimit = 9, .backslashEscapes = false, .floatPrintsPercent = true};

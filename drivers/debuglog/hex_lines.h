// The hex lines of a data block: per 16 bytes the offset, the bytes in hex,
// and the bytes as characters.
#pragma once

#include <span>

#include "ntdef.h"

inline constexpr ULONG kHexLineBytes = 16;

// The line for the bytes from `offset`; the first line of a block starts
// with a line break. Answers the characters written before the NUL.
ULONG FormatHexLine(std::span<char> out, const UCHAR* data, ULONG length, ULONG offset);

// Names of codes and option types from the decoder's name tables.
#pragma once

#include <span>

#include "ntdef.h"

using NameTable = std::span<const char* const>;

// The name of value in a table whose first row names the value first;
// "?x%02x" of the value outside the table.
void NameOfCode(NameTable names, ULONG first, ULONG value, std::span<char> out);

// Copies a text, cut to fit out with its NUL.
void CopyText(std::span<char> out, const char* text);

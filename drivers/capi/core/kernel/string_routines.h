// The driver's own text routines, used by every layer in place of a run-time
// library. Texts are NUL-terminated bytes; counts are 16-bit where the
// routine takes a count.
#pragma once

#include "ntdef.h"

USHORT StrLength(const char* text);

// Bytes before the NUL, at most `limit`; 0 for a null text.
ULONG StrLengthMax(const char* text, ULONG limit);

void StrCopy(char* destination, const char* text);

void StrAppend(char* destination, const char* text);

// Copies at most size - 1 and at most `limit` bytes and always ends the
// destination with a NUL. 1 when the copy met the text's NUL, 0 when a bound
// cut it. A null destination or size 0 writes nothing; a null text or limit
// 0 leaves an empty destination.
ULONG StrCopyMax(char* destination, ULONG size, const char* text, ULONG limit);

// Keeps the numerals of the first `limit` characters of a SPID or directory
// number; a vertical bar ends the number. The destination takes at most
// limit + 1 bytes.
void NumeralCopy(char* destination, const char* text, ULONG limit);

// 0 when the shorter of the two numbers is a tail of the longer one; 1 when
// `a` is empty or `lengthB` is 0.
SHORT NumberTailMatch(const char* a, const char* b, USHORT lengthB);

// Reports of start-up and resource failures to the error log and, unless
// the configuration silences them, to the user; and the 8-bit copies of the
// registry's wide texts.
#pragma once

#include "ntdef.h"

// One error-log entry with `text` for `ioObject` (a driver or device object)
// and, with `popUp` non-zero and SilentOperation 0, an informational pop-up
// "Ondrick: " + text for the current thread. Never fails its caller; 0.
ULONG ReportDriverError(PVOID ioObject, const char* text, ULONG popUp);

// The low byte of each of the first characters of `string`, at most
// size - 1 of them, and a terminating zero. False with a null buffer or
// string (nothing written) and when the text is empty.
bool InitUnicodeBuffer(char* buffer, ULONG size, PCUNICODE_STRING string);

// Copies the zero-terminated wide `text` into `buffer` as far as size - 1
// characters go, the rest skipped, and returns the position behind the
// text's own zero, so a caller walks a multi-string entry by entry. A null
// text yields null and writes nothing.
PCWSTR CopyWideEntry(char* buffer, ULONG size, PCWSTR text);

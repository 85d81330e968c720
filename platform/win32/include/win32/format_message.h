// FormatMessage: a message from a module's message table, the system's, or
// the caller's text, with its insert sequences expanded.
#pragma once

#include <cstdarg>

#include "win32/base_types.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Inserts: %1 to %99, each optionally with a printf format between
// exclamation marks (%2!lu!; strings by default); %n is CR LF, %0 ends the
// message without its line break, %r a CR, %t a tab, and %%, %space, %. and
// %! stand for themselves. Arguments are a va_list, or with
// FORMAT_MESSAGE_ARGUMENT_ARRAY an array of DWORD_PTR values.
//
// dwLanguageId 0 takes the language order of the resource lookup; another
// language must be present exactly (ERROR_RESOURCE_LANG_NOT_FOUND). An id
// not in the table gives ERROR_MR_MID_NOT_FOUND. Returns the characters
// written without the NUL; with FORMAT_MESSAGE_ALLOCATE_BUFFER lpBuffer is a
// LPSTR* that receives a LocalAlloc block of at least nSize bytes.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, va_list* Arguments);

inline DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer, DWORD size,
                           va_list* arguments) {
  return FormatMessageA(flags, source, id, language, buffer, size, arguments);
}

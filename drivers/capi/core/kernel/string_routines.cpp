/*
 * Measures, copies, appends and compares NUL-terminated byte texts. The routines that take a limit
 * or size stop at that bound, while StrCopy and StrAppend rely on the text's NUL and need a
 * destination with room for the whole result. StrAppend builds on StrLength and StrCopy.
 */
#include "string_routines.h"

#include <algorithm>

#include "memory_routines.h"

namespace {
constexpr char kNumberEnd = '|';
}

USHORT StrLength(const char* text) {
  USHORT length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  return length;
}

ULONG StrLengthMax(const char* text, ULONG limit) {
  if (text == nullptr) {
    return 0;
  }
  ULONG length = 0;
  while (length < limit && text[length] != '\0') {
    ++length;
  }
  return length;
}

void StrCopy(char* destination, const char* text) {
  do {
    *destination++ = *text;
  } while (*text++ != '\0');
}

void StrAppend(char* destination, const char* text) { StrCopy(destination + StrLength(destination), text); }

ULONG StrCopyMax(char* destination, ULONG size, const char* text, ULONG limit) {
  if (destination == nullptr || size == 0) {
    return 0;
  }
  ULONG copied = 0;
  ULONG metNul = 0;
  if (text != nullptr) {
    // The text is only read inside its limit: a limited text need not carry
    // a NUL at all.
    for (; copied < limit; ++copied) {
      if (text[copied] == '\0') {
        metNul = 1;
        break;
      }
      // Tested after the NUL, so that a text of exactly size - 1 bytes still counts as ended: with
      // size 4, "abc" meets its NUL at index 3 and gives 1.
      if (copied == size - 1) {
        break;
      }
      destination[copied] = text[copied];
    }
  }
  destination[copied] = '\0';
  return metNul;
}

void NumeralCopy(char* destination, const char* text, ULONG limit) {
  for (ULONG i = 0; i < limit && text[i] != '\0' && text[i] != kNumberEnd; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      *destination++ = text[i];
    }
  }
  *destination = '\0';
}

SHORT NumberTailMatch(const char* a, const char* b, USHORT lengthB) {
  USHORT lengthA = StrLength(a);
  if (lengthA == 0 || lengthB == 0) {
    return 1;
  }
  USHORT tail = std::min(lengthA, lengthB);
  // Both pointers move to the last `tail` bytes: "1234" against "991234" with lengthB 6 compares
  // four bytes from a + 0 and b + 2.
  return MemCompare(a + lengthA - tail, b + lengthB - tail, tail);
}

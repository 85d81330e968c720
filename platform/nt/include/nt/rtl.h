// Run-time library: counted strings, memory helpers, status translation.
// Lengths of counted strings are in bytes; wide characters are two bytes.
#pragma once

#include <cstring>

#include "ntdef.h"

using PCANSI_STRING = const ANSI_STRING*;
using PCSZ = const char*;
using PWCH = WCHAR*;

// The Win32 error a status turns into. The unmapped rest gives
// ERROR_MR_MID_NOT_FOUND (317), as on the platform.
ULONG RtlNtStatusToDosError(NTSTATUS Status);

void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
void RtlInitAnsiString(PANSI_STRING DestinationString, PCSZ SourceString);

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source);
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source);
void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);

LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString,
                                BOOLEAN AllocateDestinationString);

NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String);
NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value);

// The 8-bit side is the machine's ANSI code page, Windows-1252.
NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString);
NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString, PCUNICODE_STRING SourceString,
                                      BOOLEAN AllocateDestinationString);
NTSTATUS RtlMultiByteToUnicodeN(PWCH UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesInUnicodeString,
                                const CHAR* MultiByteString, ULONG BytesInMultiByteString);
void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
void RtlFreeAnsiString(PANSI_STRING AnsiString);

// A zero length touches nothing, so a NULL buffer with length 0 is fine, as
// on the platform (the C library would not promise that).
inline void RtlZeroMemory(void* Destination, SIZE_T Length) {
  if (Length != 0) std::memset(Destination, 0, Length);
}
inline void RtlFillMemory(void* Destination, SIZE_T Length, UCHAR Fill) {
  if (Length != 0) std::memset(Destination, Fill, Length);
}
inline void RtlCopyMemory(void* Destination, const void* Source, SIZE_T Length) {
  if (Length != 0) std::memcpy(Destination, Source, Length);
}
inline void RtlMoveMemory(void* Destination, const void* Source, SIZE_T Length) {
  if (Length != 0) std::memmove(Destination, Source, Length);
}
// The number of leading bytes that are equal.
SIZE_T RtlCompareMemory(const void* Source1, const void* Source2, SIZE_T Length);

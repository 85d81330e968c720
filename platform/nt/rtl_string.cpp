// Counted strings: building, appending, copying, comparing, upcasing.
#include <algorithm>
#include <string>

#include "nt/ex.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "ntstatus.h"
#include "rtl_string_pool.h"

namespace {

// The largest even text size that still leaves room for a two-byte terminator in a USHORT: 0xFFFC
// + 2 = 0xFFFE.
constexpr std::size_t kMaxStringBytes = 0xFFFC;

// The upcase table covers the characters of the ANSI code page.
WCHAR Upcase(WCHAR c) {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 0x20);
  // These letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the division sign,
  // which has no case; shifting it would give the multiplication sign, 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 0x20);
  switch (c) {
    // The capital of 0xFF lies outside Latin-1, so no fixed offset reaches it.
    case 0xFF: return 0x178;
    case 0x153: return 0x152;
    case 0x161: return 0x160;
    case 0x17E: return 0x17D;
    default: return c;
  }
}

USHORT Chars(const UNICODE_STRING* s) { return static_cast<USHORT>(s->Length / sizeof(WCHAR)); }

// Appends whole or not at all, and keeps the text terminated when the
// buffer has room for it.
NTSTATUS AppendBytes(PUNICODE_STRING destination, const WCHAR* source, std::size_t bytes) {
  // The sum is taken in std::size_t and cannot wrap at 16 bits. Testing it before any write is
  // what keeps a failed append from changing the destination.
  if (destination->Length + bytes > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  // The copy starts at the old end of the text, so Length may only grow afterwards.
  if (bytes != 0) std::copy_n(source, bytes / sizeof(WCHAR), destination->Buffer + Chars(destination));
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  // Length is already the new one here. With "ab" plus "cd" in 8 bytes, 8 + 2 exceeds 8 and no
  // terminator is written.
  if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength) destination->Buffer[Chars(destination)] = 0;
  return STATUS_SUCCESS;
}

}  // namespace

void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  if (SourceString == nullptr) {
    *DestinationString = {0, 0, nullptr};
    return;
  }
  const std::size_t bytes = std::char_traits<WCHAR>::length(SourceString) * sizeof(WCHAR);
  // The USHORT casts below would cut a larger count.
  NT_ASSERT_MSG(bytes <= kMaxStringBytes, "RtlInitUnicodeString: %zu bytes do not fit in a counted string", bytes);
  DestinationString->Length = static_cast<USHORT>(bytes);
  DestinationString->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
  // The string borrows the caller's text without copying it. The text must outlive the string, and
  // such a string must not go to RtlFreeUnicodeString.
  DestinationString->Buffer = const_cast<PWSTR>(SourceString);
}

void RtlInitAnsiString(PANSI_STRING DestinationString, PCSZ SourceString) {
  if (SourceString == nullptr) {
    *DestinationString = {0, 0, nullptr};
    return;
  }
  const std::size_t bytes = std::char_traits<char>::length(SourceString);
  // One byte is kept for the terminator, so the longest text is 0xFFFE bytes and MaximumLength
  // then reaches 0xFFFF.
  NT_ASSERT_MSG(bytes < 0xFFFF, "RtlInitAnsiString: %zu bytes do not fit in a counted string", bytes);
  DestinationString->Length = static_cast<USHORT>(bytes);
  DestinationString->MaximumLength = static_cast<USHORT>(bytes + 1);
  DestinationString->Buffer = const_cast<PCHAR>(SourceString);
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source) {
  if (Source == nullptr) return STATUS_SUCCESS;
  return AppendBytes(Destination, Source, std::char_traits<WCHAR>::length(Source) * sizeof(WCHAR));
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source) {
  // Length bounds the copy, so the source needs no terminator.
  return AppendBytes(Destination, Source->Buffer, Source->Length);
}

// Copies as much as fits, as the platform does; no status to report.
void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
  if (SourceString == nullptr) {
    // Buffer and MaximumLength stay, so the destination can be filled again.
    DestinationString->Length = 0;
    return;
  }
  // Rounding down to even keeps half a character from being copied: 14 source bytes into a 9-byte
  // buffer copy 8.
  const USHORT bytes = std::min<USHORT>(SourceString->Length, DestinationString->MaximumLength) & ~1u;
  std::copy_n(SourceString->Buffer, bytes / sizeof(WCHAR), DestinationString->Buffer);
  DestinationString->Length = bytes;
  if (bytes + sizeof(WCHAR) <= DestinationString->MaximumLength) {
    DestinationString->Buffer[Chars(DestinationString)] = 0;
  }
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  const USHORT common = std::min(Chars(String1), Chars(String2));
  for (USHORT i = 0; i < common; ++i) {
    WCHAR c1 = String1->Buffer[i];
    WCHAR c2 = String2->Buffer[i];
    if (CaseInSensitive) {
      c1 = Upcase(c1);
      c2 = Upcase(c2);
    }
    // Both values are 16-bit, so the difference cannot overflow a LONG.
    if (c1 != c2) return static_cast<LONG>(c1) - static_cast<LONG>(c2);
  }
  // With an equal common part the shorter string sorts first. The result is in bytes, "CAPI"
  // against "CAPI20" giving 8 - 12 = -4, so only its sign has meaning across both returns.
  return static_cast<LONG>(String1->Length) - static_cast<LONG>(String2->Length);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  // Unequal lengths settle the answer early even when case is ignored, because Upcase maps one
  // character to one character.
  return String1->Length == String2->Length && RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0;
}

NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString,
                                BOOLEAN AllocateDestinationString) {
  const USHORT bytes = SourceString->Length & ~1u;
  if (AllocateDestinationString) {
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kRtlStringTag));
    // Nothing in the destination has been changed yet.
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    DestinationString->Buffer = buffer;
    // The new buffer holds the text alone, with no terminator, so readers must go by Length.
    DestinationString->MaximumLength = bytes;
  } else if (bytes > DestinationString->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  // Source and destination may be the same string.
  std::transform(SourceString->Buffer, SourceString->Buffer + bytes / sizeof(WCHAR), DestinationString->Buffer,
                 Upcase);
  DestinationString->Length = bytes;
  return STATUS_SUCCESS;
}

void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  // The buffer must have come from the pool. Clearing the fields afterwards makes a second call do
  // nothing.
  if (UnicodeString->Buffer != nullptr) ExFreePool(UnicodeString->Buffer);
  *UnicodeString = {0, 0, nullptr};
}

void RtlFreeAnsiString(PANSI_STRING AnsiString) {
  if (AnsiString->Buffer != nullptr) ExFreePool(AnsiString->Buffer);
  *AnsiString = {0, 0, nullptr};
}

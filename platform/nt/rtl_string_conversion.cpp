// Conversions of counted strings: 8-bit to wide and back through the ANSI
// code page (Windows-1252), and integers to and from text.
#include <algorithm>
#include <array>

#include "nt/ex.h"
#include "nt/rtl.h"
#include "ntstatus.h"
#include "rtl_string_pool.h"

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five unused
// bytes there pass through as the control characters of the same value.
constexpr std::array<WCHAR, 32> kAnsi80To9F{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char kUnmappable = '?';

WCHAR AnsiToWide(char c) {
  const auto byte = static_cast<UCHAR>(c);
  return byte >= 0x80 && byte <= 0x9F ? kAnsi80To9F[byte - 0x80] : byte;
}

char WideToAnsi(WCHAR w) {
  if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) return static_cast<char>(w);
  auto it = std::find(kAnsi80To9F.begin(), kAnsi80To9F.end(), w);
  return it == kAnsi80To9F.end() ? kUnmappable : static_cast<char>(0x80 + (it - kAnsi80To9F.begin()));
}

bool IsSupportedBase(ULONG base) { return base == 2 || base == 8 || base == 10 || base == 16; }

// The value of a digit in any base up to 16, or 16 for a non-digit.
ULONG DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 16;
}

}  // namespace

// Without allocation the whole text and its terminator must fit; a
// destination too small is left as it was.
NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  const std::size_t bytes = SourceString->Length * sizeof(WCHAR);
  const std::size_t needed = bytes + sizeof(WCHAR);
  if (needed > 0xFFFF) return STATUS_INVALID_PARAMETER_2;
  if (AllocateDestinationString) {
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, needed, kRtlStringTag));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    DestinationString->Buffer = buffer;
    DestinationString->MaximumLength = static_cast<USHORT>(needed);
  } else if (needed > DestinationString->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  std::transform(SourceString->Buffer, SourceString->Buffer + SourceString->Length, DestinationString->Buffer,
                 AnsiToWide);
  DestinationString->Buffer[SourceString->Length] = 0;
  DestinationString->Length = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString, PCUNICODE_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  const std::size_t chars = SourceString->Length / sizeof(WCHAR);
  const std::size_t needed = chars + 1;
  if (needed > 0xFFFF) return STATUS_INVALID_PARAMETER_2;
  if (AllocateDestinationString) {
    auto* buffer = static_cast<PCHAR>(ExAllocatePoolWithTag(PagedPool, needed, kRtlStringTag));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    DestinationString->Buffer = buffer;
    DestinationString->MaximumLength = static_cast<USHORT>(needed);
  } else if (needed > DestinationString->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  std::transform(SourceString->Buffer, SourceString->Buffer + chars, DestinationString->Buffer, WideToAnsi);
  DestinationString->Buffer[chars] = 0;
  DestinationString->Length = static_cast<USHORT>(chars);
  return STATUS_SUCCESS;
}

// Converts as much as fits and says how much that was; no terminator.
NTSTATUS RtlMultiByteToUnicodeN(PWCH UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesInUnicodeString,
                                const CHAR* MultiByteString, ULONG BytesInMultiByteString) {
  const ULONG chars = std::min<ULONG>(MaxBytesInUnicodeString / sizeof(WCHAR), BytesInMultiByteString);
  std::transform(MultiByteString, MultiByteString + chars, UnicodeString, AnsiToWide);
  if (BytesInUnicodeString != nullptr) *BytesInUnicodeString = chars * sizeof(WCHAR);
  return STATUS_SUCCESS;
}

// Base 0 means 10. The digits and a terminator must fit, or the string is
// left as it was.
NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String) {
  if (Base == 0) Base = 10;
  if (!IsSupportedBase(Base)) return STATUS_INVALID_PARAMETER;
  std::array<WCHAR, 32> reversed;
  std::size_t count = 0;
  do {
    reversed[count++] = u"0123456789ABCDEF"[Value % Base];
    Value /= Base;
  } while (Value != 0);
  if ((count + 1) * sizeof(WCHAR) > String->MaximumLength) return STATUS_BUFFER_OVERFLOW;
  std::reverse_copy(reversed.begin(), reversed.begin() + count, String->Buffer);
  String->Buffer[count] = 0;
  String->Length = static_cast<USHORT>(count * sizeof(WCHAR));
  return STATUS_SUCCESS;
}

// Leading blanks and one sign are skipped; with base 0 a prefix 0x, 0o or 0b
// picks the base, else it is 10. Digits are read up to the first character
// that is not a digit of the base; the value wraps like the platform's.
NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value) {
  const WCHAR* text = String->Buffer;
  const std::size_t chars = String->Length / sizeof(WCHAR);
  std::size_t i = 0;
  while (i < chars && text[i] <= u' ') ++i;
  bool negative = false;
  if (i < chars && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (Base == 0) {
    Base = 10;
    if (i + 1 < chars && text[i] == u'0') {
      switch (text[i + 1]) {
        case u'x': Base = 16; break;
        case u'o': Base = 8; break;
        case u'b': Base = 2; break;
        default: break;
      }
      if (Base != 10) i += 2;
    }
  } else if (!IsSupportedBase(Base)) {
    return STATUS_INVALID_PARAMETER;
  }
  if (Value == nullptr) return STATUS_ACCESS_VIOLATION;
  ULONG result = 0;
  for (; i < chars; ++i) {
    const ULONG digit = DigitValue(text[i]);
    if (digit >= Base) break;
    result = result * Base + digit;
  }
  *Value = negative ? 0u - result : result;
  return STATUS_SUCCESS;
}

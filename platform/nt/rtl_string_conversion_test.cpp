/*
 * Checks the conversions between 8-bit and wide strings and between integers and text, mostly
 * through tables of cases run against small stack buffers. Destinations are filled with a marker
 * beforehand, so a test can tell a terminator from a stray write and show that a refused call
 * wrote nothing. The allocating tests compare the pool bytes outstanding under one tag before the
 * call, after it and after the matching free. Capacities are chosen around the exact fit, where
 * the terminator decides between success and overflow.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "nt/ex.h"
#include "nt/rtl.h"
#include "nt_test_support.h"
#include "ntctl/pool.h"
#include "ntstatus.h"

namespace {

using nttest::kUntouched;
using nttest::LowBytes;
using nttest::Text;

// Has to match the tag the routines allocate under, or the byte counts and the forced failure
// would concern other allocations.
const ULONG kStringTag = MakePoolTag("Strg");

// An empty destination string over its own marked storage. The string points into the array of the
// same object, so a copied WideBuffer would still refer to the original's storage.
struct WideBuffer {
  // The capacity is in characters and must not exceed the array's 40; the counted string stores it
  // in bytes.
  explicit WideBuffer(USHORT capacity) {
    buffer.fill(kUntouched);
    string = {0, static_cast<USHORT>(capacity * 2), buffer.data()};
  }
  std::array<WCHAR, 40> buffer;
  UNICODE_STRING string;
};

TEST(RtlIntegerToUnicodeString, WritesDigitsInEachBase) {
  struct Case {
    ULONG value;
    ULONG base;
    std::u16string expected;
  };
  // Base 0 stands for 10 in the second case. The top bit in base 2 gives the longest result, 32
  // digits.
  const Case cases[] = {
      {0, 10, u"0"},          {20, 0, u"20"},           {4294967295u, 10, u"4294967295"},
      {5, 2, u"101"},         {0x80000000u, 2, u"10000000000000000000000000000000"},
      {8, 8, u"10"},          {0777, 8, u"777"},        {0xBEEF, 16, u"BEEF"},
      {0xFFFFFFFFu, 16, u"FFFFFFFF"},
  };
  for (const Case& c : cases) {
    // Room for 32 binary digits, the terminator and one spare character.
    WideBuffer b(34);
    EXPECT_EQ(RtlIntegerToUnicodeString(c.value, c.base, &b.string), STATUS_SUCCESS);
    EXPECT_EQ(LowBytes(Text(b.string)), LowBytes(c.expected)) << c.value << " in base " << c.base;
    EXPECT_EQ(b.buffer[c.expected.size()], 0) << "no terminator for " << c.value;
  }
}

TEST(RtlIntegerToUnicodeString, NeedsRoomForTheTerminator) {
  struct Case {
    USHORT capacity;
    NTSTATUS status;
  };
  // "123" takes three digits and a terminator, 8 bytes in all. Capacity 4 is therefore the exact
  // fit, and capacity 3, with 6 bytes, fails although the digits alone would fit.
  const Case cases[] = {{5, STATUS_SUCCESS}, {4, STATUS_SUCCESS}, {3, STATUS_BUFFER_OVERFLOW}, {0, STATUS_BUFFER_OVERFLOW}};
  for (const Case& c : cases) {
    WideBuffer b(c.capacity);
    EXPECT_EQ(RtlIntegerToUnicodeString(123, 10, &b.string), c.status) << "capacity " << c.capacity;
    if (c.status != STATUS_SUCCESS) {
      EXPECT_EQ(b.string.Length, 0) << "capacity " << c.capacity;
      // The size is checked before the digits are copied out, so the marker must survive.
      EXPECT_EQ(b.buffer[0], kUntouched) << "capacity " << c.capacity;
    }
  }
}

TEST(RtlIntegerToUnicodeString, RejectsAnUnsupportedBase) {
  WideBuffer b(10);
  EXPECT_EQ(RtlIntegerToUnicodeString(5, 7, &b.string), STATUS_INVALID_PARAMETER);
}

TEST(RtlUnicodeStringToInteger, ReadsEachBaseAndPrefix) {
  struct Case {
    std::u16string text;
    ULONG base;
    ULONG expected;
  };
  // A minus sign wraps, so "-1" gives 0xFFFFFFFF. Reading stops at the first character outside the
  // base: "129" in base 8 yields 012, which is ten. A prefix counts only with base 0, so "0x1F" in
  // base 16 stops at the x and yields 0.
  const Case cases[] = {
      {u"1234", 10, 1234},       {u"1234", 0, 1234},        {u"  42", 10, 42},
      {u"-1", 10, 0xFFFFFFFFu},  {u"+7", 10, 7},            {u"101", 2, 5},
      {u"0b101", 0, 5},          {u"777", 8, 0777},         {u"0o17", 0, 017},
      {u"beef", 16, 0xBEEF},     {u"BEEF", 16, 0xBEEF},     {u"0x1F", 0, 0x1F},
      {u"12ab", 10, 12},         {u"129", 8, 012},          {u"", 10, 0},
      {u"4294967295", 10, 4294967295u},                     {u"0x1F", 16, 0},
  };
  for (const Case& c : cases) {
    // The counted string needs a pointer to mutable characters, which the const case cannot give.
    std::u16string text = c.text;
    const UNICODE_STRING s{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), text.data()};
    // A nonzero start proves that a result of 0, as for the empty text, was really stored.
    ULONG value = 0xDEAD;
    EXPECT_EQ(RtlUnicodeStringToInteger(&s, c.base, &value), STATUS_SUCCESS) << LowBytes(text);
    EXPECT_EQ(value, c.expected) << "\"" << LowBytes(text) << "\" in base " << c.base;
  }
}

TEST(RtlUnicodeStringToInteger, RejectsAnUnsupportedBase) {
  std::u16string text = u"12";
  const UNICODE_STRING s{4, 4, text.data()};
  ULONG value = 99;
  EXPECT_EQ(RtlUnicodeStringToInteger(&s, 3, &value), STATUS_INVALID_PARAMETER);
  // The base is refused before the result is stored, so the old value stays.
  EXPECT_EQ(value, 99u);
}

TEST(RtlAnsiStringToUnicodeString, ConvertsThroughTheAnsiCodePage) {
  // 0x80 and 0x9F go through the code page table to U+20AC and U+0178, while 0xE9 keeps its value.
  const char text[] = "Port \x80 \xE9\x9F";
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, text);
  WideBuffer b(20);
  ASSERT_EQ(RtlAnsiStringToUnicodeString(&b.string, &ansi, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(Text(b.string), u"Port \u20AC \u00E9\u0178");
  // The text has nine characters, so the terminator belongs at index 9.
  EXPECT_EQ(b.buffer[9], 0);
}

TEST(RtlAnsiStringToUnicodeString, NeedsRoomForTheTerminatorOrLeavesTheDestinationAlone) {
  struct Case {
    USHORT capacity;
    NTSTATUS status;
  };
  // Four characters and a terminator make 5 the exact fit.
  const Case cases[] = {{6, STATUS_SUCCESS}, {5, STATUS_SUCCESS}, {4, STATUS_BUFFER_OVERFLOW}};
  for (const Case& c : cases) {
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, "COM1");
    WideBuffer b(c.capacity);
    EXPECT_EQ(RtlAnsiStringToUnicodeString(&b.string, &ansi, FALSE), c.status) << "capacity " << c.capacity;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(Text(b.string), u"COM1");
    } else {
      EXPECT_EQ(b.string.Length, 0);
      EXPECT_EQ(b.buffer[0], kUntouched);
    }
  }
}

TEST(RtlAnsiStringToUnicodeString, AllocatesFromPoolWhenAsked) {
  // Taken as a baseline, so the checks hold whatever is already outstanding under the tag.
  const std::size_t before = ntctl::PoolBytesOutstanding(kStringTag);
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, "Adapter cannot be detected");
  // Needs no initial value, because a successful allocating call sets all three fields.
  UNICODE_STRING wide;
  ASSERT_EQ(RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(Text(wide), u"Adapter cannot be detected");
  EXPECT_EQ(wide.MaximumLength, wide.Length + 2);
  EXPECT_EQ(wide.Buffer[wide.Length / 2], 0);
  // The terminator is part of the allocation: 26 characters take 52 bytes, plus 2.
  EXPECT_EQ(ntctl::PoolBytesOutstanding(kStringTag), before + wide.MaximumLength);
  RtlFreeUnicodeString(&wide);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(kStringTag), before);
}

TEST(RtlAnsiStringToUnicodeString, ReportsNoMemoryWhenThePoolFails) {
  // The conversion allocates once, and that allocation is made to fail.
  ntctl::FailPoolAllocation(kStringTag, 1);
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, "x");
  UNICODE_STRING wide{};
  EXPECT_EQ(RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE), STATUS_NO_MEMORY);
  // The string began zeroed, so a null buffer shows that the failed call stored no pointer.
  EXPECT_EQ(wide.Buffer, nullptr);
}

TEST(RtlUnicodeStringToAnsiString, ConvertsAndMarksWhatTheCodePageLacks) {
  UNICODE_STRING wide;
  // One character from the table, one that keeps its value, one the code page lacks, which becomes
  // a question mark, and one plain ASCII letter.
  RtlInitUnicodeString(&wide, u"\u20AC\u00E9\u4E2Dx");
  std::array<char, 8> buffer;
  buffer.fill('#');
  ANSI_STRING ansi{0, static_cast<USHORT>(buffer.size()), buffer.data()};
  ASSERT_EQ(RtlUnicodeStringToAnsiString(&ansi, &wide, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(std::string(ansi.Buffer, ansi.Length), "\x80\xE9?x");
  EXPECT_EQ(buffer[4], '\0');
}

TEST(RtlUnicodeStringToAnsiString, NeedsRoomForTheTerminatorOrLeavesTheDestinationAlone) {
  struct Case {
    USHORT capacity;
    NTSTATUS status;
  };
  // Capacities here are in bytes, one for each character, so "COM1" and its terminator need 5.
  const Case cases[] = {{6, STATUS_SUCCESS}, {5, STATUS_SUCCESS}, {4, STATUS_BUFFER_OVERFLOW}};
  for (const Case& c : cases) {
    UNICODE_STRING wide;
    RtlInitUnicodeString(&wide, u"COM1");
    std::array<char, 8> buffer;
    buffer.fill('#');
    ANSI_STRING ansi{0, c.capacity, buffer.data()};
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&ansi, &wide, FALSE), c.status) << "capacity " << c.capacity;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(std::string(ansi.Buffer, ansi.Length), "COM1");
    } else {
      EXPECT_EQ(ansi.Length, 0);
      EXPECT_EQ(buffer[0], '#');
    }
  }
}

TEST(RtlUnicodeStringToAnsiString, AllocatesFromPoolWhenAsked) {
  const std::size_t before = ntctl::PoolBytesOutstanding(kStringTag);
  UNICODE_STRING wide;
  RtlInitUnicodeString(&wide, u"CAPI20");
  ANSI_STRING ansi;
  ASSERT_EQ(RtlUnicodeStringToAnsiString(&ansi, &wide, TRUE), STATUS_SUCCESS);
  // Reads up to the terminator, so this also checks that one was written.
  EXPECT_STREQ(ansi.Buffer, "CAPI20");
  // Six characters and a terminator, one byte each.
  EXPECT_EQ(ntctl::PoolBytesOutstanding(kStringTag), before + 7);
  RtlFreeAnsiString(&ansi);
  EXPECT_EQ(ansi.Buffer, nullptr);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(kStringTag), before);
}

TEST(RtlMultiByteToUnicodeN, ConvertsWhatFitsAndSaysHowMuch) {
  struct Case {
    ULONG capacityBytes;
    ULONG expectedBytes;
  };
  // Five characters need 10 bytes, and a larger buffer yields no more. Nine bytes hold only four
  // whole characters, so 8 are reported.
  const Case cases[] = {{20, 10}, {10, 10}, {9, 8}, {0, 0}};
  for (const Case& c : cases) {
    std::array<WCHAR, 10> buffer;
    buffer.fill(kUntouched);
    ULONG written = 12345;
    EXPECT_EQ(RtlMultiByteToUnicodeN(buffer.data(), c.capacityBytes, &written, "ab\xE9\x80z", 5), STATUS_SUCCESS);
    EXPECT_EQ(written, c.expectedBytes) << "capacity " << c.capacityBytes;
    EXPECT_EQ(std::u16string(buffer.data(), written / 2), std::u16string(u"ab\u00E9\u20ACz").substr(0, written / 2));
    // The character after the converted text must keep its marker, since this routine writes no
    // terminator.
    EXPECT_EQ(buffer[written / 2], kUntouched) << "capacity " << c.capacityBytes;
  }
}

}  // namespace

/*
 * Checks how counted strings are set up, appended to, copied, compared and upcased. Most tests
 * place a string over a marked buffer that is larger than its stated capacity, so the character
 * just past the text can be inspected even when the string is full. Both append routines run
 * through one case table and one checking function, which holds them to the same behaviour. The
 * comparison table likewise drives the ordering and the equality routine together. Allocating
 * upcase calls are measured by the pool bytes outstanding under the string tag.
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


// A counted string over a buffer of `capacity` characters holding `initial`;
// the rest of the buffer is marked so a stray write shows.
struct CountedBuffer {
  // The capacity is in characters and may be smaller than the array, but the initial text must fit
  // in both.
  CountedBuffer(const std::u16string& initial, USHORT capacity) {
    buffer.fill(kUntouched);
    // Copies no terminator, so the character after the initial text keeps its marker until a
    // routine writes there.
    initial.copy(buffer.data(), initial.size());
    // The string points into this object's own array, so the object must be used in place and not
    // copied.
    string = {static_cast<USHORT>(initial.size() * 2), static_cast<USHORT>(capacity * 2), buffer.data()};
  }
  std::array<WCHAR, 32> buffer;
  UNICODE_STRING string;
};

TEST(RtlInitUnicodeString, CountsTheTextAndItsTerminator) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, u"\\Device\\CAPI20");
  // Fourteen characters of two bytes each; MaximumLength adds two for the terminator.
  EXPECT_EQ(s.Length, 28);
  EXPECT_EQ(s.MaximumLength, 30);
  EXPECT_EQ(Text(s), u"\\Device\\CAPI20");

  // Empty text still has a terminator to count, unlike the null source below, which leaves no
  // buffer at all.
  RtlInitUnicodeString(&s, u"");
  EXPECT_EQ(s.Length, 0);
  EXPECT_EQ(s.MaximumLength, 2);

  RtlInitUnicodeString(&s, nullptr);
  EXPECT_EQ(s.Length, 0);
  EXPECT_EQ(s.MaximumLength, 0);
  EXPECT_EQ(s.Buffer, nullptr);
}

TEST(RtlInitAnsiString, CountsTheTextAndItsTerminator) {
  ANSI_STRING s;
  RtlInitAnsiString(&s, "COM1");
  EXPECT_EQ(s.Length, 4);
  EXPECT_EQ(s.MaximumLength, 5);
  RtlInitAnsiString(&s, nullptr);
  EXPECT_EQ(s.MaximumLength, 0);
  EXPECT_EQ(s.Buffer, nullptr);
}

// One append, run through both routines. For a refused append the expected text equals the initial
// text.
struct AppendCase {
  const char* what;
  std::u16string initial;
  USHORT capacity;  // characters
  std::u16string tail;
  NTSTATUS status;
  std::u16string expected;
  // Whether a zero must follow the text. If false, the marker must still be there.
  bool terminated;
};

// The cases step across the limit: "ab" plus "cd" has room for a terminator at capacity 5, fills
// the buffer at 4 and is refused at 3. Appending nothing to a full buffer succeeds but finds no
// room for a terminator.
const AppendCase kAppendCases[] = {
    {"fits with room to spare", u"\\Device\\", 20, u"CAPI20", STATUS_SUCCESS, u"\\Device\\CAPI20", true},
    {"fits with room for the terminator", u"ab", 5, u"cd", STATUS_SUCCESS, u"abcd", true},
    {"fits exactly", u"ab", 4, u"cd", STATUS_SUCCESS, u"abcd", false},
    {"one character too long", u"ab", 3, u"cd", STATUS_BUFFER_TOO_SMALL, u"ab", false},
    {"into an empty full buffer", u"", 0, u"x", STATUS_BUFFER_TOO_SMALL, u"", false},
    {"nothing", u"ab", 2, u"", STATUS_SUCCESS, u"ab", false},
};

// Shared by both append tests, so the two routines cannot drift apart in status, text, capacity or
// what they write past the end.
void ExpectAppended(const AppendCase& c, const CountedBuffer& b, NTSTATUS status) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(LowBytes(Text(b.string)), LowBytes(c.expected));
  EXPECT_EQ(b.string.MaximumLength, c.capacity * 2) << "the capacity changed";
  // Stays within the array even for a full string, since the capacities in the table are below its
  // 32 characters.
  const std::size_t end = c.expected.size();
  if (c.terminated) {
    EXPECT_EQ(b.buffer[end], 0) << "no terminator after the text";
  } else {
    EXPECT_EQ(b.buffer[end], kUntouched) << "a character was written past the text";
  }
  if (c.status != STATUS_SUCCESS) {
    // A routine that copied before checking the size would leave the first character of the tail
    // here.
    EXPECT_EQ(b.buffer[c.initial.size()], kUntouched) << "a partial append was written";
  }
}

TEST(RtlAppendUnicodeToString, AppendsWholeOrNotAtAll) {
  for (const AppendCase& c : kAppendCases) {
    CountedBuffer b(c.initial, c.capacity);
    const NTSTATUS status = RtlAppendUnicodeToString(&b.string, c.tail.c_str());
    ExpectAppended(c, b, status);
  }
}

TEST(RtlAppendUnicodeStringToString, AppendsWholeOrNotAtAll) {
  for (const AppendCase& c : kAppendCases) {
    CountedBuffer b(c.initial, c.capacity);
    std::u16string tail = c.tail;
    // Length and MaximumLength are equal, so the source claims no terminator and the routine has
    // to go by Length.
    const UNICODE_STRING source{static_cast<USHORT>(tail.size() * 2), static_cast<USHORT>(tail.size() * 2),
                                tail.data()};
    const NTSTATUS status = RtlAppendUnicodeStringToString(&b.string, &source);
    ExpectAppended(c, b, status);
  }
}

TEST(RtlAppendUnicodeToString, ANullSourceAppendsNothing) {
  CountedBuffer b(u"ab", 4);
  EXPECT_EQ(RtlAppendUnicodeToString(&b.string, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Text(b.string), u"ab");
}

TEST(RtlCopyUnicodeString, CopiesWhatFitsAndTerminatesWhenThereIsRoom) {
  struct Case {
    std::u16string source;
    USHORT capacity;
    std::u16string expected;
    bool terminated;
  };
  // Seven characters fill a capacity of 7 and leave no room for a terminator; a capacity of 4 cuts
  // the text. The empty source must still put a terminator at the start.
  const Case cases[] = {
      {u"Serial0", 10, u"Serial0", true},
      {u"Serial0", 7, u"Serial0", false},
      {u"Serial0", 4, u"Seri", false},
      {u"", 4, u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LowBytes(c.source) + " into " + std::to_string(c.capacity));
    // The old text must be replaced, not extended, and for the empty source its first character
    // has to become zero.
    CountedBuffer b(u"old", c.capacity);
    std::u16string source = c.source;
    const UNICODE_STRING from{static_cast<USHORT>(source.size() * 2), static_cast<USHORT>(source.size() * 2),
                              source.data()};
    RtlCopyUnicodeString(&b.string, &from);
    EXPECT_EQ(LowBytes(Text(b.string)), LowBytes(c.expected));
    EXPECT_EQ(b.buffer[c.expected.size()] == 0, c.terminated);
  }
}

TEST(RtlCopyUnicodeString, ANullSourceEmptiesTheDestination) {
  CountedBuffer b(u"old", 8);
  RtlCopyUnicodeString(&b.string, nullptr);
  EXPECT_EQ(b.string.Length, 0);
}

// The sign is that of the first string against the second: negative when the first sorts earlier.
struct CompareCase {
  std::u16string a;
  std::u16string b;
  bool caseInsensitive;
  int sign;
};

// With case respected, small letters sort after capitals because their codes are higher: 0x63 -
// 0x43 is positive. A string that is a prefix of the other sorts first. The accented pairs show
// that folding reaches beyond ASCII.
const CompareCase kCompareCases[] = {
    {u"CAPI20", u"CAPI20", false, 0},  {u"capi20", u"CAPI20", false, 1},  {u"capi20", u"CAPI20", true, 0},
    {u"WYX", u"wyx", true, 0},         {u"CAPI", u"CAPI20", false, -1},   {u"CAPI20", u"CAPI", true, 1},
    {u"ABC", u"ABD", true, -1},        {u"abd", u"ABC", true, 1},         {u"", u"", true, 0},
    {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true, 0},                       {u"\u00e9", u"\u00c9", false, 1},
};

// The comparison returns a difference whose size varies, so only its sign is compared.
int Sign(LONG v) { return (v > 0) - (v < 0); }

TEST(RtlCompareUnicodeString, OrdersByCharacterThenLength) {
  for (const CompareCase& c : kCompareCases) {
    std::u16string a = c.a;
    std::u16string b = c.b;
    const UNICODE_STRING sa{static_cast<USHORT>(a.size() * 2), static_cast<USHORT>(a.size() * 2), a.data()};
    const UNICODE_STRING sb{static_cast<USHORT>(b.size() * 2), static_cast<USHORT>(b.size() * 2), b.data()};
    EXPECT_EQ(Sign(RtlCompareUnicodeString(&sa, &sb, c.caseInsensitive)), c.sign)
        << LowBytes(a) << " vs " << LowBytes(b) << (c.caseInsensitive ? " ignoring case" : "");
    // Equality must agree with the ordering in each case: true exactly where the sign is 0.
    EXPECT_EQ(RtlEqualUnicodeString(&sa, &sb, c.caseInsensitive), c.sign == 0)
        << LowBytes(a) << " vs " << LowBytes(b) << (c.caseInsensitive ? " ignoring case" : "");
  }
}

TEST(RtlUpcaseUnicodeString, UpcasesInPlace) {
  CountedBuffer b(u"Com1 \u00e9\u00ff", 8);
  // Works in place because each character is read before its own position is written.
  EXPECT_EQ(RtlUpcaseUnicodeString(&b.string, &b.string, FALSE), STATUS_SUCCESS);
  // The last letter leaves Latin-1 when upcased, from 0xFF to 0x178, yet still takes one
  // character, so the length holds.
  EXPECT_EQ(Text(b.string), u"COM1 \u00c9\u0178");
}

TEST(RtlUpcaseUnicodeString, LeavesATooSmallDestinationAlone) {
  CountedBuffer source(u"abcd", 4);
  // Six bytes against the eight that the source needs.
  CountedBuffer destination(u"", 3);
  EXPECT_EQ(RtlUpcaseUnicodeString(&destination.string, &source.string, FALSE), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(destination.string.Length, 0);
  EXPECT_EQ(destination.buffer[0], kUntouched);
}

TEST(RtlUpcaseUnicodeString, AllocatesFromPoolAndFreesBackToZero) {
  const ULONG tag = MakePoolTag("Strg");
  const std::size_t before = ntctl::PoolBytesOutstanding(tag);
  CountedBuffer source(u"ghlp", 4);
  UNICODE_STRING upper;
  ASSERT_EQ(RtlUpcaseUnicodeString(&upper, &source.string, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(Text(upper), u"GHLP");
  // Four characters at two bytes each. No terminator is allocated here, unlike in the ANSI
  // conversions.
  EXPECT_EQ(ntctl::PoolBytesOutstanding(tag), before + 8);
  RtlFreeUnicodeString(&upper);
  EXPECT_EQ(upper.Buffer, nullptr);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(tag), before);
}

TEST(RtlUpcaseUnicodeString, ReportsNoMemoryWhenThePoolFails) {
  ntctl::FailPoolAllocation(MakePoolTag("Strg"), 1);
  CountedBuffer source(u"ghlp", 4);
  // Zeroed first, so the null check below can show that the failed call stored no pointer.
  UNICODE_STRING upper{};
  EXPECT_EQ(RtlUpcaseUnicodeString(&upper, &source.string, TRUE), STATUS_NO_MEMORY);
  EXPECT_EQ(upper.Buffer, nullptr);
}

}  // namespace

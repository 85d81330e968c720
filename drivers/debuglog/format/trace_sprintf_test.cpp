/*
 * Runs format strings through the formatter and compares the text, the answered length and the
 * closing NUL with what each profile should give. Format turns one call into an Outcome, a Case
 * pairs that with the expected text, and ExpectCases reports differences under the profile's name
 * and the format. SharedCases holds what the three profiles have in common and is run once for
 * each; the three tests after it hold the results expected of one profile. The last tests call
 * TraceSprintf directly, because they need a chosen buffer size, a null format or a NUL inside the
 * text.
 */
#include "trace_sprintf.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace {

// What one call produced: the text up to the answer, the answer itself, and
// whether the NUL stands where the answer says.
struct Outcome {
  // Kept only so that a failure message can name the format that caused it.
  std::string format;
  std::string text;
  ULONG answer;
  bool closed;
};

// Goes through the va_list entry, while the tests with their own buffers go through TraceSprintf,
// so both entries are exercised. The format must not be null here, because it is also copied into
// a std::string.
Outcome Format(const FormatProfile& profile, const char* format, ...) {
  std::array<char, 256> buffer;
  // The filler makes a missing NUL visible; an uninitialised byte could be zero by chance.
  buffer.fill('#');
  va_list arguments;
  va_start(arguments, format);
  const ULONG answer = TraceVSprintf(profile, buffer, format, arguments);
  va_end(arguments);
  // The answer is compared with the size first, so an answer of 256 or more is never used as an
  // index.
  const bool closed = answer < buffer.size() && buffer[answer] == '\0';
  // Without a NUL in the right place the text stays empty; ExpectCases stops at the closed flag
  // before it compares the text.
  return {format, std::string(buffer.data(), closed ? answer : 0), answer, closed};
}

struct Case {
  Outcome outcome;
  std::string expected;
};

void ExpectCases(const std::vector<Case>& cases, const char* profileName) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(profileName) + " format \"" + c.outcome.format + "\"");
    // A failed ASSERT leaves this function, so the remaining cases of the list are skipped, while
    // the two EXPECT checks below let the list go on.
    ASSERT_TRUE(c.outcome.closed) << "no NUL after the " << c.outcome.answer
                                  << " characters answered";
    EXPECT_EQ(c.outcome.text, c.expected);
    EXPECT_EQ(c.outcome.answer, c.expected.size());
  }
}

struct NamedProfile {
  const char* name;
  // Held by reference, so the row uses the profile object itself, which has to outlive the row.
  const FormatProfile& profile;
};

const std::array<NamedProfile, 3> AllProfiles{{
    {"debug-log", DebugLogFormatProfile},
    {"CAPI driver", CapiDriverFormatProfile},
    {"COM port", ComPortFormatProfile},
}};

// Everything here is the same in every build.
std::vector<Case> SharedCases(const FormatProfile& p) {
  // A typed pointer, so that the variable argument has the type and size that %s reads; NULL or a
  // plain 0 might be passed as a 32-bit integer.
  const char* nullText = nullptr;
  // Some results need working out. "%~4s" with "a" has three blanks, two in front and one behind.
  // "%8.3d" ends with width 3, as the later width replaces the 8. "%12345678d" reads 1234567 as
  // one width, then 8 as a new one, so 1 gets seven blanks. In "%00000007d" the zeros are flags
  // and 7 is the width. Of several justification flags the last one wins: "%-08d" fills with
  // zeros, "%0-8d" is left-justified. "%c" with 0x142 keeps the low byte 0x42, which is 'B'.
  return {
      // Plain text and the conversions.
      {Format(p, "plain text"), "plain text"},
      {Format(p, ""), ""},
      {Format(p, "%d", 1234), "1234"},
      {Format(p, "%d", 0), "0"},
      {Format(p, "%u", 0), "0"},
      {Format(p, "%u", 4294967295u), "4294967295"},
      {Format(p, "%x", 0xDEADBEEFu), "DEADBEEF"},
      {Format(p, "%X", 0xABCu), "ABC"},
      {Format(p, "%x", 0u), "0"},
      {Format(p, "%o", 8u), "10"},
      {Format(p, "%o", 0777u), "777"},
      {Format(p, "%b", 5u), "101"},
      {Format(p, "%b", 0u), "0"},
      {Format(p, "%b", 0x80000000u), "10000000000000000000000000000000"},
      {Format(p, "%s", "text"), "text"},
      {Format(p, "%S", "text"), "text"},
      {Format(p, "%s", nullText), "(null)"},
      {Format(p, "%S", nullText), "(null)"},
      {Format(p, "%c", 0x41), "A"},
      {Format(p, "%c", 0x142), "B"},
      {Format(p, "%%"), "%"},
      {Format(p, "%d%%", 50), "50%"},
      // Widths and justification.
      {Format(p, "%04lx", 31u), "001F"},
      {Format(p, "%02x", 10u), "0A"},
      {Format(p, "%02x ", 0xFFu), "FF "},
      {Format(p, "%6s", "ab"), "    ab"},
      {Format(p, "%-6s", "ab"), "ab    "},
      {Format(p, "%~6s", "ab"), "  ab  "},
      {Format(p, "%~5s", "ab"), "  ab "},
      {Format(p, "%~4s", "a"), "  a "},
      {Format(p, "%06s", "ab"), "0000ab"},
      {Format(p, "%3.3s", "abcdef"), "abcdef"},
      {Format(p, "%2s", "abc"), "abc"},
      {Format(p, "%5d", 42), "   42"},
      {Format(p, "%-5d", 42), "42   "},
      {Format(p, "%~5d", 42), "  42 "},
      {Format(p, "%05d", 42), "00042"},
      {Format(p, "%2d", 12345), "12345"},
      {Format(p, "%3.3d", 10), " 10"},
      {Format(p, "%5.5d", 1500), " 1500"},
      {Format(p, "%3.8d", 7), "       7"},
      {Format(p, "%8.3d", 7), "  7"},
      {Format(p, "%-08d", 7), "00000007"},
      {Format(p, "%0-8d", 7), "7       "},
      {Format(p, "%~-8d", 7), "7       "},
      {Format(p, "%-~8d", 7), "    7   "},
      {Format(p, "%0d", 7), "7"},
      {Format(p, "%5%"), "    %"},
      {Format(p, "%3c", 'x'), "  x"},
      {Format(p, "%6s", nullText), "(null)"},
      {Format(p, "%8s", nullText), "  (null)"},
      // A width of at most seven figures; an eighth starts a new width.
      {Format(p, "%00000007d", 1), "0000001"},
      {Format(p, "%12345678d", 1), "       1"},
      // "l", "L" and unknown characters before the letter change nothing.
      {Format(p, "%ld", 9), "9"},
      {Format(p, "%lu", 9u), "9"},
      {Format(p, "%Ld", 9), "9"},
      {Format(p, "%_q5d", 9), "    9"},
      {Format(p, "%-4lx|", 0xAu), "A   |"},
      // Each conversion starts afresh.
      {Format(p, "%-4d|%4d|", 1, 2), "1   |   2|"},
      {Format(p, "%04d%d", 1, 2), "00012"},
      // Lines the system builds.
      {Format(p, " %02d:%02d:%02d,%03d ", 14, 3, 7, 45), " 14:03:07,045 "},
      {Format(p, "S%02d=%03u ", 7, 5u), "S07=005 "},
      {Format(p, "S%02d=%05u ", 80, 65535u), "S80=65535 "},
      {Format(p, "%3.3d.%3.3d.%3.3d.%3.3d", 192, 168, 0, 1), "192.168.  0.  1"},
      {Format(p, "%1d %s %-8s", 1, "LCP  ", "CONF_REQ"), "1 LCP   CONF_REQ"},
      {Format(p, "x%04X", 0x57u), "x0057"},
      {Format(p, "?x%02x", 0x2Fu), "?x2F"},
      {Format(p, "%s%d", "CAPI20", 3), "CAPI203"},
      {Format(p, "%d (0x%x) ", 4660, 0x1234u), "4660 (0x1234) "},
      // The end of the format inside a conversion ends the output.
      {Format(p, "abc%"), "abc"},
      {Format(p, "abc%-5"), "abc"},
      {Format(p, "abc%l"), "abc"},
  };
}

// The cases contain finished outcomes, so the list is built anew for each profile. A missing NUL
// ends the list of that profile only; the loop goes on to the next.
TEST(TraceSprintf, SharedRulesHoldInEveryBuild) {
  for (const NamedProfile& named : AllProfiles) {
    ExpectCases(SharedCases(named.profile), named.name);
  }
}

TEST(TraceSprintf, DebugLogBuildPrintsSignsEscapesAndNoFloats) {
  const FormatProfile& p = DebugLogFormatProfile;
  // The sign comes on top of the width: "%5d" with -42 gives '-' and then a field of five, six
  // characters in all. In "%~7d" the figures 42 leave five blanks, three in front and two behind.
  // In "%f %d" the 7 belongs to %d, since %f takes no argument. An escaped percent sign starts no
  // conversion, so "\\%d" prints "%d" and the 4 stays unused. A single backslash at the end of the
  // format disappears.
  ExpectCases(
      {
          {Format(p, "%d", -1), "-1"},
          {Format(p, "%d", INT_MIN), "-2147483648"},
          {Format(p, "%d", INT_MAX), "2147483647"},
          // The width applies to the figures; the sign stands before the field.
          {Format(p, "%5d", -42), "-   42"},
          {Format(p, "%05d", -42), "-00042"},
          {Format(p, "%-5d|", -42), "-42   |"},
          {Format(p, "%~7d|", -42), "-   42  |"},
          {Format(p, "%9d", 1), "        1"},
          {Format(p, "%12d", 1), "           1"},
          // e, f and g take no argument and print nothing.
          {Format(p, "%f"), ""},
          {Format(p, "%f %d", 7), " 7"},
          {Format(p, "%e%g%5f%d", 3), "3"},
          // Backslash sequences.
          {Format(p, "a\\\\b"), "a\\b"},
          {Format(p, "\\b\\t\\v\\n\\r\\a\\f"), "\b\t\v\n\r\a\f"},
          {Format(p, "say \\\"hi\\\""), "say \"hi\""},
          {Format(p, "\\q\\%d", 4), "q%d"},
          {Format(p, "ab\\"), "ab"},
          {Format(p, "\\r\\n%03u\\r\\n", 7u), "\r\n007\r\n"},
      },
      "debug-log");
}

TEST(TraceSprintf, CapiDriverBuildPrintsUnsignedAndNarrowsWideWidths) {
  const FormatProfile& p = CapiDriverFormatProfile;
  // Here %d prints the 32 bits as unsigned, so -42 becomes 4294967296 - 42 = 4294967254, which is
  // longer than the width 5 and is not cut. Width 8 still works as written, but 9 and 12 are
  // expected to give a field of two characters, whether it is filled with blanks or zeros, or
  // left-justified: "%-12s|" with "a" gives "a |".
  ExpectCases(
      {
          {Format(p, "%d", -1), "4294967295"},
          {Format(p, "%d", INT_MIN), "2147483648"},
          {Format(p, "%5d", -42), "4294967254"},
          {Format(p, "%8d", 1), "       1"},
          {Format(p, "%9d", 1), " 1"},
          {Format(p, "%12d", 5), " 5"},
          {Format(p, "%-12s|", "a"), "a |"},
          {Format(p, "%012x", 0xAu), "0A"},
          {Format(p, "%f %d", 7), " 7"},
          {Format(p, "a\\\\b\\n\\q"), "a\\b\nq"},
          {Format(p, "ab\\"), "ab"},
      },
      "CAPI driver");
}

TEST(TraceSprintf, ComPortBuildKeepsBackslashesAndPrintsPercentForFloats) {
  const FormatProfile& p = ComPortFormatProfile;
  // The percent sign printed for e, f and g obeys the width, so "%3f" gives two blanks and the
  // sign, and it still uses up no argument. The backslash is an ordinary character in this profile
  // and does not shield the percent sign after it: "\\%d" with 4 prints a backslash and 4, where
  // the debug-log profile prints "%d".
  ExpectCases(
      {
          {Format(p, "%d", -1), "4294967295"},
          {Format(p, "%9d", 1), " 1"},
          {Format(p, "%12d", 5), " 5"},
          {Format(p, "%f"), "%"},
          {Format(p, "%e%g %d", 7), "%% 7"},
          {Format(p, "%3f"), "  %"},
          {Format(p, "a\\nb"), "a\\nb"},
          {Format(p, "ab\\"), "ab\\"},
          {Format(p, "\\%d", 4), "\\4"},
          {Format(p, "\r\n%03u\r\n", 7u), "\r\n007\r\n"},
          {Format(p, "   Chars sent:     %ld\r\n", 1234), "   Chars sent:     1234\r\n"},
      },
      "COM port");
}

// A zero character is text like any other: it neither ends the output nor drops out of the count.
// The answer 3 covers 'a', the zero and 'b', so strlen on such a buffer would give 1 instead.
TEST(TraceSprintf, CharacterOfZeroIsCountedAsWritten) {
  std::array<char, 8> buffer;
  buffer.fill('#');
  EXPECT_EQ(TraceSprintf(DebugLogFormatProfile, buffer, "a%cb", 0), 3u);
  // Both strings are built with an explicit length of 4; built as C strings they would end at the
  // inner zero, and 'b' and the closing NUL would go unchecked.
  EXPECT_EQ(std::string(buffer.data(), 4), std::string("a\0b\0", 4));
}

// A null format is treated like an empty one: the answer is 0 and the buffer still gets its NUL.
TEST(TraceSprintf, NullFormatGivesEmptyText) {
  std::array<char, 4> buffer;
  buffer.fill('#');
  EXPECT_EQ(TraceSprintf(DebugLogFormatProfile, buffer, nullptr), 0u);
  EXPECT_EQ(buffer[0], '\0');
}

// A long text is cut at the buffer's end: the last byte of the buffer takes
// the NUL, and the byte after it is never touched.
TEST(TraceSprintf, LongTextStopsAtTheBufferBound) {
  // Longer than every bound below, so "%s" with this text has to be cut in each case that uses it.
  const std::string longText(1000, 'z');
  struct BoundCase {
    const char* what;
    std::size_t size;
    std::string expected;
    // A plain function pointer, to which only lambdas without captures convert; that is why the
    // long text comes in as a parameter.
    ULONG (*format)(std::span<char>, const char*);
  };
  // Each expected text is one character shorter than its bound, because the NUL takes the last
  // byte. With "%~9999999s" nearly five million blanks come before the 'x', so five bytes of text
  // are all blanks, whereas the left-justified width shows the 'x' first. In three bytes "-42"
  // keeps the sign and one figure.
  const std::vector<BoundCase> cases = {
      {"long string", 8, "zzzzzzz",
       [](std::span<char> b, const char* t) {
         return TraceSprintf(DebugLogFormatProfile, b, "%s", t);
       }},
      {"long literal text", 5, "abcd",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "abcdefghijklmnop");
       }},
      {"huge width", 6, "     ",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "%9999999d", 1);
       }},
      {"huge left-justified width", 6, "x    ",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "%-9999999s", "x");
       }},
      {"huge centred width", 6, "     ",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "%~9999999s", "x");
       }},
      {"sign then figures", 3, "-4",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "%d", -42);
       }},
      {"escape at the bound", 3, "a\n",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "a\\n\\n\\n");
       }},
      {"text that just fits", 4, "abc",
       [](std::span<char> b, const char*) {
         return TraceSprintf(DebugLogFormatProfile, b, "abc");
       }},
      {"room for the NUL only", 1, "",
       [](std::span<char> b, const char* t) {
         return TraceSprintf(DebugLogFormatProfile, b, "%s", t);
       }},
      {"COM-port long string", 8, "zzzzzzz",
       [](std::span<char> b, const char* t) {
         return TraceSprintf(ComPortFormatProfile, b, "%s", t);
       }},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Larger than every bound in the table, so the bytes from the bound onward serve as a guard
    // zone whose filler must survive.
    std::array<char, 64> memory;
    memory.fill('#');
    const ULONG answer = c.format(std::span<char>(memory.data(), c.size), longText.c_str());
    EXPECT_EQ(answer, c.expected.size());
    EXPECT_EQ(std::string(memory.data(), c.expected.size()), c.expected);
    EXPECT_EQ(memory[c.expected.size()], '\0') << "no NUL closing the cut text";
    for (std::size_t i = c.size; i < memory.size(); ++i) {
      ASSERT_EQ(memory[i], '#') << "byte " << i << " past a bound of " << c.size << " was written";
    }
    // The same call into a buffer of exactly that size, so that the sanitizer
    // sees any write past it.
    auto exact = std::make_unique<char[]>(c.size);
    // Only the answer is compared again; it must not depend on what memory lies behind the buffer.
    EXPECT_EQ(c.format(std::span<char>(exact.get(), c.size), longText.c_str()), answer);
  }
}

// With no byte at all there is no place even for the NUL, so the answer is 0 and the byte at the
// span's address keeps its filler.
TEST(TraceSprintf, EmptyBufferTakesNothing) {
  std::array<char, 1> memory{'#'};
  EXPECT_EQ(TraceSprintf(DebugLogFormatProfile, std::span<char>(memory.data(), 0), "abc"), 0u);
  EXPECT_EQ(memory[0], '#');
}

}  // namespace

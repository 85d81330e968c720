/*
 * Sets a virtual clock to chosen ticks, increment, system time and time zone, then compares the
 * time routines' results with values worked out by hand. Since the clock moves under the test's
 * control, the stall and the date text can be checked exactly.
 */
#include "time_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ntctl/clock.h"
#include "testsupport/virtual_clock.h"

namespace {

TEST(GetTickCountMs, IsTicksTimesIncrementIn64BitsCutToU32) {
  struct Case {
    ULONG64 ticks;
    ULONG increment;
    ULONG expected;
  } cases[] = {
      {0, 100'000, 0},
      {7, 156'250, 109},  // 15.625 ms ticks: 109.375 ms
      {429'496'730, 100'000, 4},  // 4,294,967,300 ms: wrapped past 2^32
      {300'000, 156'250, 4'687'500},  // the product needs more than 32 bits
      {4'294'967'295u, 10'000, 4'294'967'295u},  // the last value before the wrap
  };
  for (const Case& c : cases) {
    testsupport::UseVirtualClock({.tickCount = c.ticks, .timeIncrement = c.increment});
    // A value that no case expects, so an output left unwritten fails even where 0 is due.
    ULONG ms = 0xDEADBEEF;
    EXPECT_EQ(GetTickCountMs(&ms), 1u);
    EXPECT_EQ(ms, c.expected) << c.ticks << " ticks of " << c.increment;
    EXPECT_EQ(GetTickMs(), c.expected);
  }
}

TEST(StallMicroseconds, StallsTheWholeTimeOnTheClock) {
  testsupport::UseVirtualClock();
  std::int64_t before = ntctl::InterruptTime();
  EXPECT_EQ(StallMicroseconds(120), 1u);
  // 120 is not a multiple of the 50 µs slice, so a lost or rounded-up remainder would show as 100
  // or 150.
  EXPECT_EQ(ntctl::InterruptTime() - before, 120 * ntctl::kClockMicrosecond);
}

// 5 March 2001, 08:07 UTC; with a bias of -60 minutes the local time is 09:07.
constexpr std::int64_t kMarch5th2001At0807Utc = (146'160LL * 86'400 + 8 * 3'600 + 7 * 60) * ntctl::kClockSecond;

class FormatFaxDateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseVirtualClock({.systemTime = kMarch5th2001At0807Utc, .timeZoneBiasMinutes = -60});
  }
};

TEST_F(FormatFaxDateTimeTest, WritesLocalTimeInEachStyle) {
  struct Case {
    ULONG style;
    const char* expected;
  } cases[] = {{1, "05.03.01 09:07"}, {2, "01.03.05 09:07"}, {3, "03/05/01 09:07"}, {0, "03/05/01 09:07"}};
  // Styles 3 and 0 both stand for "any other style" and must give the month-first text.
  for (const Case& c : cases) {
    char buffer[FAX_DATE_TIME_LENGTH + 1];
    EXPECT_EQ(FormatFaxDateTime(buffer, sizeof buffer, c.style), 1u);
    EXPECT_STREQ(buffer, c.expected) << "style " << c.style;
  }
}

TEST_F(FormatFaxDateTimeTest, ShortBufferGetsACutTextAndNoOverrun) {
  char buffer[10];
  std::memset(buffer, '#', sizeof buffer);
  // Size 6 leaves room for five characters and the NUL; the '#' bytes from index 6 on show that
  // nothing was written past it.
  FormatFaxDateTime(buffer, 6, 1);
  EXPECT_STREQ(buffer, "05.03");
  EXPECT_EQ(std::string(buffer + 6, 4), "####");
}

}  // namespace

/*
 * Moves the virtual clock by 1.5 seconds and checks that the tick count, UTC, local time and file
 * time all follow it.
 */
#include <gtest/gtest.h>

#include "testsupport/virtual_clock.h"
#include "win32_test_support.h"

namespace {

TEST(UserTimeTest, TickCountAndTimesFollowThePlatformClock) {
  testsupport::UseVirtualClock({.timeZoneBiasMinutes = -60});  // from 2000-01-01 00:00:00 UTC, a Saturday

  const DWORD start = GetTickCount();
  ntctl::AdvanceClock(1500 * ntctl::kClockMillisecond);
  // The unsigned difference stays right even if the count wraps in between.
  EXPECT_EQ(GetTickCount() - start, 1500u);

  SYSTEMTIME utc;
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wYear, 2000);
  EXPECT_EQ(utc.wMonth, 1);
  EXPECT_EQ(utc.wDay, 1);
  EXPECT_EQ(utc.wDayOfWeek, 6);
  EXPECT_EQ(utc.wHour, 0);
  EXPECT_EQ(utc.wSecond, 1);
  EXPECT_EQ(utc.wMilliseconds, 500);
  SYSTEMTIME local;
  GetLocalTime(&local);
  EXPECT_EQ(local.wHour, 1) << "local time is an hour ahead with a bias of -60 minutes";
  EXPECT_EQ(local.wMinute, 0);
  FILETIME fileTime;
  GetSystemTimeAsFileTime(&fileTime);
  const auto since1601 = (ULONGLONG{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
  // File times count units of 100 ns: 1500 ms times 10'000 is 15'000'000.
  EXPECT_EQ(since1601, static_cast<ULONGLONG>(testsupport::kVirtualStartSystemTime) + 15'000'000);
  // Gives the real clock back to the tests that run later in this process.
  testsupport::UseRealClock();
}

}  // namespace

/*
 * Reads the platform clock and converts its times, which count 100-nanosecond ticks from 1601. The
 * queries and the local time conversions hold the dispatcher lock while they read the clock or the
 * time zone bias, so a caller must not already hold it. Splitting a time into calendar fields is
 * pure arithmetic and takes no lock.
 */
#include "nt/time.h"

#include "dispatcher.h"
#include "ntctl/fatal.h"

namespace {

constexpr LONGLONG kTicksPerMillisecond = 10'000;
constexpr LONGLONG kTicksPerDay = 86'400LL * 1000 * kTicksPerMillisecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kDaysTo1970 = 134'774;

}  // namespace

void KeQueryTickCount(PLARGE_INTEGER TickCount) {
  KiLockGuard lock(KiDispatcherLock());
  TickCount->QuadPart = static_cast<LONGLONG>(KiTickCountLocked());
}

ULONG KeQueryTimeIncrement() {
  KiLockGuard lock(KiDispatcherLock());
  return KiTimeIncrementLocked();
}

void KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
  KiLockGuard lock(KiDispatcherLock());
  CurrentTime->QuadPart = KiSystemTimeLocked();
}

ULONGLONG KeQueryInterruptTime() {
  KiLockGuard lock(KiDispatcherLock());
  return static_cast<ULONGLONG>(KiInterruptTimeLocked());
}

void ExSystemTimeToLocalTime(PLARGE_INTEGER SystemTime, PLARGE_INTEGER LocalTime) {
  KiLockGuard lock(KiDispatcherLock());
  // The bias is what local time lacks to system time: with a bias of one hour, 12:00 system time
  // is 11:00 local. The reverse conversion adds it back.
  LocalTime->QuadPart = SystemTime->QuadPart - KiTimeZoneBiasLocked();
}

void ExLocalTimeToSystemTime(PLARGE_INTEGER LocalTime, PLARGE_INTEGER SystemTime) {
  KiLockGuard lock(KiDispatcherLock());
  SystemTime->QuadPart = LocalTime->QuadPart + KiTimeZoneBiasLocked();
}

// Takes times from zero upwards. Even the largest 64-bit time falls in year 30828, so the year
// fits a CSHORT.
void RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields) {
  NT_ASSERT_MSG(Time->QuadPart >= 0, "RtlTimeToTimeFields on a negative time %lld",
                static_cast<long long>(Time->QuadPart));
  LONGLONG days = Time->QuadPart / kTicksPerDay;
  LONGLONG rest = Time->QuadPart % kTicksPerDay;
  // 1601-01-01 was a Monday.
  TimeFields->Weekday = static_cast<CSHORT>((days + 1) % 7);
  TimeFields->Hour = static_cast<CSHORT>(rest / (3600 * 1000 * kTicksPerMillisecond));
  TimeFields->Minute = static_cast<CSHORT>(rest / (60 * 1000 * kTicksPerMillisecond) % 60);
  TimeFields->Second = static_cast<CSHORT>(rest / (1000 * kTicksPerMillisecond) % 60);
  TimeFields->Milliseconds = static_cast<CSHORT>(rest / kTicksPerMillisecond % 1000);

  // Civil date from a day count, on 400-year eras that start on March 1st.
  LONGLONG z = days - kDaysTo1970 + 719'468;
  // An era has 146'097 days. For 1601-01-01, days is 0 and z is 584'694, giving era 4 and day 306
  // within it.
  LONGLONG era = (z >= 0 ? z : z - 146'096) / 146'097;
  LONGLONG dayOfEra = z - era * 146'097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next year.
  LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March, where each run of five has 153 days. Day 306 gives index 10, which
  // becomes January, day 1, and the year moves on from 1600 to 1601.
  LONGLONG monthIndex = (5 * dayOfYear + 2) / 153;
  LONGLONG day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  LONGLONG month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  LONGLONG year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  TimeFields->Year = static_cast<CSHORT>(year);
  TimeFields->Month = static_cast<CSHORT>(month);
  TimeFields->Day = static_cast<CSHORT>(day);
}

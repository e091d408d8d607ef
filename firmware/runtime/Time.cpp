// Time and locale of the firmware build's C library: the real-time clock through the
// runtime services, the "C" locale.
#include <locale.h>
#include <stddef.h>
#include <sys/time.h>
#include <time.h>

#include "firmware/runtime/Runtime.h"

extern "C" {

EFI_RUNTIME_SERVICES *gAm4RtRuntimeServices = nullptr;

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(int Year, unsigned Month, unsigned Day) {
  // Years are counted from March, so the leap day comes last. Example: 1970-01-01 becomes year
  // 1969, era 4, year of era 369 and day of year 306; 4 * 146097 + 135080 - 719468 gives 0.
  Year -= Month <= 2;
  const long long Era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  // The month term gives the days before each month counted from March: 0, 31, 61, 92 and so on.
  const unsigned DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<long long>(DayOfEra) - 719468;
}

char gDecimalPoint[] = ".";
char gEmpty[] = "";
struct lconv gLocale = {gDecimalPoint, gEmpty, gEmpty};

}  // namespace

time_t time(time_t *Out) {
  time_t Now = 0;
  EFI_TIME Time;
  // Without runtime services, or when GetTime fails, the result stays 0 and Time is not read.
  if (gAm4RtRuntimeServices != nullptr && !EFI_ERROR(gAm4RtRuntimeServices->GetTime(&Time, nullptr))) {
    Now = DaysFromCivil(Time.Year, Time.Month, Time.Day) * 86400 + Time.Hour * 3600 + Time.Minute * 60 + Time.Second;
  }
  if (Out != nullptr) {
    *Out = Now;
  }
  return Now;
}

clock_t clock(void) { return static_cast<clock_t>(time(nullptr) * CLOCKS_PER_SEC); }

int gettimeofday(struct timeval *Tv, void *) {
  if (Tv != nullptr) {
    Tv->tv_sec = time(nullptr);
    Tv->tv_usec = 0;
  }
  return 0;
}

struct tm *gmtime_r(const time_t *T, struct tm *Out) {
  long long Days = *T / 86400;
  long long Seconds = *T % 86400;
  // Division truncates toward zero, so times before 1970 are moved down a day: -1 becomes day -1,
  // second 86399.
  if (Seconds < 0) {
    Seconds += 86400;
    Days--;
  }
  Out->tm_hour = static_cast<int>(Seconds / 3600);
  Out->tm_min = static_cast<int>(Seconds / 60 % 60);
  Out->tm_sec = static_cast<int>(Seconds % 60);
  // 11 is Thursday's 4 plus 7, which keeps the sum positive when Days % 7 is negative.
  Out->tm_wday = static_cast<int>((Days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  long long Z = Days + 719468;
  const long long Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const unsigned DayOfEra = static_cast<unsigned>(Z - Era * 146097);
  // Leap days are taken out before dividing by 365, so that the last day of the era, 146096, gives
  // 145999 / 365 = 399 and not 400.
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthPrime = (5 * DayOfYear + 2) / 153;
  const unsigned Day = DayOfYear - (153 * MonthPrime + 2) / 5 + 1;
  const unsigned Month = MonthPrime < 10 ? MonthPrime + 3 : MonthPrime - 9;
  // January and February belong to the March-based year before, so they add one.
  long long Year = static_cast<long long>(YearOfEra) + Era * 400 + (Month <= 2);
  Out->tm_year = static_cast<int>(Year - 1900);
  Out->tm_mon = static_cast<int>(Month - 1);
  Out->tm_mday = static_cast<int>(Day);
  Out->tm_yday = static_cast<int>(Days - DaysFromCivil(static_cast<int>(Year), 1, 1));
  Out->tm_isdst = 0;
  return Out;
}

struct tm *gmtime(const time_t *T) {
  static struct tm Shared;
  return gmtime_r(T, &Shared);
}

struct lconv *localeconv(void) { return &gLocale; }

char *setlocale(int, const char *Locale) {
  static char Name[] = "C";
  // Null, an empty name and "C" select the one locale there is; other names fail with null.
  return Locale == nullptr || Locale[0] == 0 || (Locale[0] == 'C' && Locale[1] == 0) ? Name : nullptr;
}

}  // extern "C"

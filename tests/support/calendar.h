#pragma once
// Calendar times for tests: a broken-down time, and the seconds of a UTC time.

#include <ctime>

namespace tevo::testing {

inline std::tm Tm(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

inline std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm = Tm(year, month, day, hour, minute, second);
  return timegm(&tm);
}

}  // namespace tevo::testing

#include "common/calendar.h"

#include <ctime>

std::optional<double> calendar_seconds(clock_zone zone, int year, int month, int day, int hour,
                                       int minute, double second) {
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second >= 61) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_isdst = -1;
  const std::time_t at = zone == clock_zone::local ? std::mktime(&fields) : timegm(&fields);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<double>(at) + second;
}

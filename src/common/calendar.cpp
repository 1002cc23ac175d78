/*
 * Converts calendar fields to Unix seconds, and ISO text to those fields. parse_iso_time() checks
 * the text's shape piece by piece, then leaves the ranges to calendar_seconds().
 */
#include "common/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::optional<double> calendar_seconds(clock_zone zone, int year, int month, int day, int hour,
                                       int minute, double second) {
  // Seconds may run up to just under 61, which leaves room for a leap second.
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
  // Lets mktime work out whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  const std::time_t at = zone == clock_zone::local ? std::mktime(&fields) : timegm(&fields);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  // The seconds were left at 0 in `fields`, so adding them here keeps their fraction.
  return static_cast<double>(at) + second;
}

std::optional<double> parse_iso_time(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
  double second = 0;
  // `used` must be 10 so that each field has its full width: "2026-1-16" matches all three numbers
  // but uses only 9 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) {
    return std::nullopt;
  }
  std::string rest = text.substr(10);
  if (!rest.empty()) {
    int more = 0;
    if (std::sscanf(rest.c_str(), "T%2d:%2d%n", &hour, &minute, &more) != 2 || more != 6) {
      return std::nullopt;
    }
    rest = rest.substr(6);
    if (!rest.empty() && rest[0] == ':') {
      char* end = nullptr;
      // For ":45.678Z" this reads 45.678 and leaves "Z", the ending any text with a time must
      // have.
      second = std::strtod(rest.c_str() + 1, &end);
      if (end == rest.c_str() + 1) return std::nullopt;
      rest = end;
    }
    if (rest != "Z") return std::nullopt;
  }
  return calendar_seconds(clock_zone::utc, year, month, day, hour, minute, second);
}

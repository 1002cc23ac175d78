// A calendar reading as Unix seconds: one check of the fields for every
// reader of dates (frame names and EXIF times, the monitor's own files).
#pragma once

#include <optional>

enum class clock_zone { local, utc };  // local: this machine's time zone

// None when the fields are not a real date from 1970 on.
std::optional<double> calendar_seconds(clock_zone zone, int year, int month, int day, int hour,
                                       int minute, double second);

// A calendar reading as Unix seconds: one check of the fields for every
// reader of dates (frame names and EXIF times, the monitor's own files).
#pragma once

#include <optional>
#include <string>

enum class clock_zone { local, utc };  // local: this machine's time zone

// None when the fields are not a real date from 1970 on.
std::optional<double> calendar_seconds(clock_zone zone, int year, int month, int day, int hour,
                                       int minute, double second);

// "2026-12-16T01:23:45.678Z" (the monitor's times, a container's creation
// time: UTC) as Unix seconds; none when the text is not such a time. A date
// alone ("2026-12-16") or a time without seconds are taken too, for
// people's --from and --to.
std::optional<double> parse_iso_time(const std::string& text);

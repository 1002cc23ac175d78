/*
 * Finds when a recorded frame was taken by trying sources in turn: a timestamp in the file's name,
 * then EXIF, then the modification time. Each of the first two returns an empty optional when it
 * has no answer, which passes control to the next. Container times of videos take a separate way,
 * with a lower bound on the date.
 */
#include "monitor/input/frame_times.h"

#include <libexif/exif-data.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common/calendar.h"

namespace {

std::optional<double> local_time(int year, int month, int day, int hour, int minute,
                                 double second) {
  return calendar_seconds(clock_zone::local, year, month, day, hour, minute, second);
}

std::optional<double> exif_capture_time(const std::string& path) {
  const std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(
      exif_data_new_from_file(path.c_str()), &exif_data_unref);
  if (!data) return std::nullopt;
  // The original capture time is preferred; the digitized one is used when the first is missing,
  // does not parse or is refused by the calendar.
  for (const ExifTag tag : {EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_DATE_TIME_DIGITIZED}) {
    ExifEntry* entry = exif_data_get_entry(data.get(), tag);
    if (!entry) continue;
    char text[64] = {};
    exif_entry_get_value(entry, text, sizeof text);
    int year, month, day, hour, minute, second;
    if (std::sscanf(text, "%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) == 6) {
      if (const auto at = local_time(year, month, day, hour, minute, second)) return at;
    }
  }
  return std::nullopt;
}

}  // namespace

const char* time_origin_text(time_origin origin) {
  switch (origin) {
    case time_origin::name:
      return "the timestamps in their names";
    case time_origin::capture:
      return "their recorded capture times (EXIF)";
    case time_origin::modified:
      return "their files' modification times";
  }
  return "";
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` digits at `at` into `value`, and steps past them.
bool digits(const std::string& text, std::size_t& at, int count, int& value) {
  // On failure `at` stays where the digits ended and `value` holds a partial number, so the caller
  // must drop both.
  value = 0;
  for (int k = 0; k < count; ++k, ++at) {
    if (at >= text.size() || !digit(text[at])) return false;
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

// Steps past one of `separators`, if one stands at `at`.
void skip_one(const std::string& text, std::size_t& at, const char* separators) {
  if (at < text.size() && std::strchr(separators, text[at]) != nullptr) ++at;
}

}  // namespace

std::optional<double> time_in_name(const std::string& file_name) {
  // Year (19xx or 20xx), month, day, then hour, minute, second, each
  // field's digits kept apart by at most one separator, and no digit just
  // before or after: the first such run decides.
  const std::string name = std::filesystem::path(file_name).filename().string();
  // For "IMG_20240101_120000.jpg" the scan passes over "IMG_" and starts at index 4, giving 2024,
  // 1, 1, 12, 0, 0.
  for (std::size_t start = 0; start + 4 <= name.size(); ++start) {
    if (start > 0 && digit(name[start - 1])) continue;
    if (name.compare(start, 2, "19") != 0 && name.compare(start, 2, "20") != 0) continue;
    std::size_t at = start;
    int f[6];
    // Entry k lists what may follow field k. The last is empty, so the character after the seconds
    // stays in place for the digit test below.
    const char* const after[6] = {"-_.", "-_.", "-_T ", "-_:.h", "-_:.m", ""};
    bool whole = true;
    for (int k = 0; k < 6 && whole; ++k) {
      whole = digits(name, at, k == 0 ? 4 : 2, f[k]);
      if (whole) skip_one(name, at, after[k]);
    }
    // A longer number is no timestamp: "20240101_1200005" is refused for its last 5.
    if (!whole || (at < name.size() && digit(name[at]))) continue;
    // A run of the right shape that is no valid date ends the search too, and the caller goes on
    // to EXIF.
    return local_time(f[0], f[1], f[2], f[3], f[4], f[5]);
  }
  return std::nullopt;
}

frame_time time_of_frame_file(const std::string& path) {
  if (const auto at = time_in_name(path)) return {*at, time_origin::name};
  if (const auto at = exif_capture_time(path)) return {*at, time_origin::capture};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw std::runtime_error("cannot read the time of frame \"" + path +
                             "\": " + std::strerror(errno));
  }
  return {static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec * 1e-9,
          time_origin::modified};
}

std::optional<double> creation_time_of(const std::string& recorded) {
  // Muxers write zero, or a date before the epoch, when they know none.
  const double first_real_s = 365 * 24 * 3600.0;  // 1971-01-01
  const std::optional<double> at = parse_iso_time(recorded);
  // The bound is 31,536,000 s, so a recorded 1970-01-01 (0 s) is dropped and 2012-09-13 is kept.
  // On an empty result the video source counts from the start of its run.
  if (!at || *at < first_real_s) return std::nullopt;
  return at;
}

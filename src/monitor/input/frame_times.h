// When a recorded frame was taken, on the source's own clock: a folder's
// frames by a timestamp in the file's name, else the picture's recorded
// capture time (EXIF), else the file's modification time; a video file by
// the creation time its container records. Times are seconds since the
// Unix epoch; a camera's name and EXIF times are its local time, read in
// this machine's time zone.
#pragma once

#include <optional>
#include <string>

enum class time_origin { name, capture, modified };
const char* time_origin_text(time_origin origin);  // "their names", ...

struct frame_time {
  double seconds;  // since the epoch
  time_origin origin;
};

// "2012-09-13_07_18_15.jpg", "IMG_20240101_120000.jpg",
// "cam-2024-01-01T12:00:00.png": a date and a time of day, in that order.
std::optional<double> time_in_name(const std::string& file_name);

// The file's time by the first of the three ways that answers (its
// modification time always does). Throws, naming the file, when it
// cannot even be looked at.
frame_time time_of_frame_file(const std::string& path);

// A container's recorded creation time ("2012-09-13T07:18:15.000000Z"),
// unless it is none (unreadable, or the zero or early date muxers write
// when they know none).
std::optional<double> creation_time_of(const std::string& recorded);

// What the libraries under the monitor would print on stderr themselves:
// FFmpeg's lines (which name the URL, password and all, for every damaged
// packet) and OpenCV's warnings about a back end that could not open a
// source. The monitor says what went wrong in its own words instead. Only
// the libraries' own lines are held back: stderr itself stays open, so no
// line of another thread is lost while a stream is opened or retried.
#pragma once

// From now on, for the whole process; safe to call again.
void drop_ffmpeg_log();

// OpenCV's log silent for its lifetime, then as it was. The level is the
// whole process's: where several cameras' lifetimes overlap, the first made
// silences it and the last gone puts it back.
class quiet_opencv_log {
 public:
  quiet_opencv_log();
  ~quiet_opencv_log();
  quiet_opencv_log(const quiet_opencv_log&) = delete;
  quiet_opencv_log& operator=(const quiet_opencv_log&) = delete;
};

// Holding back what an image decoder of OpenCV's prints on stderr while it
// reads one file (libtiff's warnings, say: JPEG and PNG are read by
// image_codec, which holds theirs back itself), so the program's
// error is one clear line. Only around a read of milliseconds: for the whole
// process, every thread's lines are lost meanwhile, so never around an open
// of a stream (see monitor/input/library_logs.h).
#pragma once

// Points stderr at /dev/null for its lifetime, then back where it was.
class quiet_stderr {
 public:
  quiet_stderr();
  ~quiet_stderr();
  quiet_stderr(const quiet_stderr&) = delete;
  quiet_stderr& operator=(const quiet_stderr&) = delete;

 private:
  int saved_ = -1;
};

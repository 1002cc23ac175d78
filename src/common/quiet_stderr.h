// Holding back what an image decoder of OpenCV's prints on stderr while it
// reads one file (libtiff's warnings, say: JPEG and PNG are read by
// image_codec, which holds theirs back itself), so the program's
// error is one clear line. Only around a read of milliseconds, and never
// around an open of a stream (see monitor/input/library_logs.h): the
// libraries' lines of every thread are lost meanwhile. The program's own
// lines are not: they go to own_stderr.
#pragma once

// Points stderr at /dev/null while any lives: several threads may each hold
// one at once (cameras of one process), and the first one in turns stderr
// away, the last one out brings it back.
class quiet_stderr {
 public:
  quiet_stderr();
  ~quiet_stderr();
  quiet_stderr(const quiet_stderr&) = delete;
  quiet_stderr& operator=(const quiet_stderr&) = delete;
};

// While one lives, fd() is the process's own stderr: STDERR_FILENO, or the
// stream a living quiet_stderr turned away; no quiet_stderr begins or ends
// meanwhile, so hold it only for a write.
class own_stderr {
 public:
  own_stderr();
  ~own_stderr();
  own_stderr(const own_stderr&) = delete;
  own_stderr& operator=(const own_stderr&) = delete;
  int fd() const;
};

// Holding back what libraries print on stderr while they open a file or a
// stream (decoders and video back ends report their own failures there), so
// the program's error is one clear line.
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

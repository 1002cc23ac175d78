// A file of the monitor's records (its events, its states) that a full disk,
// a file-size limit or a read-only remount does not stop: a record the file
// refuses is counted, said once, and left out whole, while every other
// output goes on; the file takes records again as soon as it can, and the
// gap is told then.
#pragma once

#include <optional>
#include <string>

#include "monitor/output/line_file.h"

// Records a file could not take, from the first to the last refused.
struct record_gap {
  std::string file;  // its path
  long records = 0;
  std::string from, to;  // the records' times
};

class record_file {
 public:
  record_file(const std::string& path, bool append) : path_(path), file_(path, append) {}

  // `time`: the record's, for the gap. Returns whether it was written.
  bool write(const std::string& line, const std::string& time);
  // The gap ended by the last write that went in, once.
  std::optional<record_gap> take_gap();
  // Every record refused since the start.
  long refused() const { return refused_total_; }
  bool was_empty() const { return file_.was_empty(); }

 private:
  std::string path_;
  line_file file_;
  record_gap gap_;  // records > 0 while refused
  std::optional<record_gap> ended_;
  long refused_total_ = 0;
};

// A text file written a whole line at a time: every line is one write, so
// the file on disk never holds half a line, even after a kill -9 (but for
// the one being written). A write that fails is an error naming the file.
#pragma once

#include <string>

class line_file {
 public:
  // "" means standard output. `append` keeps what the file holds (a
  // service restarted goes on where it was) instead of emptying it.
  explicit line_file(const std::string& path, bool append = false);
  ~line_file();
  line_file(const line_file&) = delete;
  line_file& operator=(const line_file&) = delete;

  // `line` without its line end.
  void write_line(const std::string& line);
  const std::string& name() const { return name_; }
  // Whether the file held nothing when it was opened (a header is due).
  bool was_empty() const { return empty_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool empty_ = true;
  std::string name_;
};

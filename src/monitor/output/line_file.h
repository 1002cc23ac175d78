// A text file written a whole line at a time: every line is one write, so
// the file on disk never holds half a line, even after a kill -9 (but for
// the one being written), and a write the disk takes only in part (full, a
// file-size limit) is cut back to the last whole line. A file appended to
// that ends inside a line (a crash mid-write on another system, a disk
// that filled before this was mended) has that tail set aside first.
#pragma once

#include <stdexcept>
#include <string>

// A write the file refused; the file still ends with a whole line.
class line_refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class line_file {
 public:
  // "" means standard output. `append` keeps what the file holds (a
  // service restarted goes on where it was) instead of emptying it.
  explicit line_file(const std::string& path, bool append = false);
  ~line_file();
  line_file(const line_file&) = delete;
  line_file& operator=(const line_file&) = delete;

  // `line` without its line end. Throws line_refused naming the file and
  // why when it cannot be written whole; nothing of it stays in the file.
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

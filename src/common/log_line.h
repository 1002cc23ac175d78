// One line on stderr, with its level. Under the service manager, whose
// journal reads stderr (JOURNAL_STREAM names that stream), each line starts
// with its level as the journal takes it ("<4>warning: ..."), so that
// `journalctl -p warning` finds the warnings and errors; on a terminal, in
// a file or a pipe the lines read as they always did.
#pragma once

#include <string>
#include <utility>

enum class log_level { error = 3, warning = 4, info = 6 };

// `text` may hold several lines; each is written whole, so lines of two
// threads never mix. Each starts with the thread's tag, if it has one.
void log_line(log_level level, const std::string& text);

// While one lives, every line this thread logs starts with "NAME: ": in a
// process that watches several cameras, the camera the line is about.
class log_tag {
 public:
  explicit log_tag(std::string name);
  ~log_tag();
  log_tag(const log_tag&) = delete;
  log_tag& operator=(const log_tag&) = delete;

  // This thread's name, "" when it has none.
  static const std::string& current();

 private:
  std::string before_;
};

// `work` made to run under the calling thread's tag, for a thread it
// starts to do the camera's work.
template <class F>
auto under_log_tag(F work) {
  return [name = log_tag::current(), work = std::move(work)]() mutable {
    const log_tag tag(name);
    return work();
  };
}

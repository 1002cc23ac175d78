/*
 * Turns the exception of a refused line into a return value and a running gap, which the next line
 * written closes.
 */
#include "monitor/output/record_file.h"

#include "common/log_line.h"

bool record_file::write(const std::string& line, const std::string& time) {
  try {
    file_.write_line(line);
  } catch (const line_refused& e) {
    if (gap_.records == 0) {
      log_line(log_level::warning,
               std::string("warning: ") + e.what() +
                   "; its records are left out, and counted, until it can be written again; "
                   "the other outputs go on");
      gap_.file = path_;
      gap_.from = time;
    }
    ++gap_.records;
    ++refused_total_;
    gap_.to = time;
    return false;
  }
  if (gap_.records > 0) {
    log_line(log_level::info, "parking_monitor: " + file_.name() + " is written again; " +
                                  std::to_string(gap_.records) + " records from " + gap_.from +
                                  " to " + gap_.to + " are not in it");
    // Two records refused at 10:00 and 10:01 leave a gap of 2 here; clearing gap_ lets the next
    // refusal warn again.
    ended_ = gap_;
    gap_ = record_gap{};
  }
  return true;
}

std::optional<record_gap> record_file::take_gap() {
  std::optional<record_gap> gap;
  gap.swap(ended_);
  return gap;
}

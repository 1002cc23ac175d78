// parking_report: how a lot was used, from the monitor's events and states
// files, as an HTML report with charts and CSV tables for spreadsheets.

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/command_line.h"
#include "common/options_table.h"
#include "common/tool_main.h"
#include "report/monitor_files.h"
#include "report/report_folder.h"
#include "report/usage_tally.h"

namespace {

// Cuts the folder, then everything from the first dot on, so "logs/north.day1.jsonl" gives
// "north". Without a slash, npos + 1 wraps to 0 and the whole path is kept. A dot in first place
// is not cut at, since that would leave an empty name.
std::string camera_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Turns text that does not parse into a usage_error naming the option, so the callers in main get
// a plain number or an exception.
double time_option(const std::string& option, const std::string& text) {
  const std::optional<double> at = parse_iso_time(text);
  if (!at) {
    throw usage_error(option + " takes a time in UTC, 2026-12-01 or 2026-12-01T08:00Z, not \"" +
                      text + "\"");
  }
  return *at;
}

// One camera's files, in time order: events before the row of their frame.
camera_usage tally_camera(const std::string& events_path, const std::string* states_path,
                          std::optional<double> from, std::optional<double> to, lot_usage& lot) {
  usage_tally tally(camera_name(events_path), from, to, lot);
  events_reader events(events_path);
  std::optional<states_reader> states;
  if (states_path) states.emplace(*states_path);
  monitor_event event;
  states_row row;
  bool have_event = events.next(event);
  bool have_row = states && states->next(row);
  // A two-way merge holding one record of each file in hand. It relies on each file being in time
  // order already, as nothing is sorted here, and it runs until both are used up.
  while (have_event || have_row) {
    // The tie goes to the event: with an event at 12.0 and rows at 11.5 and 12.0, the order is row
    // 11.5, event, row 12.0. Testing have_row first keeps a stale or unfilled row out of the
    // comparison.
    if (have_event && (!have_row || event.time_s <= row.time_s)) {
      tally.event(event);
      have_event = events.next(event);
    } else {
      tally.row(row);
      // Dereferencing states holds here because this branch needs have_row, which is true only if
      // a states file was opened.
      have_row = states->next(row);
    }
  }
  return tally.finish();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> events, states;
  std::string out, from_text, to_text;
  std::optional<double> from, to;
  options_table options(
      "parking_report --events FILE... [--states FILE...] --out FOLDER [--from TIME] [--to TIME]",
      "how the lot was used, from the monitor's --events and --states files: occupancy by\n"
      "hour of the week and over the span, each space's and category's share of time\n"
      "occupied, stays and overstays, the time each camera could not see and why");
  options.values("--events", "FILE...", "one file per camera, named by it (north.jsonl: north)",
                 events);
  options.values("--states", "FILE...",
                 "the same cameras' states files, in the same order; the span ends\n"
                 "at their last row (without them, at the last event)",
                 states);
  options.value("--out", "FOLDER",
                "report.html, its charts, and spaces.csv (its first columns as the\n"
                "monitor's --utilisation file), categories.csv, hours.csv, ...",
                out);
  options.value("--from", "TIME", "count only from TIME: 2026-12-01 or 2026-12-01T08:00Z (UTC)",
                [&](const std::string& v) {
                  // The typed text is kept beside the parsed time, for the report's span.
                  from_text = v;
                  from = time_option("--from", v);
                });
  options.value("--to", "TIME", "... and before TIME", [&](const std::string& v) {
    to_text = v;
    to = time_option("--to", v);
  });
  options.note("hours of the day and week are this machine's local time (TZ)");
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> operands = options.parse(argc, argv);
    if (!operands.empty()) throw usage_error("unexpected argument \"" + operands[0] + "\"");
    if (events.empty()) throw usage_error("--events FILE... is needed");
    if (out.empty()) throw usage_error("--out FOLDER is needed");
    // Files are paired by position below, so the counts must match before states is indexed with
    // an index into events.
    if (!states.empty() && states.size() != events.size()) {
      throw usage_error("--states gives " + std::to_string(states.size()) + " files for " +
                        std::to_string(events.size()) +
                        " events files; give one per camera, in the same order, or none");
    }
    // Checked after parsing, as the two options may come in either order. Equal times are refused
    // too: --to is exclusive, so the span would be empty.
    if (from && to && *to <= *from) throw usage_error("--to must come after --from");
    lot_usage lot;
    std::vector<camera_usage> cameras;
    // The same lot goes through every camera's tally, so it must be complete before write_report
    // reads it.
    for (std::size_t c = 0; c < events.size(); ++c) {
      cameras.push_back(
          tally_camera(events[c], states.empty() ? nullptr : &states[c], from, to, lot));
    }
    // localtime_r, unlike localtime, need not read TZ itself, so the zone is set up first.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The current time serves only to get the zone's name. Either text is empty if its option was
    // not given.
    report_span span{from_text, to_text, local.tm_zone ? local.tm_zone : "local time"};
    write_report(out, cameras, lot, span);
    long spaces = 0;
    for (const camera_usage& c : cameras) spaces += static_cast<long>(c.spaces.size());
    std::cout << "parking_report: " << cameras.size() << " camera(s), " << spaces
              << " spaces; the report is " << out << "/report.html" << std::endl;
    return 0;
  });
}

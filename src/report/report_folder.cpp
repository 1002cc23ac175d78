/*
 * Writes tallied usage out as CSV tables, a gnuplot script with its charts, and an HTML page.
 * write_report sets the order: the tables come first because gnuplot reads them, then charts.gp is
 * written and run, and report.html comes last. When gnuplot cannot be run or fails, draw_charts
 * throws, which leaves the new tables and script in place but writes no page. The small helpers
 * turn numbers, names and times into cells or page text, and the chart constants rely on the
 * column order of the tables written here.
 */
#include "report/report_folder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "report/usage_figures.h"

// POSIX leaves this declaration to the program; draw_charts passes it on so that gnuplot runs with
// the same environment.
extern char** environ;

namespace {

// Monday first, as the cells of lot_usage are numbered and as hours_chart labels its rows.
const char* const day_names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A number not known is an empty cell.
std::string number_cell(double value, int decimals) {
  // The charts' valid() tests turn such an empty cell into a blank, where a 0 would be drawn as
  // free.
  return std::isnan(value) ? "" : fixed(value, decimals);
}

// Text with a comma, a quote or a line break is quoted and its own quotes doubled, so that it
// stays one cell: Bay "A" becomes "Bay ""A""". Other text goes out as it is.
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Works a character at a time from the input, so the ampersands it writes itself are not escaped
// again. Names, notes and span texts must pass through here on their way to the page.
std::string html(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Uses the process's time zone and drops fractions of a second. The result must fit in 48 bytes
// with its end mark, since strftime leaves the buffer's contents unspecified when it does not; the
// formats used here are far shorter.
std::string local_text(double at_s, const char* format) {
  const std::time_t t = static_cast<std::time_t>(at_s);
  std::tm local{};
  localtime_r(&t, &local);
  char text[48];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// Moves to the next unit only at two of it, so that small values keep their detail: 119 is told in
// seconds, 120 as 2 min, 5400 as 90 min, and hours start at 7200.
std::string duration(double seconds) {
  if (seconds < 120) return number_cell(seconds, 0) + " s";
  if (seconds < 7200) return number_cell(seconds / 60, 0) + " min";
  if (seconds < 172800) return number_cell(seconds / 3600, 1) + " h";
  return number_cell(seconds / 86400, 1) + " days";
}

// The separator is added only once there is text before it, so one word comes out bare and no
// words give an empty string.
std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// The tables, the script and the page all go through here, so they are replaced in one way and
// named alike in its errors.
void write_file(const std::filesystem::path& path, const std::string& text) {
  replace_file(path.string(), text, "report file");
}

std::string figures_cells(const stay_figures& f) {
  return number_cell(f.occupied_share, 4) + "," + std::to_string(f.stays) + "," +
         number_cell(f.mean_stay_s, 1) + "," + number_cell(f.median_stay_s, 1) + "," +
         number_cell(f.longest_stay_s, 1) + "," + std::to_string(f.overstays);
}

// gnuplot, run in the folder on the script written there: the charts' only
// inputs are its tables, so nothing of the user's is ever gnuplot's code.
void draw_charts(const std::filesystem::path& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child changes folder: charts.gp and the tables can then be named without a path,
  // while this process's own working folder stays as it was.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // argv takes pointers to writable characters, which string literals are not, hence the arrays.
  char program[] = "gnuplot", script[] = "charts.gp";
  char* argv[] = {program, script, nullptr};
  pid_t child = 0;
  // posix_spawnp looks for gnuplot along PATH and returns the error number itself, so the message
  // is made from that value and not from errno.
  const int error = posix_spawnp(&child, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot run gnuplot to draw the charts (" +
                             std::string(std::strerror(error)) + "); install gnuplot-nox");
  }
  int status = 0;
  // Waits for gnuplot to end, so the pictures are finished before the page that shows them is
  // written.
  waitpid(child, &status, 0);
  // Being ended by a signal counts as a failure too; the exit status means something only after a
  // normal exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("gnuplot failed on \"" + (folder / "charts.gp").string() +
                             "\"; the tables are written, the charts are not");
  }
}

// The charts' script, a chart at a time; a chart with nothing to show is
// drawn empty, saying so, so that the page never points at a missing picture.
const char* const charts_head = R"gp(# Draws the report's charts from its tables: gnuplot charts.gp
set datafile separator ","
set terminal pngcairo size 960,380 font "sans,10" noenhanced
set palette defined (0 "#1a9850", 0.5 "#fee08b", 1 "#d73027")
set cbrange [0:1]
set cblabel "occupied"
)gp";

// Column 3 of hours.csv, the hour, runs across and column 1, the day, runs down: the y range is
// given backwards to put Monday on top. Both ranges reach half a cell past the outer values so
// that the edge cells are drawn whole. The palette and colour range come from charts_head.
const char* const hours_chart = R"gp(
set output "occupancy_by_hour.png"
set title "Occupancy by hour of the week (local time)"
set xrange [-0.5:23.5]
set yrange [6.5:-0.5]
set xtics 0,2,23
set ytics ("Mon" 0, "Tue" 1, "Wed" 2, "Thu" 3, "Fri" 4, "Sat" 5, "Sun" 6)
set xlabel "hour"
# An hour never seen is blank, not free: undefined, not 0.
plot "hours.csv" skip 1 using 3:1:(valid(4) ? column(4) : NaN) with image notitle
)gp";

// Follows hours_chart with no reset, so the y range and day labels left from there are undone by
// "autoscale y" and "ytics auto". stats finds the highest row number, and the range is then set
// backwards from it: with 5 rows it is 5.5 to 0.5, row 1 on top.
const char* const spaces_chart = R"gp(
set output "spaces_by_hour.png"
set title "Each space's occupancy by hour of the day (local time)"
set xrange [-0.5:23.5]
set xtics 0,2,23
set xlabel "hour"
set autoscale y
stats "spaces_by_hour.csv" skip 1 using 1 nooutput
set yrange [STATS_max + 0.5:0.5]
set ytics auto
set ylabel "row of spaces.csv"
plot "spaces_by_hour.csv" skip 1 using 4:1:(valid(5) ? column(5) : NaN) with image notitle
)gp";

// The reset drops the heat maps' ranges and ticks, so what this chart needs is set again. It reads
// local_time, column 2 of span.csv, whose format in write_report must stay the same as timefmt
// here.
const char* const span_chart = R"gp(
reset
set datafile separator ","
set datafile missing ""
set terminal pngcairo size 960,320 font "sans,10" noenhanced
set output "occupancy_over_time.png"
set title "The lot over the span: share of known spaces occupied, and share unknown"
set xdata time
set timefmt "%Y-%m-%dT%H:%M:%S"
set format x "%d %b\n%H:%M"
set yrange [0:1]
set key outside right
plot "span.csv" skip 1 using 2:4 with filledcurves y1=0 lc rgb "#bbbbbb" title "unknown", \
     "" skip 1 using 2:3 with lines lw 2 lc rgb "#d73027" title "occupied"
)gp";

// Columns 2 to 7 of cameras.csv are the six blind_causes, so another cause means changing both the
// sum and the loop. stats skips the heading row, but the plot keeps it for columnheader to name
// the causes. With no blind time at all the range is fixed at 0 to 1, as it would otherwise have
// no height.
const char* const blind_chart = R"gp(
reset
set datafile separator ","
set terminal pngcairo size 960,320 font "sans,10" noenhanced
set output "blind_time.png"
set title "Time each camera could not see, by cause (hours)"
set style data histograms
set style histogram rowstacked
set style fill solid 0.8 border -1
set key outside right
stats "cameras.csv" skip 1 using (($2 + $3 + $4 + $5 + $6 + $7) / 3600) nooutput
if (STATS_max > 0) { set yrange [0:*] } else { set yrange [0:1] }
plot for [c=2:7] "cameras.csv" using (column(c) / 3600):xticlabels(1) title columnheader(c)
)gp";

// An empty chart in the place of one: `output` and `title` are ours, never
// the user's.
std::string empty_chart(const char* output, const char* title) {
  // Plotting NaN draws no data but still makes gnuplot write the picture with its label. `output`
  // must be the file name the page uses for that chart.
  return std::string("\nreset\nset terminal pngcairo size 960,320 font \"sans,10\" noenhanced\n") +
         "set output \"" + output + "\"\nset title \"" + title +
         "\"\nunset xtics\nunset ytics\nunset border\n"
         "set label 1 \"nothing seen in the span\" at graph 0.5,0.5 center\n"
         "plot [0:1][0:1] NaN notitle\n";
}

}  // namespace

// Throws when the folder cannot be made or gnuplot fails. Files are written one after another, so
// a throw partway leaves the earlier ones already replaced.
void write_report(const std::string& folder_name, const std::vector<camera_usage>& cameras,
                  const lot_usage& lot, const report_span& span) {
  const std::filesystem::path folder(folder_name);
  std::error_code made;
  // A folder that is already there is no error, so a report can be written over an older one.
  std::filesystem::create_directories(folder, made);
  if (made) {
    throw std::runtime_error("cannot make the report folder \"" + folder_name +
                             "\": " + made.message());
  }

  // Per space, then the lot, as the monitor's utilisation file has them.
  std::ostringstream spaces, by_hour;
  spaces << "space,occupied_share,stays,mean_stay_s,median_stay_s,longest_stay_s,overstays,"
            "camera,name,categories\n";
  by_hour << "row,camera,space,hour,occupied_share\n";
  // Pointers into `cameras`, in order of camera and then space; they hold because `cameras` is not
  // changed while the report is written.
  std::vector<const space_usage*> every;
  // Counts on across cameras, whereas the space number starts again at 1 for each: after a camera
  // of 10 spaces, the next one's space 3 is row 13. It gives spaces_by_hour.png one line for each
  // space, in the order of spaces.csv.
  int row = 0;
  for (const camera_usage& c : cameras) {
    for (std::size_t i = 0; i < c.spaces.size(); ++i) {
      const space_usage& s = c.spaces[i];
      every.push_back(&s);
      spaces << i + 1 << "," << figures_cells(figures_of({&s})) << "," << csv_cell(c.name) << ","
             << csv_cell(s.name) << "," << csv_cell(joined(s.categories, ";")) << "\n";
      ++row;
      for (int h = 0; h < 24; ++h) {
        // An hour with no known time gets an empty cell, which also avoids dividing by zero. With
        // 7200 s known and 1800 s occupied the share is 0.25.
        const double known = s.known_by_hour_s[h];
        by_hour << row << "," << csv_cell(c.name) << "," << i + 1 << "," << h << ","
                << (known > 0 ? number_cell(s.occupied_by_hour_s[h] / known, 4) : "") << "\n";
      }
    }
  }
  // Taken from all the spaces' seconds and stays together, not averaged from their rows; the page
  // uses the same figures.
  const stay_figures whole = figures_of(every);
  // The three commas at the end stand for camera, name and categories, which the lot does not
  // have, and keep the row as wide as the others.
  spaces << "lot," << figures_cells(whole) << ",,,\n";
  write_file(folder / "spaces.csv", spaces.str());
  write_file(folder / "spaces_by_hour.csv", by_hour.str());

  std::ostringstream categories;
  categories << "category,spaces,occupied_share,stays,mean_stay_s,median_stay_s,longest_stay_s,"
                "overstays\n";
  // A space with two categories counts in full under both, so these rows may add up to more than
  // the lot.
  const std::vector<std::string> kinds = categories_in(cameras);
  std::vector<std::pair<std::string, stay_figures>> per_category;
  for (const std::string& k : kinds) {
    std::vector<const space_usage*> of;
    for (const space_usage* s : every) {
      if (std::find(s->categories.begin(), s->categories.end(), k) != s->categories.end()) {
        of.push_back(s);
      }
    }
    per_category.emplace_back(k, figures_of(of));
    categories << csv_cell(k) << "," << of.size() << ","
               << figures_cells(per_category.back().second) << "\n";
  }
  write_file(folder / "categories.csv", categories.str());

  std::ostringstream hours;
  hours << "day,day_name,hour,occupied_share,known_space_s\n";
  // One cell for each hour of the week: cell 62 is day 2, Wed, hour 14. All 168 rows are written,
  // seen or not, so the chart's grid is complete.
  for (int cell = 0; cell < 168; ++cell) {
    const double known = lot.known_s[cell];
    hours << cell / 24 << "," << day_names[cell / 24] << "," << cell % 24 << ","
          << (known > 0 ? number_cell(lot.occupied_s[cell] / known, 4) : "") << ","
          << number_cell(known, 0) << "\n";
  }
  write_file(folder / "hours.csv", hours.str());

  std::ostringstream line;
  line << "time,local_time,occupied_share,unknown_share\n";
  const std::vector<span_step> steps = span_steps(lot, 1500);
  for (const span_step& s : steps) {
    // The same moment twice: UTC for exact reading, local for the chart's time axis. A step with
    // no monitor running has NaN shares, which become empty cells.
    line << utc_text(s.start_s) << "," << local_text(s.start_s, "%Y-%m-%dT%H:%M:%S") << ","
         << number_cell(s.occupied_share, 4) << "," << number_cell(s.unknown_share, 4) << "\n";
  }
  write_file(folder / "span.csv", line.str());

  const auto& causes = blind_causes;
  std::ostringstream blind;
  blind << "camera";
  for (const char* c : causes) blind << "," << c;
  blind << "\n";
  for (const camera_usage& c : cameras) {
    blind << csv_cell(c.name);
    for (const char* cause : causes) {
      const auto found = c.blind_s.find(cause);
      // A cause that never occurred is written as 0 and not left empty, because blind_chart adds
      // the six columns together.
      blind << "," << number_cell(found == c.blind_s.end() ? 0 : found->second, 1);
    }
    blind << "\n";
  }
  write_file(folder / "cameras.csv", blind.str());

  // What there is to draw.
  bool hours_seen = false, spaces_seen = false, span_seen = false;
  // One cell with known time is enough to draw the real chart; an empty one takes its place only
  // when there is none.
  for (const double k : lot.known_s) hours_seen = hours_seen || k > 0;
  for (const space_usage* u : every) {
    for (const double k : u->known_by_hour_s) spaces_seen = spaces_seen || k > 0;
  }
  for (const span_step& s : steps) {
    // A step whose spaces were all unknown still counts, since the chart shows the unknown share
    // as well.
    span_seen = span_seen || !std::isnan(s.occupied_share) || !std::isnan(s.unknown_share);
  }
  // hours_chart comes straight after charts_head because it uses the settings made there.
  // blind_chart has no empty form, as it copes with all zeros itself.
  const std::string script =
      std::string(charts_head) +
      (hours_seen ? hours_chart : empty_chart("occupancy_by_hour.png", "Occupancy by hour")) +
      (spaces_seen ? spaces_chart : empty_chart("spaces_by_hour.png", "Each space by hour")) +
      (span_seen ? span_chart : empty_chart("occupancy_over_time.png", "The lot over the span")) +
      blind_chart;
  write_file(folder / "charts.gp", script);
  draw_charts(folder);

  // The page: figures first, then the charts, then every space.
  std::optional<double> first, last;
  for (const camera_usage& c : cameras) {
    // value_or lets the first time found stand against itself; cameras without any record are
    // passed over.
    if (c.first_s) first = std::min(first.value_or(*c.first_s), *c.first_s);
    if (c.last_s) last = std::max(last.value_or(*c.last_s), *c.last_s);
  }
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<title>How the lot was used</title><style>"
          "body{font-family:sans-serif;margin:2em;max-width:1000px}"
          "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #ccc;"
          "padding:2px 8px;text-align:right}th{background:#eee}td:first-child{text-align:left}"
          "img{max-width:100%}.note{color:#a40}</style></head><body>\n";
  page << "<h1>How the lot was used</h1>\n<p>";
  if (first && last) {
    page << "From " << html(local_text(*first, "%a %d %b %Y %H:%M")) << " to "
         << html(local_text(*last, "%a %d %b %Y %H:%M")) << " (" << html(span.zone) << ")";
  }
  if (!span.from.empty() || !span.to.empty()) {
    page << "; counted from " << html(span.from.empty() ? "the start" : span.from) << " to "
         << html(span.to.empty() ? "the end" : span.to) << " (UTC)";
  }
  page << ". " << cameras.size() << (cameras.size() == 1 ? " camera, " : " cameras, ")
       << every.size() << " spaces.</p>\n";
  for (const camera_usage& c : cameras) {
    for (const std::string& n : c.notes) {
      page << "<p class=\"note\">" << html(c.name) << ": " << html(n) << "</p>\n";
    }
  }
  // Shares are held as 0 to 1 and shown in percent: 0.256 becomes 25.6.
  page << "<p>Occupied " << number_cell(whole.occupied_share * 100, 1)
       << "% of the time the spaces were seen; " << whole.stays << " stays, median "
       << duration(whole.median_stay_s) << ", longest " << duration(whole.longest_stay_s) << "; "
       << whole.overstays
       << " overstays. Time a space's state was unknown is left out of every "
          "share, never counted as free.</p>\n";
  page << "<img src=\"occupancy_by_hour.png\" alt=\"Occupancy by hour of the week\">\n"
          "<img src=\"occupancy_over_time.png\" alt=\"Occupancy over the span\">\n";
  if (!per_category.empty()) {
    page << "<h2>By category</h2>\n<table><tr><th>category</th><th>occupied</th><th>stays</th>"
            "<th>median stay</th><th>longest</th><th>overstays</th></tr>\n";
    for (const auto& [k, f] : per_category) {
      page << "<tr><td>" << html(k) << "</td><td>" << number_cell(f.occupied_share * 100, 1)
           << "%</td><td>" << f.stays << "</td><td>" << duration(f.median_stay_s) << "</td><td>"
           << duration(f.longest_stay_s) << "</td><td>" << f.overstays << "</td></tr>\n";
    }
    page << "</table>\n";
  }
  page << "<h2>Time each camera could not see</h2>\n<table><tr><th>camera</th>";
  // The causes are fixed words of the program, so they go in unescaped, in the same order as the
  // cells below.
  for (const char* c : causes) page << "<th>" << c << "</th>";
  page << "</tr>\n";
  for (const camera_usage& c : cameras) {
    page << "<tr><td>" << html(c.name) << "</td>";
    for (const char* cause : causes) {
      const auto found = c.blind_s.find(cause);
      page << "<td>" << duration(found == c.blind_s.end() ? 0 : found->second) << "</td>";
    }
    page << "</tr>\n";
  }
  page << "</table>\n<img src=\"blind_time.png\" alt=\"Time each camera could not see\">\n";
  page << "<h2>Each space</h2>\n<img src=\"spaces_by_hour.png\" alt=\"Spaces by hour\">\n"
          "<table><tr><th>camera</th><th>space</th><th>name</th><th>occupied</th><th>stays</th>"
          "<th>median stay</th><th>longest</th><th>overstays</th></tr>\n";
  for (const camera_usage& c : cameras) {
    for (std::size_t i = 0; i < c.spaces.size(); ++i) {
      // Worked out just as for spaces.csv, so the page and the table agree on each space.
      const stay_figures f = figures_of({&c.spaces[i]});
      page << "<tr><td>" << html(c.name) << "</td><td>" << i + 1 << "</td><td>"
           << html(c.spaces[i].name) << "</td><td>" << number_cell(f.occupied_share * 100, 1)
           << "%</td><td>" << f.stays << "</td><td>" << duration(f.median_stay_s) << "</td><td>"
           << duration(f.longest_stay_s) << "</td><td>" << f.overstays << "</td></tr>\n";
    }
  }
  page << "</table>\n<p>The tables: spaces.csv (its first columns as the monitor's "
          "--utilisation file), categories.csv, hours.csv, spaces_by_hour.csv, span.csv, "
          "cameras.csv. charts.gp draws the charts again.</p>\n</body></html>\n";
  write_file(folder / "report.html", page.str());
}

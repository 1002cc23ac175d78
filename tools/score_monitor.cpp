// score_monitor: how well the monitor's held states follow the truth of a
// generated time-lapse.
//   score_monitor TRUTH_CSV STATES_CSV [--fps F]
// TRUTH_CSV is "frame,1,...,N" with every frame's true states (as
// make_demo_lot writes it); STATES_CSV the monitor's --states output. Prints
// the share of space-frames whose held state is right, the true changes
// and how many the held states followed, the held changes, and the median
// delay from a true change to the held state that follows it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/options_table.h"
#include "common/tool_main.h"

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

// Rows by frame number, each space's state from the column headed "1" on:
// the truth's and the states' headers both name the spaces by number,
// whatever columns come before them.
std::map<long, std::vector<int>> read_rows(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open \"" + path + "\"");
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line);
  const std::size_t columns = header.size();
  const std::size_t first = std::find(header.begin(), header.end(), "1") - header.begin();
  if (first == columns) {
    throw std::runtime_error("\"" + path + "\" line 1: no column headed 1 (the first space)");
  }
  std::map<long, std::vector<int>> rows;
  for (int n = 2; std::getline(in, line); ++n) {
    const auto cells = split(line);
    if (cells.size() != columns || columns <= first) {
      throw std::runtime_error("\"" + path + "\" line " + std::to_string(n) + ": " +
                               std::to_string(cells.size()) + " cells, the header has " +
                               std::to_string(columns));
    }
    std::vector<int> states;
    for (std::size_t c = first; c < cells.size(); ++c) {
      // Empty before a space's first state, "?" while it is unknown.
      states.push_back(cells[c] == "0" ? 0 : cells[c] == "1" ? 1 : -1);
    }
    rows[std::stol(cells[0])] = states;
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  double fps = 10;
  options_table options(
      "score_monitor [options] TRUTH_CSV STATES_CSV",
      "the monitor's held states (--states) against the demo video's truth: accuracy,\n"
      "changes followed and their median delay (frames, and seconds at F frames a second)");
  options.value("--fps", "F", "the frames of TRUTH_CSV a second (default 10)",
                [&](const std::string& v) { fps = positive_number("--fps", v, 1000); });
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> files = options.parse(argc, argv);
    if (files.size() != 2) throw usage_error("TRUTH_CSV and STATES_CSV are needed");
    const auto truth = read_rows(files[0]);
    const auto held = read_rows(files[1]);
    long right = 0, wrong = 0, unknown = 0, held_changes = 0;
    const std::vector<int>* before = nullptr;
    for (const auto& [frame, states] : held) {
      const auto t = truth.find(frame);
      if (t == truth.end() || t->second.size() != states.size()) {
        throw std::runtime_error("frame " + std::to_string(frame) + " of \"" + files[1] +
                                 "\" has no truth of its size in \"" + files[0] + "\"");
      }
      for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i] < 0)
          ++unknown;
        else if (states[i] == t->second[i])
          ++right;
        else
          ++wrong;
        if (before && (*before)[i] >= 0 && states[i] != (*before)[i]) ++held_changes;
      }
      before = &states;
    }
    // Each true change, and the first classified frame from which the held
    // state agrees with it (before the truth changes again).
    long changes = 0, followed = 0;
    std::vector<long> delays;
    const std::vector<int>* previous = nullptr;
    for (auto it = truth.begin(); it != truth.end(); ++it) {
      if (previous) {
        for (std::size_t i = 0; i < it->second.size(); ++i) {
          if (it->second[i] == (*previous)[i]) continue;
          ++changes;
          for (auto h = held.lower_bound(it->first); h != held.end(); ++h) {
            const auto now = truth.find(h->first);
            if (now->second[i] != it->second[i]) break;
            if (h->second[i] == it->second[i]) {
              ++followed;
              delays.push_back(h->first - it->first);
              break;
            }
          }
        }
      }
      previous = &it->second;
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays.empty() ? 0 : delays[delays.size() / 2];
    std::printf("held accuracy %.4f of %ld space-frames (%ld not yet known)\n",
                static_cast<double>(right) / std::max(1L, right + wrong + unknown),
                right + wrong + unknown, unknown);
    std::printf("true changes %ld, followed %ld, held changes %ld\n", changes, followed,
                held_changes);
    std::printf("median delay %.0f frames (%.2f s)\n", median, median / fps);
    return 0;
  });
}

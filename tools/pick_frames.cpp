// pick_frames: which frames to label first, from a model's margins on their
// spaces, as parking_label --pick and the map page choose them.
//   pick_frames N MARGINS
// MARGINS: "FRAME MARGIN" a line, one line per space, the frames in time
// order (score_crops --margins gives the margins). Prints the N frames
// picked, in time order, and how unsure the model is of each; then on
// stderr what they show of the spaces.

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "classifier/frame_pick.h"
#include "common/command_line.h"
#include "common/input_file.h"
#include "common/options_table.h"
#include "common/tool_main.h"

int main(int argc, char** argv) {
  options_table options("pick_frames N MARGINS",
                        "MARGINS: \"FRAME MARGIN\" a line per space, frames in time order; prints\n"
                        "N frames that together show every space occupied and free as far as\n"
                        "the frames do, the model's least sure among them, spread over that time");
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> operands = options.parse(argc, argv);
    if (operands.size() != 2) throw usage_error("N and MARGINS are needed");
    const int n = static_cast<int>(whole_number("N", operands[0], 1, 1000000));
    const std::string& margins_file = operands[1];
    std::ifstream in = open_input_file(margins_file, "margins");
    std::vector<std::string> frames;
    std::map<std::string, std::vector<float>> margins;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.empty()) continue;
      const std::size_t gap = line.rfind(' ');
      std::size_t used = 0;
      float margin = 0;
      try {
        margin = std::stof(line.substr(gap == std::string::npos ? line.size() : gap + 1), &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (gap == std::string::npos || gap == 0 || used != line.size() - gap - 1) {
        throw std::runtime_error("margins \"" + margins_file + "\", line " +
                                 std::to_string(number) + ": not \"FRAME MARGIN\"");
      }
      const std::string frame = line.substr(0, gap);
      if (margins.find(frame) == margins.end()) frames.push_back(frame);
      margins[frame].push_back(margin);
    }
    std::vector<std::vector<float>> all;
    for (const std::string& f : frames) {
      if (margins[f].size() != margins[frames.front()].size()) {
        throw std::runtime_error("margins \"" + margins_file + "\": frame \"" + f + "\" has " +
                                 std::to_string(margins[f].size()) + " spaces, \"" +
                                 frames.front() + "\" " +
                                 std::to_string(margins[frames.front()].size()));
      }
      all.push_back(margins[f]);
    }
    const covering_pick chosen = pick_covering_frames(all, n);
    for (const int i : chosen.picked)
      std::printf("%s %.3f\n", frames[i].c_str(), frame_doubt(all[i]));
    std::fflush(stdout);
    std::fprintf(stderr, "pick_frames: %s\n", coverage_text(chosen.coverage).c_str());
    return 0;
  });
}

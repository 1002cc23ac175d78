/*
 * Reads the labels line by line into one flat list, which lets an error name the line of a wrong
 * word.
 */
#include "parking/ground_truth.h"

#include <sstream>
#include <stdexcept>

#include "common/input_file.h"

std::vector<int> read_ground_truth(const std::string& path, const std::string& what) {
  std::ifstream in = open_input_file(path, what);
  std::vector<int> labels;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      // The whole word is compared, so "01" or "10" is refused rather than split into digits.
      if (word != "0" && word != "1") {
        throw std::runtime_error(what + " \"" + path + "\" line " + std::to_string(number) +
                                 ": a label is 0 or 1, not \"" + word + "\"");
      }
      labels.push_back(word == "1");
    }
  }
  // The loop also ends on a read error; without this test a partly read file would pass for a
  // complete one.
  if (in.bad()) throw std::runtime_error("read error in " + what + " \"" + path + "\"");
  return labels;
}

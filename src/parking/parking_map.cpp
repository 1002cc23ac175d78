/*
 * Reads, checks and writes parking maps: a record count, then for each record a point count, "->"
 * and its points as "x,y;". map_parser walks the text and throws errors that name the file and
 * record. Loading takes one of two roads: load_usable_parking_map fills an array of `spaces_num`
 * records and insists on that count, while load_parking_spaces sizes its array from the count in
 * the file and also checks the corner order. The `_problem` functions return an empty string when
 * they find nothing, otherwise a phrase for the caller to build into its message.
 */
#include "parking/parking_map.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "common/input_file.h"

namespace {

// Follows the map's fscanf-style grammar: white space may stand before any
// integer, but not between an integer and the "->", "," or ";" after it.
class map_parser {
 public:
  map_parser(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}

  int integer(const std::string& what) {
    skip_space();
    std::size_t at = pos_;
    bool negative = false;
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) negative = text_[at++] == '-';
    if (at >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at]))) {
      fail("expected " + what);
    }
    long long value = 0;
    for (; at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at])); ++at) {
      value = value * 10 + (text_[at] - '0');
      // Tested at every digit, so a long run of digits cannot overflow `value`. The one extra lets
      // 2147483648 through, which is in range only after a minus sign; the test after the negation
      // refuses it otherwise.
      if (value > static_cast<long long>(INT_MAX) + 1) fail(what + " is out of range");
    }
    if (negative) value = -value;
    if (value > INT_MAX) fail(what + " is out of range");
    pos_ = at;
    return static_cast<int>(value);
  }

  // Compares at the current position without skipping white space, which is what refuses "4 ->".
  // At the end of the text nothing matches, so a cut-off map fails here too.
  void literal(const std::string& expected, const std::string& after) {
    if (text_.compare(pos_, expected.size(), expected) != 0) {
      fail("expected \"" + expected + "\" right after " + after);
    }
    pos_ += expected.size();
  }

  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  void set_record(int record) { record_ = record; }
  bool at_end() const { return pos_ >= text_.size(); }

  [[noreturn]] void fail(const std::string& what) const { throw error(path_, record_, what); }

  // Static, so that checks made after parsing, with no parser at hand, word their errors the same
  // way.
  static parking_map_error error(const std::string& path, int record, const std::string& what) {
    const std::string where = record > 0 ? ": record " + std::to_string(record) : "";
    return parking_map_error("parking map \"" + path + "\"" + where + ": " + what);
  }

 private:
  std::string text_;
  std::string path_;
  std::size_t pos_ = 0;
  // Counted from 1; 0 means no record is being read and leaves the number out of the message.
  int record_ = 0;
};

// The cross product of a to b and a to c is zero for points on one line, and also when two of them
// coincide: (0,0), (2,2), (4,4) give 2 * 4 - 2 * 4. Coordinates are widened before subtracting,
// since the difference of two 32-bit values may not fit in 32 bits.
bool collinear(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c) {
  const std::int64_t cross = (std::int64_t{b[0]} - a[0]) * (std::int64_t{c[1]} - a[1]) -
                             (std::int64_t{b[1]} - a[1]) * (std::int64_t{c[0]} - a[0]);
  return cross == 0;
}

}  // namespace

// Returns -1 when the file's text cannot be had; a malformed map throws instead.
int read_parking_map(const char* path, space* spaces, int capacity) {
  const std::optional<std::string> text = read_whole_file(path);
  if (!text) return -1;
  return parse_parking_map(*text, path, spaces, capacity);
}

int parse_parking_map(const std::string& text, const char* path, space* spaces, int capacity,
                      bool whole_file) {
  map_parser parser(text, path);

  const int records = parser.integer("the record count");
  parser.skip_space();
  // Checked before the records are read, since the copy at the end relies on `spaces` having room
  // for them all.
  if (records > capacity) {
    parser.fail("states " + std::to_string(records) + " records, but the lot has room for " +
                std::to_string(capacity));
  }

  // Parsed in full before any record is written, so a refused map leaves the
  // caller's array as it was.
  std::vector<space> parsed(records > 0 ? records : 0);
  for (int k = 0; k < records; ++k) {
    parser.set_record(k + 1);
    const int points = parser.integer("the point count");
    parser.literal("->", "the point count");
    if (points < 4) {
      parser.fail("has " + std::to_string(points) + " points; a space needs four corners");
    }
    for (int j = 0; j < points; ++j) {
      const int x = parser.integer("the x of point " + std::to_string(j + 1));
      parser.literal(",", "an x coordinate");
      const int y = parser.integer("the y of point " + std::to_string(j + 1));
      parser.literal(";", "a y coordinate");
      // Points after the fourth are parsed for their syntax but not kept: a record of six points
      // keeps its first four.
      if (j < 4) {
        parsed[k].corners[2 * j] = x;
        parsed[k].corners[2 * j + 1] = y;
      }
    }
    parser.skip_space();
  }

  // Without `whole_file`, text after the last counted record is ignored.
  if (whole_file && !parser.at_end()) {
    parser.set_record(records + 1);
    parser.fail("the count says " + std::to_string(records) +
                " records, but more follow; correct the count on the first line");
  }
  for (int k = 0; k < records; ++k) {
    // Only the corners are copied; the other fields of the caller's records stay as they were.
    std::copy(std::begin(parsed[k].corners), std::end(parsed[k].corners), spaces[k].corners);
  }
  // A negative count reads no records and is returned as 0, so it cannot be taken for the -1 of an
  // unreadable file.
  return std::max(records, 0);
}

// Gives 1 for any map that parses, even one with fewer than `spaces_num` records; callers who need
// the exact count use load_usable_parking_map.
int load_parking_geometry(const char* path, space* spaces) {
  return read_parking_map(path, spaces, spaces_num) < 0 ? -1 : 1;
}

std::string space_order_problem(const space& s) {
  // Twice the signed area; with rows growing downwards it is positive for a
  // quadrilateral listed clockwise on screen.
  std::int64_t twice_area = 0;
  for (int j = 0; j < 4; ++j) {
    const int k = (j + 1) % 4;
    // For (0,0), (10,0), (10,10), (0,10) the terms are 0, 100, 100 and 0: twice the area of 100,
    // and positive, so clockwise.
    twice_area += std::int64_t{s.corners[2 * j]} * s.corners[2 * k + 1] -
                  std::int64_t{s.corners[2 * k]} * s.corners[2 * j + 1];
  }
  if (twice_area <= 0) {
    return "its corners run counter-clockwise on screen, so its patch would come out mirrored";
  }
  return "";
}

std::string space_convex_problem(const space& s) {
  // The turn at each corner: all one way for a convex shape, one against the
  // others where a corner points inwards, two and two where sides cross.
  int against = -1, positive = 0;
  std::int64_t turn[4];
  for (int j = 0; j < 4; ++j) {
    const int a = (j + 3) % 4, b = (j + 1) % 4;
    const std::int64_t ax = s.corners[2 * j] - s.corners[2 * a];
    const std::int64_t ay = s.corners[2 * j + 1] - s.corners[2 * a + 1];
    const std::int64_t bx = s.corners[2 * b] - s.corners[2 * j];
    const std::int64_t by = s.corners[2 * b + 1] - s.corners[2 * j + 1];
    turn[j] = ax * by - ay * bx;
    positive += turn[j] > 0;
  }
  // Either way round passes here; the direction is left to space_order_problem.
  if (positive == 0 || positive == 4) return "";
  if (positive == 2) return "its sides cross; put the corners in order around the space";
  for (int j = 0; j < 4; ++j) {
    // Finds the corner whose turn differs from the other three. For (0,0), (10,0), (3,3), (0,10)
    // the turns are 100, 30, -40 and 30, so corner 3 is named.
    if ((turn[j] > 0) != (positive == 3)) against = j;
  }
  return "it is not convex: corner " + std::to_string(against + 1) + " points inwards";
}

// Tries the four triples of corners by leaving out one at a time, since a homography from four
// points needs no three of them on one line. Starting with the last corner left out makes corners
// 1, 2 and 3 the first to be reported.
std::string space_shape_problem(const space& s) {
  const std::int32_t* c = s.corners;
  const std::int32_t* corner[4] = {c, c + 2, c + 4, c + 6};
  for (int skip = 3; skip >= 0; --skip) {
    int three[3], n = 0;
    for (int j = 0; j < 4; ++j) {
      if (j != skip) three[n++] = j;
    }
    if (collinear(corner[three[0]], corner[three[1]], corner[three[2]])) {
      return "corners " + std::to_string(three[0] + 1) + ", " + std::to_string(three[1] + 1) +
             " and " + std::to_string(three[2] + 1) +
             " coincide or lie on one line; no perspective warp fits";
    }
  }
  return "";
}

void check_parking_map(const char* path, const space* spaces, int records) {
  // The count is settled first, so the loop below reads exactly the records that were filled.
  if (records != spaces_num) {
    throw map_parser::error(
        path, 0,
        "states " + std::to_string(records) + " records; this program needs exactly " +
            std::to_string(spaces_num) + " (parking_monitor takes a map of any number of spaces)");
  }
  for (int k = 0; k < records; ++k) {
    const std::string problem = space_shape_problem(spaces[k]);
    if (!problem.empty()) throw map_parser::error(path, k + 1, problem);
  }
}

void load_usable_parking_map(const char* path, space* spaces) {
  const int records = read_parking_map(path, spaces, spaces_num);
  if (records < 0) {
    throw parking_map_error(std::string("cannot open parking map \"") + path + "\"");
  }
  check_parking_map(path, spaces, records);
}

std::string spaces_outside(const space* spaces, int count, cv::Size size) {
  std::string first;
  std::vector<int> numbers;
  for (int k = 0; k < count; ++k) {
    for (int j = 0; j < 4; ++j) {
      const int x = spaces[k].corners[2 * j], y = spaces[k].corners[2 * j + 1];
      // A corner on the far edge is allowed, as coordinates here are edges and not pixel indices:
      // in a 640 x 480 frame x = 640 passes and 641 does not.
      if (x < 0 || y < 0 || x > size.width || y > size.height) {
        if (numbers.empty()) {
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
        numbers.push_back(k + 1);
        // One corner is enough; going on would count the same space twice in the message.
        break;
      }
    }
  }
  if (numbers.empty()) return "";
  std::string text = "space " + std::to_string(numbers[0]) + " has a corner at " + first;
  if (numbers.size() > 1) {
    text += " (and " + std::to_string(numbers.size() - 1) + " more spaces, up to space " +
            std::to_string(numbers.back()) + ")";
  }
  // The phrase ends in "of" so that the caller can add the frame's name.
  return text + ", outside the " + std::to_string(size.width) + " x " +
         std::to_string(size.height) + " frame of";
}

std::vector<space> load_parking_spaces(const char* path, int most) {
  const std::optional<std::string> read = read_whole_file(path);
  if (!read) throw parking_map_error(std::string("cannot open parking map \"") + path + "\"");
  const std::string& text = *read;
  // The count alone first, so the records get an array of their size.
  map_parser counter(text, path);
  const int records = counter.integer("the record count");
  if (records < 1)
    counter.fail("states " + std::to_string(records) + " records; a lot has at least one");
  // Refused before the array is made, so a mistaken count cannot ask for a huge allocation.
  if (records > most) {
    counter.fail("states " + std::to_string(records) + " records; at most " + std::to_string(most) +
                 " are supported");
  }
  std::vector<space> spaces(records);
  // The same text is parsed again from its start, this time with nothing allowed after the last
  // record.
  parse_parking_map(text, path, spaces.data(), records, true);
  for (int k = 0; k < records; ++k) {
    spaces[k].occupied = 0;
    std::string problem = space_shape_problem(spaces[k]);
    // Asked only once the shape has passed, so corners on one line are reported as such and not as
    // a wrong direction.
    if (problem.empty()) problem = space_order_problem(spaces[k]);
    if (!problem.empty()) throw map_parser::error(path, k + 1, problem);
  }
  return spaces;
}

// Writes what parse_parking_map reads back, with no space between a number and the sign after it.
// The occupied state is not part of the map and is lost.
std::string format_parking_map(const std::vector<space>& spaces) {
  std::ostringstream text;
  text << spaces.size() << "\n";
  for (const space& s : spaces) {
    text << "4->";
    for (int j = 0; j < 4; ++j) text << s.corners[2 * j] << "," << s.corners[2 * j + 1] << ";";
    text << "\n";
  }
  return text.str();
}

std::string reference_image_for(const std::string& map) {
  std::filesystem::path path(map);
  // Only the last extension is replaced: "lot.txt" gives "lot.reference.png" in the same
  // directory.
  path.replace_extension(".reference.png");
  return path.string();
}

std::vector<cv::Point> corners_of(const space& s) {
  std::vector<cv::Point> points;
  for (int j = 0; j < 4; ++j) points.emplace_back(s.corners[2 * j], s.corners[2 * j + 1]);
  return points;
}

int space_at(const std::vector<space>& spaces, cv::Point2f at) {
  // Runs from the last space to the first, so where two overlap the later one is found. A point on
  // an edge gives 0 and counts as inside.
  for (int i = static_cast<int>(spaces.size()) - 1; i >= 0; --i) {
    if (cv::pointPolygonTest(corners_of(spaces[i]), at, false) >= 0) return i;
  }
  return -1;
}

void check_spaces_inside(const std::vector<space>& spaces, cv::Size size, const std::string& map,
                         const std::string& frame) {
  const std::string outside = spaces_outside(spaces.data(), static_cast<int>(spaces.size()), size);
  if (!outside.empty()) {
    throw std::runtime_error("parking map \"" + map + "\": " + outside + " \"" + frame +
                             "\"; was the map drawn on a frame of another size?");
  }
}

// Reading the parking map "parking_map.txt": a record count, then per space
// "N->" and N points "x,y;" of which the first four are its corners.
#pragma once

#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "parking/space.h"

// A map whose text or geometry the program cannot use; the message names the
// file, the record and what is wrong.
class parking_map_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills the corners of the first records from the map at `path`; writes
// nothing else. Returns the record count the file states (0 for a count of 0
// or less), or -1 when the file cannot be opened. Throws parking_map_error,
// writing no record, when the text departs from the grammar, a record has
// fewer than four points, or the file states more records than `capacity`.
int read_parking_map(const char* path, space* spaces, int capacity);

// The same for the map's text; `path` only names it in messages. With
// `whole_file`, records beyond the count are refused rather than left
// unread (the program's own reading stops at the count).
int parse_parking_map(const std::string& text, const char* path, space* spaces, int capacity,
                      bool whole_file = false);

// The map's text for these spaces: the count, then one record per line.
std::string format_parking_map(const std::vector<space>& spaces);

// Returns 1 once a map of at most `spaces_num` records has been read, -1 when
// the file cannot be opened; throws parking_map_error as read_parking_map.
// The map reader's plain form; the runs use load_usable_parking_map, which
// also refuses maps they cannot use.
int load_parking_geometry(const char* path, space* spaces);

// What keeps a perspective warp from being fitted to the space (coinciding
// corners, three corners on one line), or "" when nothing does.
std::string space_shape_problem(const space& s);

// "" when the corners run clockwise on screen, as the patch's orientation
// needs; what is wrong otherwise.
std::string space_order_problem(const space& s);

// "" when the quadrilateral is convex; otherwise whether its sides cross or
// which corner points inwards. The readers take such a space as they always
// have; a map drawn anew is held to it, as no car fills a crossed shape.
std::string space_convex_problem(const space& s);

// Reads a map the frame loop can use into the `spaces_num` records, or
// throws naming the file: when it cannot be opened, or as the two above.
void load_usable_parking_map(const char* path, space* spaces);

// The most spaces the tools and the monitor take from a map: far more than
// a camera sees, few enough that a damaged count is not believed.
constexpr int most_map_spaces = 10000;

// Reads a map of any number of spaces from 1 up to `most`, with the same
// refusals as the program's map (and a space no warp fits to). Throws,
// naming the file, when it cannot be opened.
std::vector<space> load_parking_spaces(const char* path, int most);

// "" when every corner lies within a frame of `size`; otherwise which
// spaces do not, as "space 3 has a corner at (1000,10), outside".
std::string spaces_outside(const space* spaces, int count, cv::Size size);

// Refuses, with parking_map_error, a map the test run cannot use: a record
// count other than `spaces_num`, or a quadrilateral no perspective warp can
// be fitted to (coinciding corners, three corners on one line).
void check_parking_map(const char* path, const space* spaces, int records);

// "parking_map.txt" -> "parking_map.reference.png": the frame a map was drawn
// on, saved beside it by the map editor, so a moved camera can be noticed.
std::string reference_image_for(const std::string& map);

// The four corners as image points, in map order.
std::vector<cv::Point> corners_of(const space& s);

// The space a point lies in (the last listed, where spaces overlap), or -1.
int space_at(const std::vector<space>& spaces, cv::Point2f at);

// Throws, naming the map, the frame and the space, when a space lies outside
// a frame of `size`: the map was drawn on a frame of another size.
void check_spaces_inside(const std::vector<space>& spaces, cv::Size size, const std::string& map,
                         const std::string& frame);

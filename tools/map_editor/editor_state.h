// What the parking map editor holds and does, apart from its window: the
// finished spaces and what each is (its details), the corners of the space
// being clicked, and the map file with its side file of space details.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "parking/space.h"
#include "parking/space_details.h"

// "" when the four corners make a space the program can use: clockwise as
// seen on screen and with no three corners on one line; otherwise why not.
std::string quad_problem(const space& s);

class editor_state {
 public:
  // Loads MAP through the program's own reader, and the space details
  // beside it when there are any; throws parking_map_error.
  void load(const std::string& map_path);

  // Adds a corner; the fourth finishes the space, unless its shape is one
  // the program cannot use, which is refused (the fourth corner is dropped).
  void click(cv::Point at);
  // Drops the last corner clicked, or else the last finished space.
  void undo();
  // Deletes the finished space whose quadrilateral holds the point.
  bool delete_at(cv::Point at);
  // Index of the finished space under the point, or -1.
  int space_at(cv::Point at) const;
  // Steps the space under the point to the next of the categories a space
  // is commonly kept for (none, disabled, electric, short_stay), keeping
  // any other category written in the side file.
  bool next_category_at(cv::Point at);

  // Writes the map in the program's format, one record per line, and the
  // space details beside it when any space has some or the file was there
  // (so that its rows follow spaces deleted or added); refuses (returns
  // false) while any space has a shape the program cannot use.
  bool save(const std::string& map_path);

  const std::vector<space>& spaces() const { return spaces_; }
  const std::vector<space_details>& details() const { return details_; }
  const std::vector<cv::Point>& pending() const { return pending_; }
  bool unsaved() const { return unsaved_; }
  // The last thing worth telling the user.
  const std::string& message() const { return message_; }
  void tell(std::string message) { message_ = std::move(message); }

 private:
  std::vector<space> spaces_;
  std::vector<space_details> details_;  // one per space
  bool had_details_ = false;            // the map came with a side file
  std::vector<cv::Point> pending_;
  bool unsaved_ = false;
  std::string message_;
};

// What the parking map editor holds and does, apart from its window: the
// finished spaces, the corners of the space being clicked, and the map file.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "parking/space.h"

// "" when the four corners make a space the program can use: clockwise as
// seen on screen and with no three corners on one line; otherwise why not.
std::string quad_problem(const space& s);

class editor_state {
 public:
  // Loads MAP through the program's own reader; throws parking_map_error.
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

  // Writes the map in the program's format, one record per line; refuses
  // (returns false) while any space has a shape the program cannot use.
  bool save(const std::string& map_path);

  const std::vector<space>& spaces() const { return spaces_; }
  const std::vector<cv::Point>& pending() const { return pending_; }
  bool unsaved() const { return unsaved_; }
  // The last thing worth telling the user.
  const std::string& message() const { return message_; }
  void tell(std::string message) { message_ = std::move(message); }

 private:
  std::vector<space> spaces_;
  std::vector<cv::Point> pending_;
  bool unsaved_ = false;
  std::string message_;
};

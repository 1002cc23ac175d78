// The frames a camera's setup is drawn and labelled on: one kept every so
// often of the source's clock, the newest few hundred on disk in a folder
// of their own, named by the time they were taken so that they list in time
// order and a map can be drawn on a daytime frame while it is night.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "monitor/state/frame_stamp.h"

class frame_store {
 public:
  // Makes `folder` if it is not there. Throws, naming it, when it cannot.
  frame_store(std::string folder, double every_s, int most);

  // Keeps `frame` (as it came, without the discs; asked for only then) when
  // one is due: the first offered, then one `every_s` after the last kept;
  // drops the oldest beyond `most`. Throws, naming the file, when it cannot be written.
  void offer(const std::function<cv::Mat()>& frame, const frame_stamp& stamp);

  // The frames on disk, oldest first: file names within the folder.
  std::vector<std::string> kept() const;
  // The same for any folder, empty when it cannot be read.
  static std::vector<std::string> kept_in(const std::string& folder);

  // "2026-05-01T12:00:00.250Z" -> "2026-05-01T12-00-00Z.jpg".
  static std::string file_name(const std::string& time);

 private:
  std::string folder_;
  double every_s_;
  int most_;
  bool any_ = false;
  double last_s_ = 0;  // on the source's clock
};

// The camera's map as the browser edits it: the frames to draw on, the map
// saved whole (map, details and reference frame together, checked by the
// same readers as at start), and the saved map handed to the running frame
// loop, which takes it at its next frame. Shared by the server's threads
// and the frame loop.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/setup/adaptation.h"
#include "monitor/setup/frame_labels.h"
#include "monitor/setup/model_in_force.h"
#include "parking/space.h"
#include "parking/space_details.h"

// A save made from a map that has changed since the page read it.
class map_conflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct map_change {
  std::vector<space> spaces;
  std::vector<space_details> details;
  long version;
};

class map_setup {
 public:
  using steady = std::chrono::steady_clock;

  // `map`: the map's path, beside which its details, reference frame and
  // labels go; `kept_folder`: the frame store's folder, "" for none;
  // `model`: the model in force, whose guesses the labelling starts from;
  // `model_file`: where a model trained from the page goes (--model's file);
  // `labelling_models`: how many label as one now (see adaptation).
  map_setup(std::string map, std::string kept_folder, std::vector<space> spaces,
            std::vector<space_details> details, const std::string& model,
            const std::string& model_file, bool swap_when_better = false, int labelling_models = 1);

  // From the frame loop, each frame as it came, in colour when asked.
  // Made and copied at most once a second and only while a setup page has
  // asked for frames lately, so a camera nobody sets up pays nothing.
  void offer(const std::function<cv::Mat()>& colour);
  // The map saved since the last call, if any.
  std::optional<map_change> take_change();

  // For the server. The map as the page reads it (map_draft_json).
  std::string map_json() const;
  // {"frames": [{"name": "live"}, {"name": "<kept file>", "labelled": true}, ...]},
  // newest kept last.
  std::string frames_json() const;
  // A frame as JPEG: "live" for the newest, which is then kept under the
  // name put in `named` for a save to refer to; or a kept frame's file name.
  // None when there is no such frame (yet).
  std::optional<std::string> frame_jpeg(const std::string& name, std::string& named);
  // Saves the page's map (a map_draft) and returns the new version. Throws
  // draft_error when the page must mend the map, map_conflict when the map
  // changed under it, std::runtime_error naming the file when a file cannot
  // be written; nothing is replaced then.
  long save(const std::string& body);

  // Labelling. A kept frame's labels to start from: {"labels": [0, 1, ...],
  // "unsure": [false, true, ...], "saved": false}; `n` frames to label first:
  // {"frames": [...], "coverage": {"spaces", "occupied", "free",
  // "occupied_anywhere", "free_anywhere", "text"}}; a frame's labels saved from {"frame",
  // "labels"}. Throw std::invalid_argument for what the page must mend.
  std::string guess_json(const std::string& frame);
  std::string pick_json(int n);
  void save_labels(const std::string& body);

 private:
  cv::Mat frame_named(const std::string& name) const;  // locked by the caller
  std::vector<space> spaces_now() const;

  const std::string map_, kept_folder_;
  mutable std::mutex mutex_;
  std::vector<space> spaces_;
  std::vector<space_details> details_;
  long version_ = 1;
  std::optional<map_change> pending_;

  cv::Mat live_;
  steady::time_point live_at_{};
  // While no page looks, the newest frame as a JPEG, renewed every few
  // minutes, so that a page opened then shows the camera at once.
  std::string resting_jpeg_;
  steady::time_point resting_at_{};
  steady::time_point wanted_until_{};
  long next_shown_ = 1;
  // The live frames shown lately, by the name given with each: a save
  // refers to the one it was drawn on.
  std::deque<std::pair<std::string, cv::Mat>> shown_;
  std::mutex save_mutex_;
  model_in_force in_force_;
  frame_labels labels_;

 public:
  // The camera's model trained further from its frames and labels.
  adaptation adapt;
};

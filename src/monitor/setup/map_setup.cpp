/*
 * Serves the map page: it hands out frames to draw on, takes edited maps and labels back, and
 * passes a saved map to the frame loop. The loop calls offer() with each frame and take_change()
 * for a new map, while the page's requests read and save. mutex_ guards the map, its version, the
 * pending change and the frames shown; save_mutex_ puts saves in a row and is taken before mutex_.
 * A save writes its files first and changes the map in memory only after they are committed.
 */
#include "monitor/setup/map_setup.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/image_file.h"
#include "common/log_line.h"
#include "common/replace_file.h"
#include "monitor/output/frame_store.h"
#include "monitor/setup/map_draft.h"
#include "parking/parking_map.h"

namespace {

// How long a page's interest in frames lasts after its last ask, and how
// many live frames it may have been shown and still save on.
constexpr auto page_interest = std::chrono::minutes(10);
// How old the resting picture may grow, while no page looks, before a frame is encoded again.
constexpr auto resting_renewal = std::chrono::minutes(5);
constexpr std::size_t most_shown = 8;

// Each space's row checked on its own, so the page hears which space it is.
void check_details(const std::vector<space_details>& details, const std::string& path) {
  // The whole map's count goes to the parser with each single row, so that row's index is judged
  // against the full map.
  const int count = static_cast<int>(details.size());
  for (int i = 0; i < count; ++i) {
    if (details[i].empty()) continue;
    try {
      // Parsed only for its throw. A bad row at index 2 reaches the page as "space 3", as the page
      // counts from 1.
      parse_space_details(space_details_header() + format_space_row(i, details[i]), path, count);
    } catch (const std::runtime_error& e) {
      throw draft_error("space " + std::to_string(i + 1) + ": " + e.what(), i + 1);
    }
  }
}

}  // namespace

// in_force_ must be built before labels_ and adapt, which keep references to it, and labels_
// before adapt, whose arguments take its paths. Those paths are made absolute because the child
// runs in the map's folder, where a path relative to the monitor's own folder would point
// elsewhere.
map_setup::map_setup(std::string map, std::string kept_folder, std::vector<space> spaces,
                     std::vector<space_details> details, const std::string& model,
                     const std::string& model_file, bool swap_when_better, int labelling_models)
    : map_(std::move(map)),
      kept_folder_(std::move(kept_folder)),
      spaces_(std::move(spaces)),
      details_(std::move(details)),
      in_force_(model),
      labels_(map_, kept_folder_, in_force_),
      adapt({adaptation::program_beside("parking_adapt"), "--frames",
             kept_folder_.empty() ? "" : std::filesystem::absolute(kept_folder_).string(),
             "--labels", std::filesystem::absolute(labels_.list_path()).string(),
             std::filesystem::absolute(labels_.truth_path()).string(), "--out",
             std::filesystem::absolute(adaptation::new_model_for(model_file)).string()},
            model_file, in_force_, adaptation::new_model_for(model_file), swap_when_better,
            labelling_models, std::filesystem::path(map_).parent_path().string()) {
  // Said at the start, not at the first Save or Use: a map or a model in a
  // folder this user cannot write (the package's /etc/parking, read-only to
  // its service) would have the page fail there.
  const auto folder_of = [](const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // A bare "map.txt" has an empty parent, which access() would refuse as no such path; "." names
    // the current folder instead.
    return folder.empty() ? std::filesystem::path(".") : folder;
  };
  for (const auto& [file, what] :
       {std::pair<std::string, std::string>{map_, "map"}, {model_file, "camera's model"}}) {
    const std::filesystem::path folder = folder_of(file);
    // The folder is tested, not the file, which need not exist yet. Failing only logs a warning,
    // and the monitor starts all the same.
    if (::access(folder.c_str(), W_OK) == 0) continue;
    log_line(log_level::warning,
             "parking_monitor: the map page cannot write the " + what + " \"" + file +
                 "\": this user may not write in \"" + folder.string() +
                 "\"; keep it in a folder the monitor writes, as its state folder (a relative "
                 "path in the options file)");
  }
}

// Returns a copy, so callers can run the model over the spaces without holding mutex_.
std::vector<space> map_setup::spaces_now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spaces_;
}

// Calls `colour` only when a frame will be kept, so most frames cost a lock and a time check.
void map_setup::offer(const std::function<cv::Mat()>& colour) {
  const steady::time_point now = steady::now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (now > wanted_until_) {
    // Once the page's interest lapses the full frame is let go, and a small JPEG stands in for it.
    // A page that comes back then gets that picture first, not a live frame from its last visit.
    live_.release();
    if (!resting_jpeg_.empty() && now - resting_at_ < resting_renewal) return;
    const cv::Mat frame = colour();
    if (frame.empty()) return;
    resting_jpeg_ = encode_image(".jpg", frame, "the camera's newest frame");
    resting_at_ = now;
    return;
  }
  // While a page looks, the live frame is renewed at most once a second.
  if (!live_.empty() && now - live_at_ < std::chrono::seconds(1)) return;
  const cv::Mat frame = colour();
  if (frame.empty()) return;
  // Copied: the source may decode its next frame into the same buffer.
  live_ = frame.clone();
  live_at_ = now;
}

std::optional<map_change> map_setup::take_change() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<map_change> change;
  // The swap leaves pending_ empty, so a change is handed over once. Two saves between calls leave
  // just the later one, which holds the whole map.
  change.swap(pending_);
  return change;
}

std::string map_setup::map_json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return map_draft_json(version_, spaces_, details_);
}

std::string map_setup::frames_json() const {
  nlohmann::json frames = nlohmann::json::array({{{"name", "live"}}});
  // spaces_now() has released mutex_ by the time the label files are read.
  for (const auto& [name, labelled] : labels_.frames(static_cast<int>(spaces_now().size()))) {
    frames.push_back({{"name", name}, {"labelled", labelled}});
  }
  return nlohmann::json{{"frames", frames}}.dump();
}

// The caller holds mutex_ for shown_. An unknown name gives an empty frame, not a throw, and each
// caller turns that into its own answer.
cv::Mat map_setup::frame_named(const std::string& name) const {
  for (const auto& [shown_name, frame] : shown_) {
    if (shown_name == name) return frame;
  }
  // Only a name the store lists: a name is never a path of the caller's.
  if (kept_folder_.empty()) return {};
  const std::vector<std::string> kept = frame_store::kept_in(kept_folder_);
  if (std::find(kept.begin(), kept.end(), name) == kept.end()) return {};
  return read_image((std::filesystem::path(kept_folder_) / name).string(), cv::IMREAD_COLOR);
}

std::optional<std::string> map_setup::frame_jpeg(const std::string& name, std::string& named) {
  cv::Mat frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Asking for any frame extends the interest, which makes offer() keep live frames from the
    // camera's next one on.
    wanted_until_ = steady::now() + page_interest;
    if (name == "live") {
      // The frame kept while no page looked, until the camera's next.
      const bool resting = live_.empty();
      if (resting && resting_jpeg_.empty()) return std::nullopt;
      // A number of its own for each live frame shown, so a later save finds the very picture the
      // spaces were drawn on, though live_ has moved on since.
      named = "live-" + std::to_string(next_shown_++);
      // Shares live_'s pixels without a copy. That holds because offer() gives live_ a new clone
      // each time and doesn't write into the old buffer.
      shown_.emplace_back(named, resting ? decode_image(resting_jpeg_, cv::IMREAD_COLOR) : live_);
      // The ninth frame pushes out the first; a map drawn on that one is then refused by save()
      // with a request to choose a frame again.
      if (shown_.size() > most_shown) shown_.pop_front();
      if (resting) return resting_jpeg_;
      frame = live_;
    } else {
      named = name;
      frame = frame_named(name);
    }
  }
  if (frame.empty()) return std::nullopt;
  // Encoded after mutex_ is released, so the frame loop needn't wait for it; the local Mat keeps
  // the pixels alive.
  return encode_image(".jpg", frame, "frame " + named);
}

long map_setup::save(const std::string& body) {
  // One save at a time; the frame loop is not held up by it.
  std::lock_guard<std::mutex> one_save(save_mutex_);
  const map_draft draft = read_map_draft(body);
  cv::Mat frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A page that read version 3 can't save once another has made it 4. The version can't move
    // between this check and its increment below, as save_mutex_ is held throughout.
    if (draft.version != version_) {
      throw map_conflict("the map was saved from elsewhere since this page read it (version " +
                         std::to_string(version_) + ", the page's " +
                         std::to_string(draft.version) +
                         "); reload it, and draw your changes again on that");
    }
    frame = frame_named(draft.frame);
  }
  if (frame.empty()) {
    throw draft_error("the frame \"" + draft.frame +
                          "\" the map was drawn on is no longer kept; choose a frame again",
                      0);
  }
  const int count = static_cast<int>(draft.spaces.size());
  for (int i = 0; i < count; ++i) {
    // Asked for one space at a time, so the error can name the one that is outside.
    const std::string outside = spaces_outside(&draft.spaces[i], 1, frame.size());
    if (!outside.empty()) {
      throw draft_error("space " + std::to_string(i + 1) + " has a corner outside the frame",
                        i + 1);
    }
  }
  check_details(draft.details, space_details_for(map_));

  const std::string details_path = space_details_for(map_);
  const bool any_details = std::any_of(draft.details.begin(), draft.details.end(),
                                       [](const space_details& d) { return !d.empty(); });
  replacement_set files;
  files.add(map_, format_parking_map(draft.spaces), "parking map");
  // An existing details file is rewritten even when the draft has no details; otherwise the old
  // ones would stay on disk beside the new map.
  if (any_details || std::filesystem::exists(details_path)) {
    files.add(details_path, format_space_details(draft.details), "space details");
  }
  const std::string reference = reference_image_for(map_);
  files.add(reference, encode_image(reference, frame, "reference frame"), "reference frame");
  // What reached the disk is read as the monitor reads it at start.
  const std::vector<space> read_back =
      load_parking_spaces(files.staged(map_).c_str(), most_map_spaces);
  // Checked on the staged file before the commit, so a map that reads back short doesn't replace
  // the one in use.
  if (static_cast<int>(read_back.size()) != count) {
    throw std::runtime_error("the map written to \"" + map_ + "\" did not read back whole");
  }
  files.commit();

  // Reached only when the commit didn't throw, so the page and the frame loop aren't given a map
  // the disk lacks.
  std::lock_guard<std::mutex> lock(mutex_);
  spaces_ = draft.spaces;
  details_ = draft.details;
  ++version_;
  pending_ = map_change{draft.spaces, draft.details, version_};
  return version_;
}

// `frame` must be a kept frame's name: "live" and the names given to shown live frames throw.
std::string map_setup::guess_json(const std::string& frame) {
  const std::vector<space> spaces = spaces_now();
  if (spaces.empty()) throw std::invalid_argument("there is no map yet: draw the spaces first");
  const frame_guess guess = labels_.guess(frame, spaces);
  return nlohmann::json{{"labels", guess.labels}, {"unsure", guess.unsure}, {"saved", guess.saved}}
      .dump();
}

// The spaces are copied once, so the pick and its coverage speak of the same map even if a save
// comes in between.
std::string map_setup::pick_json(int n) {
  const std::vector<space> spaces = spaces_now();
  if (spaces.empty()) throw std::invalid_argument("there is no map yet: draw the spaces first");
  const auto [frames, coverage] = labels_.pick(n, spaces);
  return nlohmann::json{{"frames", frames},
                        {"coverage",
                         {{"spaces", coverage.spaces},
                          {"occupied", coverage.occupied},
                          {"free", coverage.free},
                          {"occupied_anywhere", coverage.occupied_anywhere},
                          {"free_anywhere", coverage.free_anywhere},
                          {"text", coverage_text(coverage)}}}}
      .dump();
}

void map_setup::save_labels(const std::string& body) {
  // With exceptions off, bad JSON comes back as a discarded value and gets the same message as a
  // wrong shape.
  const nlohmann::json root = nlohmann::json::parse(body, nullptr, false);
  const std::size_t spaces = spaces_now().size();
  // Each contains() must come before its [], which on a const object may not be used with a
  // missing key.
  if (root.is_discarded() || !root.is_object() || !root.contains("frame") ||
      !root["frame"].is_string() || !root.contains("labels") || !root["labels"].is_array()) {
    throw std::invalid_argument("labels are sent as {\"frame\": NAME, \"labels\": [0, 1, ...]}");
  }
  std::vector<int> labels;
  for (const nlohmann::json& label : root["labels"]) {
    // true and 1.0 are refused too, as neither is stored as an integer.
    if (!label.is_number_integer() || (label != 0 && label != 1)) {
      throw std::invalid_argument("a label is 0 (free) or 1 (occupied)");
    }
    labels.push_back(label.get<int>());
  }
  // Checked here because labels_.save() takes the number of labels as the map's size: with no
  // labels saved yet, it would accept any count.
  if (labels.size() != spaces) {
    throw std::invalid_argument(std::to_string(labels.size()) + " labels for a map of " +
                                std::to_string(spaces) + " spaces; reload the page");
  }
  labels_.save(root["frame"].get<std::string>(), labels);
}

/*
 * Holds the editing of one parking map between loading and saving, without drawing anything.
 * Clicks gather in pending_ until four of them form a space, which then moves to spaces_. spaces_
 * and details_ are matched by index, so adding or removing a space changes both together. Edits to
 * either set unsaved_, and the outcome of a call is left as text in message_.
 */
#include "map_editor/editor_state.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "common/replace_file.h"
#include "parking/parking_map.h"

// The corner order is looked at only once the shape has passed, so a space with both problems
// reports its shape.
std::string quad_problem(const space& s) {
  const std::string shape = space_shape_problem(s);
  return shape.empty() ? space_order_problem(s) : shape;
}

void editor_state::load(const std::string& map_path) {
  std::vector<space> loaded(most_map_spaces);
  const int records = read_parking_map(map_path.c_str(), loaded.data(), most_map_spaces);
  // Thrown before a member is touched, so the map being edited survives a failed load.
  if (records < 0) throw parking_map_error("cannot open parking map \"" + map_path + "\"");
  loaded.resize(records);
  details_ = load_space_details(map_path, records);
  // Details come only from the file, so the file's being there says it all.
  had_details_ = std::filesystem::exists(space_details_for(map_path));
  spaces_ = std::move(loaded);
  pending_.clear();
  unsaved_ = false;
  message_ = "loaded " + std::to_string(records) + " spaces from " + map_path;
  // A bad space is reported but stays loaded, so that it can be deleted; save refuses until then.
  // Only the first one is named.
  for (std::size_t i = 0; i < spaces_.size(); ++i) {
    const std::string problem = quad_problem(spaces_[i]);
    if (!problem.empty()) {
      message_ = "space " + std::to_string(i + 1) + ": " + problem;
      break;
    }
  }
}

void editor_state::click(cv::Point at) {
  pending_.push_back(at);
  message_.clear();
  if (pending_.size() < 4) return;
  space s{};
  for (int j = 0; j < 4; ++j) {
    // x and y alternate: the third corner (j = 2) fills corners[4] and corners[5].
    s.corners[2 * j] = pending_[j].x;
    s.corners[2 * j + 1] = pending_[j].y;
  }
  const std::string problem = quad_problem(s);
  if (!problem.empty()) {
    // Back to three corners, so the next click completes the four again.
    pending_.pop_back();
    message_ = "not added: " + problem + "; click the fourth corner again, or u to undo corners";
    return;
  }
  spaces_.push_back(s);
  details_.emplace_back();
  pending_.clear();
  unsaved_ = true;
  message_ = "space " + std::to_string(spaces_.size()) + " added";
}

void editor_state::undo() {
  // Pending corners are never written to the map, so dropping one leaves unsaved_ alone.
  if (!pending_.empty()) {
    pending_.pop_back();
    message_ = "corner removed";
  } else if (!spaces_.empty()) {
    spaces_.pop_back();
    details_.pop_back();
    unsaved_ = true;
    // The space is already gone: with five spaces, four remain and "space 5 removed" is told.
    message_ = "space " + std::to_string(spaces_.size() + 1) + " removed";
  }
}

// Without the leading :: the member's own name would hide the free function.
int editor_state::space_at(cv::Point at) const { return ::space_at(spaces_, at); }

bool editor_state::delete_at(cv::Point at) {
  const int i = space_at(at);
  if (i < 0) return false;
  spaces_.erase(spaces_.begin() + i);
  details_.erase(details_.begin() + i);
  unsaved_ = true;
  message_ = "space " + std::to_string(i + 1) + " deleted; later spaces moved up one";
  return true;
}

bool editor_state::next_category_at(cv::Point at) {
  const int i = space_at(at);
  if (i < 0) return false;
  static const char* const cycle[] = {"disabled", "electric", "short_stay"};
  std::vector<std::string>& categories = details_[i].categories;
  const auto in_cycle = [](const std::string& c) {
    return std::find(std::begin(cycle), std::end(cycle), c) != std::end(cycle);
  };
  // The first of the cycle the space has decides the next; none gives the first.
  const auto first = std::find_if(std::begin(cycle), std::end(cycle),
                                  [&](const char* c) { return details_[i].has(c); });
  // "electric" is at 1 and gives 2, "short_stay"; that one gives 3, past the end, which means no
  // category.
  const int next = first == std::end(cycle) ? 0 : static_cast<int>(first - std::begin(cycle)) + 1;
  // Removes all of the cycle's categories, so a space with both "disabled" and "electric" ends
  // with "electric" alone.
  categories.erase(std::remove_if(categories.begin(), categories.end(), in_cycle),
                   categories.end());
  if (next < 3) categories.insert(categories.begin(), cycle[next]);
  unsaved_ = true;
  message_ = "space " + std::to_string(i + 1) + ": " +
             (next < 3 ? std::string(cycle[next]) : std::string("no category"));
  return true;
}

bool editor_state::save(const std::string& map_path) {
  // All spaces are checked before the first write, so a refusal leaves both files untouched.
  for (std::size_t i = 0; i < spaces_.size(); ++i) {
    const std::string problem = quad_problem(spaces_[i]);
    if (!problem.empty()) {
      message_ = "not saved: space " + std::to_string(i + 1) + ": " + problem;
      return false;
    }
  }
  try {
    // A save that fails half way must not cost the user the map they had.
    replace_file(map_path, format_parking_map(spaces_), "parking map");
    const bool any = std::any_of(details_.begin(), details_.end(),
                                 [](const space_details& d) { return !d.empty(); });
    if (any || had_details_) {
      replace_file(space_details_for(map_path), format_space_details(details_), "space details");
      // From now on the side file is rewritten even when the last detail is cleared, or its old
      // rows would come back on loading.
      had_details_ = true;
    }
  } catch (const std::runtime_error& e) {
    message_ = std::string("not saved: ") + e.what();
    return false;
  }
  // Reached only after the writes succeed; a failed one leaves the edits marked as unsaved.
  unsaved_ = false;
  message_ = "saved " + std::to_string(spaces_.size()) + " spaces to " + map_path;
  return true;
}

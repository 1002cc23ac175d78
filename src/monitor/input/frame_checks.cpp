/*
 * Puts a frame through checks in a fixed order and returns at the first that fails, so each later
 * check can rely on the earlier ones. The size of the first frame delivered is kept as the
 * reference for those after it.
 */
#include "monitor/input/frame_checks.h"

#include <opencv2/imgproc.hpp>

#include "parking/parking_map.h"
#include "parking/space_patches.h"

// `view_` is built from the member `map_`, not the parameter, which has been moved from by then;
// this needs `map_` declared before `view_`.
frame_checks::frame_checks(const std::vector<space>& spaces, std::string map, std::string source,
                           const frame_check_settings& settings)
    : spaces_(spaces),
      map_(std::move(map)),
      source_(std::move(source)),
      watch_(settings.frozen_after_s),
      view_(spaces, map_, settings.view_check_s, settings.view_follow_px, settings.live) {}

frame_check frame_checks::check(source_frame& frame, double clock_s, bool untrusted_until_now) {
  frame_check c;
  if (frame.lost) {
    c.seen = untrusted::source_lost;
    c.why = frame.lost_reason;
    return c;
  }
  if (frame_size_.empty()) {
    frame_size_ = frame.image.size();
    check_spaces_inside(spaces_, frame_size_, map_, source_);
  }
  // Scaled, the spaces would fall on other pixels than the map's: the
  // spaces are unknown until frames of the first size come again.
  if (frame.image.size() != frame_size_) {
    c.seen = untrusted::frame_size;
    return c;
  }
  c.gray = frame.image.gray();
  c.seen = watch_.check(c.gray, clock_s);
  // The view is looked for only in a picture that passed the watch.
  if (c.seen != untrusted::none) return c;
  const view_follower::result looked = view_.look(c.gray, clock_s, untrusted_until_now);
  if (looked.lost) {
    c.seen = untrusted::view_lost;
    c.why = view_.lost_reason();
  }
  c.moved = looked.adjusted;
  return c;
}

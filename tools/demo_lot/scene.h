// A synthetic parking lot seen by a fixed camera: 56 spaces in four rows of
// 14, in perspective, with cars, shadows, stains and changing light.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "parking/space.h"

struct demo_frame {
  cv::Mat image;              // BGR, the camera's view
  std::vector<int> occupied;  // one label per space of the view's map, in map order
};

// The spaces of the view's map as its camera sees them, corners clockwise
// on screen from the far-left one. View 1 is the demo camera; view 2 another
// camera over another lot (lower, at a slant, yellow lines on concrete), for
// measuring a model on a camera it never saw; view 3 the same camera with a
// map of 40 of those spaces, a lot of another size; view 4 the demo camera
// with trees whose crowns hang over the spaces, between the camera and the
// cars (a car under a crown is still occupied), and their dappled shade.
// Views 1, 2 and 4 map all 56.
std::vector<space> demo_spaces(int view = 1);

// One frame of the lot; the same seed gives the same frame.
demo_frame render_demo_frame(std::uint64_t seed, int view = 1);

extern const cv::Size demo_frame_size;

// A time-lapse of one lot seen by the same camera: cars arrive and leave at
// random moments, others drive through the aisle (some stop for a moment in
// front of the spaces), and the light drifts from day towards dusk.
// Frame t's `occupied` is the true state of every space in it.
class demo_time_lapse {
 public:
  demo_time_lapse(std::uint64_t seed, int frames);
  int frames() const { return frames_; }
  demo_frame frame(int index) const;

 private:
  struct scene;
  std::uint64_t seed_;
  int frames_;
  std::shared_ptr<const scene> scene_;
};

// The occupancy network's second stage, its convolution, relu and pooling,
// in one pass for one input: oneDNN's kernel for six input channels gives
// each tap a third of a vector's work, and this stage was most of the
// network's time.
#pragma once

#include <vector>

#include "classifier/first_stage.h"

constexpr int second_stage_filters = 16;
constexpr int second_stage_side = 5;  // the filters' side
constexpr int second_stage_output_side = first_stage_output_side / 2;

// One tap's weights for every filter, or the biases: one AVX-512 vector,
// two AVX2 or four SSE2 ones.
struct alignas(64) filter_lanes {
  float of[second_stage_filters];
};

// The filters and biases as dlib stores them, (filter, channel, row,
// column) then one bias per filter, arranged once for second_stage.
std::vector<filter_lanes> second_stage_weights(const float* dlib_parameters);

// `in`: the first stage's planes, their borders zero. Writes
// second_stage_output_side² × second_stage_filters floats to `out`,
// channels last (row, column, filter), as oneDNN's nhwc. `width` as for
// first_stage.
void second_stage(const float* in, const std::vector<filter_lanes>& weights, float* out,
                  vector_width width);

// The occupancy network's first stage, its convolution, relu and pooling,
// computed in one pass for one input: on a single input channel oneDNN's
// kernels fill a third of each vector, and the pooling reads its output back.
#pragma once

#include <dlib/matrix.h>

// What the first stage takes and gives.
constexpr int first_stage_filters = 6;
constexpr int first_stage_side = 5;  // the filters' side
constexpr int first_stage_output_side = 20;

// `weights`: the filters as dlib stores them, (filter, row, column), then one
// bias per filter. Writes first_stage_output_side² × first_stage_filters
// floats to `out`, channels last (row, column, filter), as oneDNN's nhwc.
void first_stage(const dlib::matrix<unsigned char>& input, const float* weights, float* out);

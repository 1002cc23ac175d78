// The occupancy network's first stage, its convolution, relu and pooling,
// computed in one pass for one input: on a single input channel oneDNN's
// kernels fill a third of each vector, and the pooling reads its output back.
#pragma once

#include <dlib/matrix.h>

#include "classifier/vector_width.h"

// What the first stage takes and gives.
constexpr int first_stage_filters = 6;
constexpr int first_stage_side = 5;  // the filters' side
constexpr int first_stage_output_side = 20;
// Each filter's outputs are written inside a plane with a border of this
// many zeros around them, the padding the next convolution reads.
constexpr int first_stage_border = 2;
constexpr int first_stage_plane_side = first_stage_output_side + 2 * first_stage_border;

// `weights`: the filters as dlib stores them, (filter, row, column), then one
// bias per filter. `out`: first_stage_filters planes of
// first_stage_plane_side² floats, one per filter (filter, row, column); the
// outputs are written inside their borders, which are left as they are.
// `width` must be one this processor runs; every width gives the same sums
// but the plain one, which has no fused multiply-add.
void first_stage(const dlib::matrix<unsigned char>& input, const float* weights, float* out,
                 vector_width width);

#include "classifier/second_stage.h"

#include <cstring>

namespace {

// The sixteen filters: one vector on AVX-512, two on AVX2. GCC's vector
// type, so that one source serves every processor.
typedef float lanes __attribute__((vector_size(64)));
constexpr int filters = second_stage_filters;
static_assert(sizeof(filter_lanes) == sizeof(lanes), "a vector holds every filter");

constexpr int channels = first_stage_filters, side = first_stage_output_side;
constexpr int taps = second_stage_side, padded = first_stage_plane_side;
// dlib pads by the filters' half side with zeros: the first stage's border.
static_assert(first_stage_border == taps / 2, "the border is the padding");
constexpr int tap_count = taps * taps * channels;  // weight vectors; the biases follow

// Each step computes a 4 x 4 block of outputs, four pooling windows: sixteen
// sums in registers on AVX-512, enough to keep the multiply-add units busy
// while each weight vector is read once for all of them.
constexpr int block = 4;
static_assert(side % block == 0, "whole blocks");

}  // namespace

std::vector<filter_lanes> second_stage_weights(const float* p) {
  std::vector<filter_lanes> arranged(tap_count + 1);
  for (int f = 0; f < filters; ++f) {
    for (int c = 0; c < channels; ++c) {
      for (int ky = 0; ky < taps; ++ky) {
        for (int kx = 0; kx < taps; ++kx) {
          arranged[(ky * taps + kx) * channels + c].of[f] =
              p[((f * channels + c) * taps + ky) * taps + kx];
        }
      }
    }
    arranged[tap_count].of[f] = p[filters * tap_count + f];
  }
  return arranged;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void second_stage(
    const float* in, const std::vector<filter_lanes>& weights, float* out) {
  const filter_lanes* w = weights.data();
  for (int y = 0; y < side; y += block) {
    for (int x = 0; x < side; x += block) {
      lanes sums[block][block];
#pragma GCC unroll 4
      for (int r = 0; r < block; ++r) {
#pragma GCC unroll 4
        for (int c = 0; c < block; ++c) std::memcpy(&sums[r][c], &w[tap_count], sizeof(lanes));
      }
      for (int ky = 0; ky < taps; ++ky) {
        for (int kx = 0; kx < taps; ++kx) {
          const float* from = in + (y + ky) * padded + x + kx;
          // Unseen by the optimiser, so that each value is read in its
          // multiply-add: otherwise GCC carries the values shared with the
          // next tap in registers and broadcasts each with a shuffle, which
          // halves the speed.
          asm("" : "+r"(from));
          const filter_lanes* tap = w + (ky * taps + kx) * channels;
#pragma GCC unroll 6
          for (int ch = 0; ch < channels; ++ch) {
            lanes weight;
            std::memcpy(&weight, &tap[ch], sizeof weight);
#pragma GCC unroll 4
            for (int r = 0; r < block; ++r) {
#pragma GCC unroll 4
              for (int c = 0; c < block; ++c) {
                sums[r][c] += from[(ch * padded + r) * padded + c] * weight;
              }
            }
          }
        }
      }
      // relu then the 2 x 2 maximum: the same as the maximum, then relu.
#pragma GCC unroll 2
      for (int r = 0; r < block; r += 2) {
#pragma GCC unroll 2
        for (int c = 0; c < block; c += 2) {
          lanes most = lanes{};
#pragma GCC unroll 2
          for (int i = 0; i < 2; ++i) {
#pragma GCC unroll 2
            for (int k = 0; k < 2; ++k) {
              most = most > sums[r + i][c + k] ? most : sums[r + i][c + k];
            }
          }
          std::memcpy(out + (((y + r) / 2) * second_stage_output_side + (x + c) / 2) * filters,
                      &most, sizeof most);
        }
      }
    }
  }
}

#include "classifier/first_stage.h"

#include <algorithm>
#include <cstring>

#include "classifier/network.h"

namespace {

// Sixteen floats, one vector on AVX-512, two on AVX2: GCC's vector type, so
// that one source serves every processor.
typedef float lanes __attribute__((vector_size(64)));
constexpr int lane_count = 16;

constexpr int side = net_input_side, pad = first_stage_side / 2, filters = first_stage_filters;
// A row of outputs is three vectors, 48 wide: the last 8 are never read.
constexpr int vectors = (side + lane_count - 1) / lane_count;
constexpr int padded_width = vectors * lane_count + 2 * pad, padded_height = side + 2 * pad;

static_assert(first_stage_output_side * 2 == side, "the pooling halves the input");
static_assert(vectors == 3 && first_stage_output_side > lane_count &&
                  first_stage_output_side <= lane_count + lane_count / 2,
              "a pooled row is one vector and part of the next");

}  // namespace

// Each row of outputs keeps every filter's sums in registers (18 vectors on
// AVX-512) while the 25 taps go by, each tap's input read once for all
// filters.
__attribute__((target_clones("avx512f", "avx2", "default"))) void first_stage(
    const dlib::matrix<unsigned char>& input, const float* weights, float* out) {
  const float* bias = weights + filters * first_stage_side * first_stage_side;
  alignas(64) float in[padded_height * padded_width] = {};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // As dlib's input layer: each pixel over 256.
      in[(y + pad) * padded_width + x + pad] = input(y, x) / 256.0f;
    }
  }
  for (int y = 0; y < side; y += 2) {
    alignas(64) float rows[2][filters][vectors * lane_count];
    for (int r = 0; r < 2; ++r) {
      lanes sums[filters][vectors];
#pragma GCC unroll 6
      for (int f = 0; f < filters; ++f) {
#pragma GCC unroll 3
        for (int v = 0; v < vectors; ++v) sums[f][v] = lanes{} + bias[f];
      }
      for (int ky = 0; ky < first_stage_side; ++ky) {
        for (int kx = 0; kx < first_stage_side; ++kx) {
          const float* from = in + (y + r + ky) * padded_width + kx;
          lanes taken[vectors];
#pragma GCC unroll 3
          for (int v = 0; v < vectors; ++v) std::memcpy(&taken[v], from + lane_count * v, 64);
#pragma GCC unroll 6
          for (int f = 0; f < filters; ++f) {
            const float w = weights[(f * first_stage_side + ky) * first_stage_side + kx];
#pragma GCC unroll 3
            for (int v = 0; v < vectors; ++v) sums[f][v] += w * taken[v];
          }
        }
      }
      for (int f = 0; f < filters; ++f) {
        for (int v = 0; v < vectors; ++v) std::memcpy(&rows[r][f][lane_count * v], &sums[f][v], 64);
      }
    }
    // relu then the 2 x 2 maximum: the same as the maximum, then relu;
    // across, each even lane against the odd one after it.
    typedef int picks __attribute__((vector_size(64)));
    const picks even = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    const picks odd = even + 1;
    for (int f = 0; f < filters; ++f) {
      lanes most[vectors];
#pragma GCC unroll 3
      for (int v = 0; v < vectors; ++v) {
        lanes a, b;
        std::memcpy(&a, &rows[0][f][lane_count * v], 64);
        std::memcpy(&b, &rows[1][f][lane_count * v], 64);
        most[v] = a > b ? a : b;
      }
      float* to =
          out + (f * first_stage_plane_side + y / 2 + first_stage_border) * first_stage_plane_side +
          first_stage_border;
      // Each even lane of the pair against the odd one after it, then relu.
      const auto pool = [&](const lanes& a, const lanes& b, lanes& pooled) {
        const lanes left = __builtin_shuffle(a, b, even), right = __builtin_shuffle(a, b, odd);
        const lanes across = left > right ? left : right, zero{};
        pooled = across > zero ? across : zero;
      };
      // Outputs 0 to 15 from the first two vectors, 16 to 19 from the third.
      lanes low, high;
      pool(most[0], most[1], low);
      pool(most[2], most[2], high);
      std::memcpy(to, &low, 64);
      std::memcpy(to + lane_count, &high, sizeof(float) * (first_stage_output_side - lane_count));
    }
  }
}

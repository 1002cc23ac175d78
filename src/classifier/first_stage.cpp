#include "classifier/first_stage.h"

#include <algorithm>
#include <cstring>

#include "classifier/net_input.h"

namespace {

constexpr int side = net_input_side, pad = first_stage_side / 2, filters = first_stage_filters;
constexpr int padded_height = side + 2 * pad;

static_assert(first_stage_output_side * 2 == side, "the pooling halves the input");

// One source for every width: `L` floats a vector, and the sums of `G`
// filters at a time kept in registers while the 25 taps go by, each tap's
// input read once for those filters. A row of outputs is ceil(40 / L)
// vectors; on AVX-512 the last 8 of its 48 are never read.
template <int L, int G>
__attribute__((always_inline)) inline void first_stage_in(const dlib::matrix<unsigned char>& input,
                                                          const float* weights, float* out) {
  using lanes = typename lanes_of<L>::type;
  constexpr int vectors = (side + L - 1) / L;
  constexpr int padded_width = vectors * L + 2 * pad;
  static_assert(filters % G == 0, "whole groups of filters");
  const float* bias = weights + filters * first_stage_side * first_stage_side;
  alignas(64) float in[padded_height * padded_width] = {};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // As dlib's input layer: each pixel over 256.
      in[(y + pad) * padded_width + x + pad] = input(y, x) / 256.0f;
    }
  }
  for (int y = 0; y < side; y += 2) {
    for (int g = 0; g < filters; g += G) {
      alignas(64) float rows[2][G][vectors * L];
      for (int r = 0; r < 2; ++r) {
        lanes sums[G][vectors];
#pragma GCC unroll 6
        for (int f = 0; f < G; ++f) {
#pragma GCC unroll 10
          for (int v = 0; v < vectors; ++v) sums[f][v] = lanes{} + bias[g + f];
        }
        // Every width adds the taps in the same order, so that all give the
        // same sums.
        for (int ky = 0; ky < first_stage_side; ++ky) {
          for (int kx = 0; kx < first_stage_side; ++kx) {
            const float* from = in + (y + r + ky) * padded_width + kx;
            lanes taken[vectors];
#pragma GCC unroll 10
            for (int v = 0; v < vectors; ++v) std::memcpy(&taken[v], from + L * v, sizeof(lanes));
#pragma GCC unroll 6
            for (int f = 0; f < G; ++f) {
              const float w = weights[((g + f) * first_stage_side + ky) * first_stage_side + kx];
#pragma GCC unroll 10
              for (int v = 0; v < vectors; ++v) sums[f][v] += w * taken[v];
            }
          }
        }
        for (int f = 0; f < G; ++f) {
          for (int v = 0; v < vectors; ++v)
            std::memcpy(&rows[r][f][L * v], &sums[f][v], sizeof(lanes));
        }
      }
      // relu then the 2 x 2 maximum: the same as the maximum, then relu;
      // across, each even lane against the odd one after it.
      for (int f = 0; f < G; ++f) {
        lanes most[vectors];
#pragma GCC unroll 10
        for (int v = 0; v < vectors; ++v) {
          lanes a, b;
          std::memcpy(&a, &rows[0][f][L * v], sizeof(lanes));
          std::memcpy(&b, &rows[1][f][L * v], sizeof(lanes));
          most[v] = a > b ? a : b;
        }
        float* to = out +
                    ((g + f) * first_stage_plane_side + y / 2 + first_stage_border) *
                        first_stage_plane_side +
                    first_stage_border;
        // Each pair of vectors pools to one, the last of an odd count with
        // itself; only the row's 20 outputs are written.
#pragma GCC unroll 5
        for (int v = 0; v < vectors; v += 2) {
          const lanes& a = most[v];
          const lanes& b = most[std::min(v + 1, vectors - 1)];
          const lanes left = __builtin_shuffle(a, b, lanes_of<L>::even);
          const lanes right = __builtin_shuffle(a, b, lanes_of<L>::odd);
          const lanes across = left > right ? left : right, zero{};
          const lanes pooled = across > zero ? across : zero;
          const int at = v / 2 * L;
          std::memcpy(to + at, &pooled, sizeof(float) * std::min(L, first_stage_output_side - at));
        }
      }
    }
  }
}

// Each width's blocking: AVX-512 keeps all six filters' sums (18 of its 32
// registers); AVX2's sixteen registers take two filters' (10), SSE2's one.
// As one source for every width, with AVX-512's blocking on AVX2, the stage
// took 300 us an input there against 14 us: the sums spilled to memory.
__attribute__((target("avx512f"))) void first_stage_avx512(const dlib::matrix<unsigned char>& input,
                                                           const float* weights, float* out) {
  first_stage_in<16, 6>(input, weights, out);
}

__attribute__((target("avx2,fma"))) void first_stage_avx2(const dlib::matrix<unsigned char>& input,
                                                          const float* weights, float* out) {
  first_stage_in<8, 2>(input, weights, out);
}

void first_stage_plain(const dlib::matrix<unsigned char>& input, const float* weights, float* out) {
  first_stage_in<4, 1>(input, weights, out);
}

}  // namespace

void first_stage(const dlib::matrix<unsigned char>& input, const float* weights, float* out,
                 vector_width width) {
  by_width(
      width, [&] { first_stage_avx512(input, weights, out); },
      [&] { first_stage_avx2(input, weights, out); },
      [&] { first_stage_plain(input, weights, out); });
}

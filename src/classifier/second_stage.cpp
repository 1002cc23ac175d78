#include "classifier/second_stage.h"

#include <cstring>

namespace {

constexpr int filters = second_stage_filters;
constexpr int channels = first_stage_filters, side = first_stage_output_side;
constexpr int taps = second_stage_side, padded = first_stage_plane_side;
// dlib pads by the filters' half side with zeros: the first stage's border.
static_assert(first_stage_border == taps / 2, "the border is the padding");
constexpr int tap_count = taps * taps * channels;  // weight vectors; the biases follow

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

namespace {

// One source for every width: `V` vectors of `L` filters a pass, and each
// step a block of `R` x `C` outputs, whole pooling windows, whose sums stay
// in registers while each input value is read once for the pass's filters
// and each weight vector once for the block.
template <int L, int V, int R, int C>
__attribute__((always_inline)) inline void second_stage_in(const float* in, const filter_lanes* w,
                                                           float* out) {
  using lanes = typename lanes_of<L>::type;
  static_assert(filters % (L * V) == 0, "whole passes of filters");
  static_assert(side % R == 0 && side % C == 0 && R % 2 == 0 && C % 2 == 0,
                "whole blocks of whole pooling windows");
  for (int pass = 0; pass < filters; pass += L * V) {
    for (int y = 0; y < side; y += R) {
      for (int x = 0; x < side; x += C) {
        lanes sums[R][C][V];
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
          for (int c = 0; c < C; ++c) {
#pragma GCC unroll 2
            for (int v = 0; v < V; ++v)
              std::memcpy(&sums[r][c][v], &w[tap_count].of[pass + L * v], sizeof(lanes));
          }
        }
        // Every width adds the taps in the same order, so that all give
        // the same sums.
        for (int ky = 0; ky < taps; ++ky) {
          for (int kx = 0; kx < taps; ++kx) {
            const float* from = in + (y + ky) * padded + x + kx;
            // Unseen by the optimiser, so that each value is read in its
            // multiply-add: otherwise GCC carries the values shared with
            // the next tap in registers and broadcasts each with a shuffle,
            // which halves the speed.
            asm("" : "+r"(from));
            const filter_lanes* tap = w + (ky * taps + kx) * channels;
#pragma GCC unroll 6
            for (int ch = 0; ch < channels; ++ch) {
              lanes weight[V];
#pragma GCC unroll 2
              for (int v = 0; v < V; ++v)
                std::memcpy(&weight[v], &tap[ch].of[pass + L * v], sizeof(lanes));
#pragma GCC unroll 4
              for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
                for (int c = 0; c < C; ++c) {
                  const float value = from[(ch * padded + r) * padded + c];
#pragma GCC unroll 2
                  for (int v = 0; v < V; ++v) sums[r][c][v] += value * weight[v];
                }
              }
            }
          }
        }
        // relu then the 2 x 2 maximum: the same as the maximum, then relu.
#pragma GCC unroll 2
        for (int r = 0; r < R; r += 2) {
#pragma GCC unroll 2
          for (int c = 0; c < C; c += 2) {
#pragma GCC unroll 2
            for (int v = 0; v < V; ++v) {
              lanes most = lanes{};
#pragma GCC unroll 2
              for (int i = 0; i < 2; ++i) {
#pragma GCC unroll 2
                for (int k = 0; k < 2; ++k) {
                  most = most > sums[r + i][c + k][v] ? most : sums[r + i][c + k][v];
                }
              }
              std::memcpy(out + (((y + r) / 2) * second_stage_output_side + (x + c) / 2) * filters +
                              pass + L * v,
                          &most, sizeof most);
            }
          }
        }
      }
    }
  }
}

// Each width's blocking, measured: AVX-512 keeps sixteen outputs' sums,
// every filter in one vector (16 of its 32 registers); on AVX2 and SSE2,
// with sixteen registers, a pooling window's four outputs for two vectors
// of filters (8 sums) took 26 us an input on AVX2 against 32 us for eight
// outputs and one vector, and 47 us for sixteen.
__attribute__((target("avx512f"))) void second_stage_avx512(const float* in, const filter_lanes* w,
                                                            float* out) {
  second_stage_in<16, 1, 4, 4>(in, w, out);
}

__attribute__((target("avx2,fma"))) void second_stage_avx2(const float* in, const filter_lanes* w,
                                                           float* out) {
  second_stage_in<8, 2, 2, 2>(in, w, out);
}

void second_stage_plain(const float* in, const filter_lanes* w, float* out) {
  second_stage_in<4, 2, 2, 2>(in, w, out);
}

}  // namespace

void second_stage(const float* in, const std::vector<filter_lanes>& weights, float* out,
                  vector_width width) {
  const filter_lanes* w = weights.data();
  by_width(
      width, [&] { second_stage_avx512(in, w, out); }, [&] { second_stage_avx2(in, w, out); },
      [&] { second_stage_plain(in, w, out); });
}

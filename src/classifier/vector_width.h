// The widths of vector the network's own kernels are written for, and
// which of them this processor runs: each kernel is one source compiled
// once per width, with its blocking chosen for that width's registers.
#pragma once

#include <cstddef>
#include <utility>

enum class vector_width {
  plain,   // SSE2, four floats, which every x86-64 processor has
  avx2,    // eight floats, with fused multiply-add
  avx512,  // sixteen floats
};

// Whether this processor can run kernels of that width.
bool runs_on(vector_width width);
// The widest this processor runs: what the engine uses unless told.
vector_width widest_vector_width();

// Calls the kernel built for `width`: one of `avx512`, `avx2` or `plain`.
template <typename F512, typename F2, typename F1>
void by_width(vector_width width, F512 avx512, F2 avx2, F1 plain) {
  switch (width) {
    case vector_width::avx512:
      return avx512();
    case vector_width::avx2:
      return avx2();
    case vector_width::plain:
      return plain();
  }
}

// A GCC vector of L floats, and the lane indices of its shuffles that take
// lanes 0, 2, 4, ... (`even`) or 1, 3, 5, ... (`odd`) of two vectors laid
// end to end.
template <int L, typename = std::make_index_sequence<L>>
struct lanes_of;

template <int L, std::size_t... I>
struct lanes_of<L, std::index_sequence<I...>> {
  typedef float type __attribute__((vector_size(sizeof(float) * L)));
  typedef int picks __attribute__((vector_size(sizeof(int) * L)));
  static constexpr picks even = {static_cast<int>(2 * I)...};
  static constexpr picks odd = {static_cast<int>(2 * I + 1)...};
};

/*
 * Asks the processor which vector instructions it has and picks the widest usable set.
 */
#include "classifier/vector_width.h"

bool runs_on(vector_width width) {
  switch (width) {
    case vector_width::plain:
      return true;
    case vector_width::avx2:
      // Both are needed, as the AVX2 kernels are compiled with fused multiply-add too.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case vector_width::avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

vector_width widest_vector_width() {
  // Worked out on the first call and kept for later ones.
  static const vector_width widest = runs_on(vector_width::avx512) ? vector_width::avx512
                                     : runs_on(vector_width::avx2) ? vector_width::avx2
                                                                   : vector_width::plain;
  return widest;
}

#include "classifier/blas_threads.h"

#include <dlfcn.h>

bool set_blas_threads(int threads) {
  // Looked up at run time: the reference BLAS, which Debian may select
  // instead, has no such call.
  using set_threads_fn = void (*)(int);
  const auto set_threads =
      reinterpret_cast<set_threads_fn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  if (!set_threads) return false;
  set_threads(threads);
  return true;
}

void use_single_blas_thread() { set_blas_threads(1); }

#include "classifier/blas_threads.h"

#include <dlfcn.h>

void use_single_blas_thread() {
  // Looked up at run time: the reference BLAS, which Debian may select
  // instead, has no such call.
  using set_threads_fn = void (*)(int);
  if (auto set_threads =
          reinterpret_cast<set_threads_fn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) {
    set_threads(1);
  }
}

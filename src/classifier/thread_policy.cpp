#include "classifier/thread_policy.h"

#include <dlfcn.h>
#include <omp.h>

#include <opencv2/core/utility.hpp>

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

void use_one_compute_thread() {
  set_blas_threads(1);
  omp_set_num_threads(1);
}

void use_one_image_thread() { cv::setNumThreads(1); }

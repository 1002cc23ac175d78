// Thread count of the BLAS library under dlib's layers.
#pragma once

// Measured on the target machines: two vCPUs that share one core's time train
// this network faster with one BLAS thread than with two.
void use_single_blas_thread();

// Sets the OpenBLAS thread count; returns false when the BLAS in use is not
// OpenBLAS, which has no such setting.
bool set_blas_threads(int threads);

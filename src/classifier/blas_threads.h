// Thread count of the BLAS library under dlib's layers.
#pragma once

// Measured on the target machines (two vCPUs sharing about one core's time):
// two BLAS threads train this network no faster than one, so one is used and
// the other vCPU is left to the rest of the process.
void use_single_blas_thread();

// Sets the OpenBLAS thread count; returns false when the BLAS in use is not
// OpenBLAS, which has no such setting.
bool set_blas_threads(int threads);

// Thread count of the BLAS library under dlib's layers.
#pragma once

// Measured on the target machines: two vCPUs that share one core's time run
// this network faster with one BLAS thread than with two. Does nothing when
// the BLAS in use is not OpenBLAS.
void use_single_blas_thread();

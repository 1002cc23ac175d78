// How many threads each library under the network may start, set in one
// place: every program calls use_one_compute_thread() first thing.
#pragma once

// One BLAS thread under dlib's layers and one OpenMP thread under oneDNN.
// Training: two BLAS threads are 4% faster (1,844 against 1,771 samples a
// second in the benchmark) but take the other vCPU of the two-vCPU machines
// from the rest of the process. Labelling: one frame is a few milliseconds
// of small primitives, which a team of threads costs more to wake than it
// saves.
void use_one_compute_thread();

// No worker threads of OpenCV's own: for a live source, whose frames come
// at the rate on a machine watching many cameras, they would shorten a
// frame nobody waits for, and each time they wake and spin the camera pays
// (7% of its CPU). A file is read as fast as it can be, and there they pay
// for themselves.
void use_one_image_thread();

// Sets the OpenBLAS thread count; returns false when the BLAS in use is not
// OpenBLAS, which has no such setting.
bool set_blas_threads(int threads);

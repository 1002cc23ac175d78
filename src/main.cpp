// parking_occupancy: trains the occupancy network on the labelled crops, then
// classifies every parking space of every test frame and reports accuracy.
// All inputs and outputs are files with fixed names in the working directory.

#include <exception>
#include <iostream>
#include <string>

#include "classifier/blas_threads.h"
#include "classifier/train.h"
#include "common/error_line.h"
#include "interactive/test_run.h"

int main() {
  try {
    use_single_blas_thread();
    std::cout << "Train OpenCV Start" << std::endl;
    train_parking_dlib();
    std::cout << "Train OpenCV End" << std::endl;
    std::cout << "Test OpenCV Start" << std::endl;
    test_parking_dlib();
    std::cout << "Test OpenCV End" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << one_line(e.what()) << std::endl;
    return 1;
  }
}

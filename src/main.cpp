// parking_occupancy: trains the occupancy network on the labelled crops, then
// classifies every parking space of every test frame and reports accuracy.
// All inputs and outputs are files with fixed names in the working directory.

#include <exception>
#include <iostream>
#include <string>

#include "classifier/thread_policy.h"
#include "classifier/train.h"
#include "common/command_line.h"
#include "common/options_table.h"
#include "common/tool_main.h"
#include "interactive/labelled_run.h"

namespace {

// No options: every file it reads and writes has a fixed name.
options_table occupancy_options() {
  return options_table(
      "parking_occupancy (no arguments)",
      "Trains on the crops listed in train_images_dlib.txt (a crop is occupied when its path\n"
      "contains \"full\"), writes LeNetTest.dat, then classifies every space of parking_map.txt\n"
      "in every frame of test_images.txt, writes out_prediction.txt, shows each frame (a key\n"
      "goes on) and reports against groundtruth.txt. All files are in the working directory.",
      false);
}

}  // namespace

int main(int argc, char** argv) {
  const options_table options = occupancy_options();
  return tool_main(argc, argv, options.help(), [&] {
    if (argc > 1) {
      throw usage_error(std::string("parking_occupancy takes no arguments, not \"") + argv[1] +
                        "\"");
    }
    use_one_compute_thread();
    // Everything the runs will need that can be checked cheaply is checked
    // before training, which takes minutes.
    check_training_inputs("train_images_dlib.txt", "LeNetTest.dat");
    check_test_run_inputs(true);
    std::cout << "Train OpenCV Start" << std::endl;
    train_parking_dlib();
    std::cout << "Train OpenCV End" << std::endl;
    std::cout << "Test OpenCV Start" << std::endl;
    test_parking_dlib();
    std::cout << "Test OpenCV End" << std::endl;
    return 0;
  });
}

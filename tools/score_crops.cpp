// score_crops: how well a model labels crops it was not trained on.
//   score_crops MODEL LIST
// LIST names one crop a line, labelled as for training ("full" in the path
// is occupied). Prints the share labelled right, per label too.

#include <cstdio>
#include <exception>
#include <iostream>

#include "classifier/blas_threads.h"
#include "classifier/model_file.h"
#include "classifier/network.h"
#include "classifier/train.h"
#include "common/error_line.h"
#include "common/input_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: score_crops MODEL LIST" << std::endl;
    return 2;
  }
  try {
    use_single_blas_thread();
    occupancy_net net;
    read_model(net, argv[1]);
    std::ifstream list = open_input_file(argv[2], "crop list");
    const training_set set = read_training_set(list, argv[2]);
    const std::vector<unsigned long> got = classify_all(net, set.images);
    long right[2] = {0, 0}, total[2] = {0, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
      ++total[set.labels[i]];
      right[set.labels[i]] += got[i] == set.labels[i];
    }
    const long all = total[0] + total[1];
    std::printf("accuracy %.4f of %ld crops (occupied %ld of %ld, free %ld of %ld)\n",
                all ? double(right[0] + right[1]) / all : 0.0, all, right[1], total[1], right[0],
                total[0]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << one_line(e.what()) << std::endl;
    return 1;
  }
}

// The crops a training list names, as network inputs with the labels their
// paths give.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "classifier/net_input.h"

// 1 (occupied) when "full" occurs anywhere in the path, directories included.
unsigned long label_for_path(const std::string& path);

struct training_set {
  std::vector<dlib::matrix<unsigned char>> images;
  std::vector<unsigned long> labels;
};

// Every crop of the list, in list order, as a 40 x 40 gray input with the
// label its path gives. Throws, naming the path, for a crop it cannot read;
// `list_file` names the list in messages.
training_set read_training_set(std::istream& list, const std::string& list_file);

// The training run: reads the crops named in "train_images_dlib.txt", trains
// a fresh occupancy network on them and writes it to "LeNetTest.dat".
#pragma once

#include <string>

// 1 (occupied) when "full" occurs anywhere in the path, directories included.
unsigned long label_for_path(const std::string& path);

void train_parking_dlib();

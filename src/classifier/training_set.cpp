/*
 * Turns a list of image paths into network inputs and labels, pushed in pairs so that index i of
 * both vectors means the same crop.
 */
#include "classifier/training_set.h"

#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "common/image_file.h"

unsigned long label_for_path(const std::string& path) {
  return path.find("full") != std::string::npos ? label_occupied : label_free;
}

training_set read_training_set(std::istream& list, const std::string& list_file) {
  training_set set;
  std::string path;
  // Splits on any whitespace, so blank lines are skipped and a path cannot contain spaces.
  while (list >> path) {
    cv::Mat crop = read_image(path, cv::IMREAD_GRAYSCALE);
    if (crop.empty()) {
      throw std::runtime_error("cannot read image \"" + path + "\" listed in " + list_file);
    }
    set.images.push_back(patch_input(crop));
    set.labels.push_back(label_for_path(path));
  }
  // The loop ends alike at end of file and on a failed read; bad() tells them apart.
  if (list.bad()) throw std::runtime_error("read error in " + list_file);
  return set;
}

/*
 * Turns OpenCV images into network input: resized, then copied into a dlib matrix.
 */
#include "classifier/net_input.h"

#include <dlib/opencv.h>

#include <opencv2/imgproc.hpp>

void resize_to_input(cv::Mat& image) {
  cv::resize(image, image, cv::Size(net_input_side, net_input_side), 0, 0, cv::INTER_LINEAR);
}

dlib::matrix<unsigned char> to_input(const cv::Mat& image) {
  return dlib::matrix<unsigned char>(dlib::mat(dlib::cv_image<unsigned char>(image)));
}

dlib::matrix<unsigned char> patch_input(const cv::Mat& patch) {
  // Copies only the header; resizing to another size allocates fresh pixels, leaving patch's
  // alone.
  cv::Mat net_patch = patch;
  resize_to_input(net_patch);
  return to_input(net_patch);
}

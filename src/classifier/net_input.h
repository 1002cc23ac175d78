// What the occupancy network takes and gives, without the network: its
// 40 x 40 gray input made from an OpenCV image, and its two labels. Label 0
// means the space is free, 1 that it is occupied. Most of the house needs no
// more, and the network's own header (network.h: all of dlib's DNN) is most
// of the compiling time of every file that reads it.
#pragma once

#include <dlib/matrix.h>

#include <opencv2/core.hpp>

// Side of the square gray image the network takes.
constexpr int net_input_side = 40;

constexpr unsigned long label_free = 0;
constexpr unsigned long label_occupied = 1;

// Shrinks or stretches `image` in place to the network's input size (bilinear).
void resize_to_input(cv::Mat& image);

// Copies a 40 x 40 8-bit single-channel image into a network input matrix.
dlib::matrix<unsigned char> to_input(const cv::Mat& image);

// A gray patch or crop of any size as network input: a copy shrunk or
// stretched to 40 x 40, converted. The patch itself is left as it is.
dlib::matrix<unsigned char> patch_input(const cv::Mat& patch);

// The label an occupied margin stands for.
inline unsigned long label_of_margin(float occupied_margin) {
  return occupied_margin > 0 ? label_occupied : label_free;
}

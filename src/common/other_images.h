// Pictures in the formats that image_file does not read or write itself
// (all but JPEG and PNG, and CMYK JPEGs): OpenCV's image codecs. A program
// takes one of two definitions: OpenCV's module linked in
// (other_images_opencv.cpp), or the monitor's, which loads it only when such
// a picture comes (other_images_loaded.cpp).
#pragma once

#include <opencv2/core.hpp>
#include <string>

// As cv::imread and cv::imdecode: empty when it is no picture they read.
cv::Mat read_other_image(const std::string& path, int flags);
cv::Mat decode_other_image(const std::string& bytes, int flags);

// As cv::imencode: false when OpenCV has no encoder for `ext` (".bmp").
bool encode_other_image(const std::string& ext, const cv::Mat& image, std::string& bytes);

// Reading an image file for the program's runs.
#pragma once

#include <opencv2/core.hpp>
#include <string>

// cv::imread with the decoders' own complaints held back (libpng, for one,
// prints to stderr): an empty result is reported by the caller, naming the
// path, in one clear line.
cv::Mat read_image(const std::string& path, int flags);

// The file name's extension with its dot, in lower case (".jpg"), which is
// what picks an image or video encoder; "" when it has none.
std::string lower_extension(const std::string& path);

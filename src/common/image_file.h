// Reading and writing image files.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// cv::imread with the decoders' own complaints held back (libpng, for one,
// prints to stderr): an empty result is reported by the caller, naming the
// path, in one clear line.
cv::Mat read_image(const std::string& path, int flags);

// The file name's extension with its dot, in lower case (".jpg"), which is
// what picks an image or video encoder; "" when it has none.
std::string lower_extension(const std::string& path);

// The image in the format the extension of `path` picks (".jpg" when it has
// none). Throws, naming `what` and the path, when there is no such format.
std::string encode_image(const std::string& path, const cv::Mat& image, const std::string& what);

// Replaces `path` with the image through a temporary file and a rename, so
// a reader never sees half an image; `what` names the file in an error.
void write_image(const std::string& path, const cv::Mat& image, const std::string& what);

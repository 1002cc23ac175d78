// Reading and writing image files.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// cv::imread's picture, JPEG and PNG through image_codec and other formats
// through OpenCV (other_images.h), the decoders' own complaints held back:
// an empty result is reported by the caller, naming the path, in one clear
// line.
cv::Mat read_image(const std::string& path, int flags);

// cv::imdecode's picture of a file's bytes (a camera's still), the same way.
cv::Mat decode_image(const std::string& bytes, int flags);

// The same for a camera's picture, which must be whole: empty for a JPEG
// cut short (a file still being copied in, an upload or an answer ended
// early), which the decoders would fill with gray below the cut, and the
// spaces there would read free. `cut_short`, when given, says so. Bytes
// that begin as no picture OpenCV reads are refused without loading its
// module for other formats.
cv::Mat read_whole_image(const std::string& path, int flags, bool* cut_short = nullptr);
cv::Mat decode_whole_image(const std::string& bytes, int flags, bool* cut_short = nullptr);

// The file name's extension with its dot, in lower case (".jpg"), which is
// what picks an image or video encoder; "" when it has none.
std::string lower_extension(const std::string& path);

// The image in the format the extension of `path` picks (".jpg" when it has
// none). Throws, naming `what` and the path, when there is no such format.
std::string encode_image(const std::string& path, const cv::Mat& image, const std::string& what);

// Replaces `path` with the image through a temporary file and a rename, so
// a reader never sees half an image; `what` names the file in an error.
void write_image(const std::string& path, const cv::Mat& image, const std::string& what);

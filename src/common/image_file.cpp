/*
 * Pictures go from a path or from bytes in memory to a cv::Mat, and from a cv::Mat back to a file.
 * The first bytes choose the decoder when reading, the path's extension the encoder when writing.
 * JPEG and PNG take the direct codecs, and whatever those leave aside falls through to the OpenCV
 * helpers. The "whole" variants put checks on the bytes in front of that same path.
 */
#include "common/image_file.h"

#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "common/image_codec.h"
#include "common/input_file.h"
#include "common/other_images.h"
#include "common/replace_file.h"

namespace {

// OpenCV's flags for the two ways the programs read pictures; any other is
// OpenCV's own business.
bool ours(int flags) { return flags == cv::IMREAD_COLOR || flags == cv::IMREAD_GRAYSCALE; }

// Two kinds of nothing: nullopt (other flags, another format, a CMYK JPEG) sends the caller on to
// OpenCV, while an empty Mat is a final answer that the picture cannot be read.
std::optional<cv::Mat> decoded(const std::string& bytes, int flags) {
  if (!ours(flags)) return std::nullopt;
  const bool color = flags == cv::IMREAD_COLOR;
  switch (format_of(bytes)) {
    case image_format::jpeg:
      return decode_jpeg(bytes, color);
    case image_format::png:
      return decode_png(bytes, color);
    case image_format::other:
      break;
  }
  return std::nullopt;
}

}  // namespace

cv::Mat read_image(const std::string& path, int flags) {
  // A folder or a device, say, is no picture (and a pipe's read could wait forever).
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  const std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes || bytes->empty()) return {};
  // Tests the optional, not the Mat: a broken PNG returns empty here and is not tried again.
  if (auto image = decoded(*bytes, flags)) return std::move(*image);
  return read_other_image(path, flags);
}

cv::Mat decode_image(const std::string& bytes, int flags) {
  if (auto image = decoded(bytes, flags)) return std::move(*image);
  return decode_other_image(bytes, flags);
}

cv::Mat decode_whole_image(const std::string& bytes, int flags, bool* cut_short) {
  const image_format format = format_of(bytes);
  const bool cut = format == image_format::jpeg && !jpeg_ends(bytes);
  if (cut_short) *cut_short = cut;
  if (cut || (format == image_format::other && !other_picture_signature(bytes))) return {};
  return decode_image(bytes, flags);
}

cv::Mat read_whole_image(const std::string& path, int flags, bool* cut_short) {
  // Set first, so that the early returns below leave a defined value.
  if (cut_short) *cut_short = false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  const std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes || bytes->empty()) return {};
  if (format_of(*bytes) == image_format::other) {
    return other_picture_signature(*bytes) ? read_other_image(path, flags) : cv::Mat();
  }
  return decode_whole_image(*bytes, flags, cut_short);
}

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // std::tolower is undefined for a negative char, hence the cast for bytes above 127.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string encode_image(const std::string& path, const cv::Mat& image, const std::string& what) {
  std::string ext = lower_extension(path);
  if (ext.empty()) ext = ".jpg";
  const int channels = image.channels();
  const bool plain = !image.empty() && (channels == 1 || channels == 3 || channels == 4);
  // cv::imencode's default quality.
  if ((ext == ".jpg" || ext == ".jpeg") && plain && image.depth() == CV_8U) {
    return encode_jpeg(image, 95);
  }
  // A 16-bit gray image goes to encode_png for "a.PNG", but for "a.jpg" it falls through to
  // encode_other_image.
  if (ext == ".png" && plain && (image.depth() == CV_8U || image.depth() == CV_16U)) {
    return encode_png(image);
  }
  std::string bytes;
  if (!encode_other_image(ext, image, bytes)) {
    throw std::runtime_error("cannot write " + what + " \"" + path + "\": no image format for \"" +
                             ext + "\"");
  }
  return bytes;
}

// The encoding finishes before replace_file is called, so an unknown extension throws with the old
// file untouched.
void write_image(const std::string& path, const cv::Mat& image, const std::string& what) {
  replace_file(path, encode_image(path, image, what), what);
}

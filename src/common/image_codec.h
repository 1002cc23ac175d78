// JPEG and PNG read and written through libjpeg-turbo and libpng, the
// libraries OpenCV's own image codecs use, set as they set them: the same
// pixels as cv::imread (and as cv::imdecode, but below the end of a JPEG
// cut short, which its reader of memory fills its own way), without
// loading OpenCV's image module, whose other formats bring GDAL and GDCM
// into every process.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>

enum class image_format { jpeg, png, other };

// By the file's first bytes, as OpenCV tells them apart.
image_format format_of(const std::string& bytes);

// Whether JPEG bytes end with the picture's end marker. The marker cannot
// appear in a picture's coded data, so bytes cut short lack it, where the
// decoders fill what is missing with gray and read on.
bool jpeg_ends(const std::string& bytes);

// Whether the bytes begin as a picture of a format OpenCV's own codecs read
// (BMP, TIFF, WebP, PNM, Sun raster, JPEG 2000, OpenEXR, Radiance, PFM),
// so that bytes that begin as none are refused without loading its module
// (some 50 MiB, for good).
bool other_picture_signature(const std::string& bytes);

// The picture BGR (`color`) or gray, turned as its EXIF orientation says;
// an empty Mat when the bytes are not a picture of that format that can be
// read, or claim more than 2^28 pixels. The libraries' warnings about a damaged file are held back,
// as cv::imread's callers here hold them back: the caller says what failed. A CMYK JPEG (a print
// file, never a camera's) is left to OpenCV: nullopt.
std::optional<cv::Mat> decode_jpeg(const std::string& bytes, bool color);
cv::Mat decode_png(const std::string& bytes, bool color);

// An 8-bit gray, BGR or BGRA image (or 16-bit for PNG) as cv::imencode
// writes it by default; JPEG at `quality` (1 to 100).
std::string encode_jpeg(const cv::Mat& image, int quality);
std::string encode_png(const cv::Mat& image);

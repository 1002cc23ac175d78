// The project's JPEG and PNG codec against OpenCV's own: the same pixels
// read, the same bytes written, for the kinds of file cameras, tools and
// people make, turned by their EXIF orientation, and damaged ones.
#include "common/image_codec.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/image_file.h"
#include "work_dir.h"

namespace {

// Colours that change along both axes, so a turn or flip shows.
cv::Mat scene(int rows = 37, int cols = 53) {
  cv::Mat image(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // At the default 37 x 53 size blue reaches 52 * 4 = 208 and green 36 * 6 = 216, so neither
      // wraps. In the 64 x 80 scene of the write test they do: column 79 gives 316, which the cast
      // turns into 60.
      image.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x * 4), static_cast<uchar>(y * 6),
                                   static_cast<uchar>((x * y) % 251)};
    }
  }
  return image;
}

std::string opencv_bytes(const std::string& ext, const cv::Mat& image,
                         const std::vector<int>& params = {}) {
  std::vector<uchar> bytes;
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has to return one.
  EXPECT_TRUE(cv::imencode(ext, image, bytes, params));
  return std::string(bytes.begin(), bytes.end());
}

// Through a file: OpenCV's reader of files fills what is missing of a JPEG
// cut short as libjpeg's reader of memory does; cv::imdecode's own reader
// of memory ends it another way.
cv::Mat opencv_decoded(const std::string& bytes, int flags) {
  const std::string path = "sample";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before imread opens it. The path is relative and has no extension: each call overwrites
  // the last sample, and OpenCV picks its decoder by the content.
  std::ofstream(path, std::ios::binary) << bytes;
  return cv::imread(path, flags);
}

// An EXIF block of one orientation, after the "Exif\0\0" header.
std::string exif_with(int orientation) {
  const std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(),
                                                                   &exif_data_unref);
  exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_MOTOROLA);
  ExifEntry* entry = exif_entry_new();
  // The entry joins the IFD before it is initialized, because exif_entry_initialize takes the byte
  // order from the data the entry belongs to and does nothing for an entry without a parent.
  exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
  exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
  // The byte order must match the one set for the whole block. Orientation 6 is stored as 00 06;
  // read the other way round it would be 1536.
  exif_set_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA, static_cast<ExifShort>(orientation));
  // Gives up this function's own reference. The IFD holds another, so the entry lives until `data`
  // is released.
  exif_entry_unref(entry);
  unsigned char* saved = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data.get(), &saved, &size);
  // The saved block is a malloc'd buffer that the caller owns, so it is copied before it is freed.
  const std::string block(reinterpret_cast<char*>(saved), size);
  std::free(saved);
  return block;
}

std::string big_endian(uint32_t value) {
  // Each cast keeps the low eight bits of the shifted value, so 0x00000123 becomes the bytes 00 00
  // 01 23.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif) {
  // A JPEG segment's length counts its own two bytes but not the marker. A block of 34 bytes gives
  // 36, of whose four big-endian bytes substr(2) keeps the last two, 00 24. The segment goes in
  // straight after the two-byte start-of-image marker.
  const auto size = static_cast<uint16_t>(exif.size() + 2);
  return jpeg.substr(0, 2) + "\xFF\xE1" + big_endian(size).substr(2) + exif + jpeg.substr(2);
}

// PNG's eXIf chunk holds the TIFF structure without the header.
std::string png_with_exif(const std::string& png, const std::string& exif) {
  const std::string data = exif.substr(6);
  const std::string type_and_data = "eXIf" + data;
  // A PNG chunk's checksum covers its type and data, while the length field written below counts
  // the data alone.
  const auto crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()),
                                  static_cast<uInt>(type_and_data.size())));
  // After the signature and IHDR (8 + 25 bytes).
  return png.substr(0, 33) + big_endian(static_cast<uint32_t>(data.size())) + type_and_data +
         big_endian(crc) + png.substr(33);
}

// The header says `width` x `height`, its checksum mended: a few bytes
// that would take gigabytes.
std::string claiming_size(std::string png, uint32_t width, uint32_t height) {
  // Eight bytes of signature, four of length and four of type put the width at offset 16 and the
  // height at 20. The checksum covers 17 bytes from offset 12, the type and the 13 bytes of header
  // data, and so sits at 12 + 17 = 29.
  png.replace(16, 4, big_endian(width));
  png.replace(20, 4, big_endian(height));
  const auto crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  return png.replace(29, 4, big_endian(crc));
}

// Called by libpng for each piece of output. The io pointer is the one png_of_kind gave to
// png_set_write_fn, so the string behind it must outlive the writing.
void append(png_structp png, png_bytep data, size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}

// Kinds cv::imencode never writes: a palette, fewer than 8 bits, interlacing.
std::string png_of_kind(int color_type, int depth, bool interlaced) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, nullptr);
  const int width = 29, height = 17;
  png_set_IHDR(png, info, width, height, depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 16; ++i) {
      palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                         static_cast<png_byte>(i * i)});
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Three alphas for sixteen colours: PNG takes palette entries past the end of tRNS as opaque.
    const png_byte alpha[] = {0, 128, 255};
    png_set_tRNS(png, info, alpha, 3, nullptr);
  }
  // Writes the chunks that precede the pixels, so the palette and its transparency have to be set
  // by now.
  png_write_info(png, info);
  const int channels = color_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                       : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : color_type == PNG_COLOR_TYPE_RGB        ? 3
                                                                 : 1;
  // Rows are padded to whole bytes: 29 four-bit indices are 116 bits and take 15 bytes, 29 two-bit
  // grays are 58 bits and take 8.
  const int row_bytes = (width * channels * depth + 7) / 8;
  std::vector<png_byte> pixels(static_cast<size_t>(row_bytes * height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<png_byte>(i * 37 + i / 7);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // A byte holds two 4-bit indices, and the mask clears the top bit of each: 0xFF becomes 0x77,
    // so the indices used are 0 to 7.
    for (png_byte& p : pixels) p = static_cast<png_byte>(p & 0x77);  // indices below 16
  }
  std::vector<png_bytep> rows;
  // These pointers reach into `pixels`, which must not be resized until the image is written.
  // png_write_image makes the passes of an interlaced image itself.
  for (int y = 0; y < height; ++y) rows.push_back(pixels.data() + y * row_bytes);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Two empty images count as the same, which is how damaged files agree. Size and type are asserted
// first because cv::norm throws when they differ. A failing ASSERT leaves this function alone, and
// the calling test goes on.
void expect_same_pixels(const cv::Mat& expected, const cv::Mat& got, const std::string& what) {
  ASSERT_EQ(expected.empty(), got.empty()) << what;
  if (expected.empty()) return;
  ASSERT_EQ(expected.size(), got.size()) << what;
  ASSERT_EQ(expected.type(), got.type()) << what;
  EXPECT_EQ(cv::norm(expected, got, cv::NORM_INF), 0) << what;
}

struct sample {
  std::string name;
  std::string bytes;
};

std::vector<sample> samples() {
  const cv::Mat color = scene();
  cv::Mat gray, bgra, deep;
  cv::cvtColor(color, gray, cv::COLOR_BGR2GRAY);
  cv::cvtColor(color, bgra, cv::COLOR_BGR2BGRA);
  // Multiplying by 257 repeats the byte, and adding 3 makes the two halves of a sample differ: 1
  // becomes 260, or 0x0104. The scene's values stay low enough not to saturate.
  color.convertTo(deep, CV_16U, 257, 3);
  const std::string jpeg = opencv_bytes(".jpg", color);
  const std::string png = opencv_bytes(".png", color);
  // Each entry must still be recognized as JPEG or PNG, since the reading test asserts that. So
  // the damaged JPEG header keeps its first three bytes, and the oversized PNG has a valid
  // checksum.
  std::vector<sample> all{
      {"JPEG", jpeg},
      {"gray JPEG", opencv_bytes(".jpg", gray)},
      {"JPEG at quality 40", opencv_bytes(".jpg", color, {cv::IMWRITE_JPEG_QUALITY, 40})},
      {"progressive JPEG", opencv_bytes(".jpg", color, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"PNG", png},
      {"gray PNG", opencv_bytes(".png", gray)},
      {"PNG with alpha", opencv_bytes(".png", bgra)},
      {"16-bit PNG", opencv_bytes(".png", deep)},
      {"palette PNG with transparency", png_of_kind(PNG_COLOR_TYPE_PALETTE, 4, false)},
      {"2-bit gray PNG", png_of_kind(PNG_COLOR_TYPE_GRAY, 2, false)},
      {"interlaced PNG", png_of_kind(PNG_COLOR_TYPE_RGB, 8, true)},
      {"gray PNG with alpha", png_of_kind(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false)},
      {"JPEG cut short", jpeg.substr(0, jpeg.size() / 2)},
      {"PNG cut short", png.substr(0, png.size() / 2)},
      {"JPEG whose header is damaged", jpeg.substr(0, 3) + std::string(40, '\x7F')},
      {"PNG that claims to be 2^21 pixels wide", claiming_size(png, 1u << 21, 37)},
  };
  // EXIF defines the orientations 1 to 8; the even ones include mirror images and 5 to 8 swap
  // width and height.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    all.push_back({"JPEG turned " + std::to_string(orientation),
                   jpeg_with_exif(jpeg, exif_with(orientation))});
    all.push_back(
        {"PNG turned " + std::to_string(orientation), png_with_exif(png, exif_with(orientation))});
  }
  return all;
}

TEST(ImageCodec, ReadsThePixelsOpenCvReads) {
  const work_dir dir;
  for (const sample& s : samples()) {
    for (const int flags : {cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE}) {
      const std::string what = s.name + (flags == cv::IMREAD_COLOR ? ", colour" : ", gray");
      const bool color = flags == cv::IMREAD_COLOR;
      const image_format format = format_of(s.bytes);
      ASSERT_NE(format, image_format::other) << what;
      cv::Mat ours;
      if (format == image_format::jpeg) {
        // A value is required even of the damaged JPEGs; whether the image in it is empty is then
        // left to the comparison with OpenCV.
        const std::optional<cv::Mat> decoded = decode_jpeg(s.bytes, color);
        ASSERT_TRUE(decoded) << what;
        ours = *decoded;
      } else {
        ours = decode_png(s.bytes, color);
      }
      expect_same_pixels(opencv_decoded(s.bytes, flags), ours, what);
      // The same again through the general entry point, which takes OpenCV's flags instead of a
      // colour switch and must agree with the direct decoders.
      expect_same_pixels(opencv_decoded(s.bytes, flags), decode_image(s.bytes, flags), what);
    }
  }
  // A few bytes that claim 2^28 pixels and one more take no memory for them
  // (OpenCV's bound is four times higher).
  for (const uint32_t width : {16385u, 1u << 21}) {
    // 16384 x 16384 is exactly 2^28, so a width of 16385 is one column too many. OpenCV's answer
    // is not compared here, as its bound differs.
    const std::string claim = claiming_size(opencv_bytes(".png", scene()), width, 16384);
    EXPECT_TRUE(decode_png(claim, true).empty()) << width;
  }
  // Nor for a chunk that claims more than the file holds (1 GiB of text).
  const std::string png = opencv_bytes(".png", scene());
  // Signature and IHDR are intact; then comes a chunk length of 2^30, the type tEXt and just four
  // bytes of data.
  EXPECT_TRUE(decode_png(png.substr(0, 33) + big_endian(1u << 30) + "tEXtsome", true).empty());
  // The orientations really turn: 6 is a quarter turn.
  const cv::Mat turned =
      decode_png(png_with_exif(opencv_bytes(".png", scene()), exif_with(6)), true);
  // cv::Size is width first: the scene is 53 wide and 37 high, and a quarter turn swaps them.
  EXPECT_EQ(turned.size(), cv::Size(37, 53));
}

// A camera's picture cut short (an upload still under way, an answer ended
// early) reads as a picture gray below the cut, whose spaces there would
// read free: a camera's reader takes it for no picture at all.
TEST(ImageCodec, AJpegCutShortIsNoCameraPicture) {
  const std::string jpeg = opencv_bytes(".jpg", scene());
  EXPECT_TRUE(jpeg_ends(jpeg));
  EXPECT_TRUE(jpeg_ends(jpeg + std::string(16, '\0')));  // a camera's padding
  for (const double kept : {0.2, 0.5, 0.9, 0.999}) {
    const std::string cut = jpeg.substr(0, static_cast<std::size_t>(kept * jpeg.size()));
    EXPECT_FALSE(jpeg_ends(cut)) << kept;
    // Cut past its header, the decoder reads on.
    if (kept >= 0.5) {
      EXPECT_FALSE(decode_image(cut, cv::IMREAD_COLOR).empty()) << kept;
    }
    bool cut_short = false;
    EXPECT_TRUE(decode_whole_image(cut, cv::IMREAD_COLOR, &cut_short).empty()) << kept;
    EXPECT_TRUE(cut_short) << kept;
  }
  bool cut_short = true;
  EXPECT_FALSE(decode_whole_image(jpeg, cv::IMREAD_COLOR, &cut_short).empty());
  EXPECT_FALSE(cut_short);
  const std::string png = opencv_bytes(".png", scene());
  EXPECT_FALSE(decode_whole_image(png, cv::IMREAD_GRAYSCALE, &cut_short).empty());
  EXPECT_FALSE(cut_short);
  const work_dir dir;
  write_file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  EXPECT_FALSE(read_image("cut.jpg", cv::IMREAD_COLOR).empty());
  EXPECT_TRUE(read_whole_image("cut.jpg", cv::IMREAD_COLOR, &cut_short).empty());
  EXPECT_TRUE(cut_short);
  // Bytes that begin as no picture are none (and load nothing to find out);
  // a picture of another format OpenCV reads is still read.
  write_file("text.jpg", "not a picture at all");
  EXPECT_TRUE(read_whole_image("text.jpg", cv::IMREAD_COLOR, &cut_short).empty());
  EXPECT_FALSE(cut_short);
  EXPECT_FALSE(other_picture_signature("not a picture at all"));
  EXPECT_TRUE(other_picture_signature(opencv_bytes(".bmp", scene())));
  EXPECT_TRUE(other_picture_signature(opencv_bytes(".tiff", scene())));
  EXPECT_TRUE(other_picture_signature(opencv_bytes(".webp", scene())));
  EXPECT_TRUE(other_picture_signature(opencv_bytes(".ppm", scene())));
  write_file("scene.bmp", opencv_bytes(".bmp", scene()));
  EXPECT_EQ(read_whole_image("scene.bmp", cv::IMREAD_COLOR).size(), scene().size());
}

// Whole files are compared, so encoder settings and metadata have to match as well as pixels. A
// changed default on either side fails here even if the picture is the same.
TEST(ImageCodec, WritesTheBytesOpenCvWrites) {
  cv::Mat color = scene(64, 80), gray, bgra, deep;
  cv::cvtColor(color, gray, cv::COLOR_BGR2GRAY);
  cv::cvtColor(color, bgra, cv::COLOR_BGR2BGRA);
  color.convertTo(deep, CV_16U, 257, 3);
  for (const cv::Mat* image : {&color, &gray, &bgra}) {
    for (const int quality : {95, 85, 10}) {
      EXPECT_EQ(encode_jpeg(*image, quality),
                opencv_bytes(".jpg", *image, {cv::IMWRITE_JPEG_QUALITY, quality}))
          << image->channels() << " channels at quality " << quality;
    }
  }
  // The 16-bit image joins for PNG alone, since the JPEG written here holds 8-bit samples.
  for (const cv::Mat* image : {&color, &gray, &bgra, &deep}) {
    EXPECT_EQ(encode_png(*image), opencv_bytes(".png", *image)) << image->type();
  }
}

TEST(ImageCodec, OtherFormatsAndKindsStillReadAsOpenCvReadsThem) {
  const work_dir dir;
  const cv::Mat color = scene();
  for (const auto& [file, ext] : std::vector<std::pair<std::string, std::string>>{
           {"frame.bmp", ".bmp"}, {"frame.tif", ".tiff"}, {"frame.webp", ".webp"}}) {
    write_image(file, color, "test picture");
    for (const int flags : {cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE}) {
      expect_same_pixels(cv::imread(file, flags), read_image(file, flags), file);
    }
    std::ifstream in(file, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read, zero bytes
    // included.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(format_of(bytes), image_format::other) << ext;
  }
  // Written through our own codec, read back through OpenCV's.
  write_image("frame.jpeg", color, "test picture");
  write_image("frame.png", color, "test picture");
  expect_same_pixels(color, cv::imread("frame.png"), "PNG written");
  // JPEG is lossy, so the two readers are compared with each other; the PNG above must give back
  // the scene itself.
  expect_same_pixels(cv::imread("frame.jpeg"), read_image("frame.jpeg", cv::IMREAD_COLOR),
                     "JPEG written");
  // Nothing there, an empty file, a folder: no picture, and no throw.
  std::ofstream("empty.jpg").close();
  std::filesystem::create_directory("folder.png");
  for (const char* path : {"missing.jpg", "empty.jpg", "folder.png"}) {
    EXPECT_TRUE(read_image(path, cv::IMREAD_COLOR).empty()) << path;
  }
  EXPECT_THROW(encode_image("frame.nosuchformat", color, "test picture"), std::exception);
}

}  // namespace

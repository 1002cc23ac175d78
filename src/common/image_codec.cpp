#include "common/image_codec.h"

// clang-format off
#include <cstdio>  // before jpeglib.h, which takes FILE as given
#include <jpeglib.h>
// clang-format on
#include <libexif/exif-data.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

// Both libraries report a fatal error by a call that must not return; they
// are C, so it returns by longjmp to a setjmp in the function that began the
// work. Nothing with a destructor is made between the two: what survives the
// jump lives in the caller.

namespace {

// A file of a few bytes can claim any size, and a reader fills what the
// file leaves out: no memory is taken for more than OpenCV's bound on a
// side, or a quarter of its bound on the pixels (2^28, 16384 x 16384; 768
// MiB in colour), far beyond any camera's or photo's picture.
bool too_large(unsigned long width, unsigned long height) {
  const unsigned long side = 1ul << 20, pixels = 1ul << 28;
  return width > side || height > side || width * height > pixels;
}

const unsigned char* bytes_of(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr info) {
  std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1);
}
void hold_back(j_common_ptr) {}

jpeg_error_mgr* failing_by_jump(jpeg_failure& failure) {
  jpeg_error_mgr* manager = jpeg_std_error(&failure.manager);
  manager->error_exit = jump_out;
  manager->output_message = hold_back;
  return manager;
}

// What a header tells besides the picture: a CMYK file, and the first APP1
// segment, the one OpenCV reads the EXIF orientation from.
struct jpeg_header {
  bool cmyk = false;
  std::string exif;
};

}  // namespace

bool jpeg_ends(const std::string& bytes) {
  // A few bytes of padding after the marker, as some cameras send, are
  // allowed; the marker itself ends every whole picture.
  const std::size_t from = bytes.size() > 64 ? bytes.size() - 64 : 0;
  return bytes.find("\xFF\xD9", from) != std::string::npos;
}

bool other_picture_signature(const std::string& b) {
  const auto starts = [&b](const char* prefix, std::size_t n) {
    return b.compare(0, n, prefix, n) == 0;
  };
  if (starts("BM", 2)) return true;                           // BMP
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return true;  // TIFF
  if (b.size() >= 12 && starts("RIFF", 4) && b.compare(8, 4, "WEBP") == 0) return true;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return true;    // PNM, PAM
  if (starts("PF", 2) || starts("Pf", 2)) return true;                            // PFM
  if (starts("\x59\xA6\x6A\x95", 4)) return true;                                 // Sun raster
  if (starts("\0\0\0\x0CjP  ", 8) || starts("\xFF\x4F\xFF\x51", 4)) return true;  // JPEG 2000
  if (starts("\x76\x2F\x31\x01", 4)) return true;                                 // OpenEXR
  return starts("#?RADIANCE", 10) || starts("#?RGBE", 6);                         // Radiance HDR
}

namespace {

bool read_jpeg(jpeg_decompress_struct& info, jpeg_failure& failure, const std::string& bytes,
               bool color, jpeg_header& header, cv::Mat& image) {
  info.err = failing_by_jump(failure);
  if (setjmp(failure.jump) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes_of(bytes), bytes.size());
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&info, TRUE);
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1) {
      header.exif.assign(reinterpret_cast<const char*>(marker->data), marker->data_length);
      break;
    }
  }
  if (info.num_components == 4) {
    header.cmyk = true;
    return false;
  }
  if (too_large(info.image_width, info.image_height)) return false;
  info.out_color_space = color ? JCS_EXT_BGR : JCS_GRAYSCALE;
  info.out_color_components = color ? 3 : 1;
  jpeg_start_decompress(&info);
  image.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
               color ? CV_8UC3 : CV_8UC1);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.ptr(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

// `exif` as a JPEG's APP1 segment holds it, after the "Exif\0\0" header.
int exif_orientation(const std::string& exif) {
  if (exif.size() <= 6) return 1;
  const std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(
      exif_data_new_from_data(bytes_of(exif), static_cast<unsigned int>(exif.size())),
      &exif_data_unref);
  if (!data) return 1;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1) return 1;
  return exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
}

// As cv::imread turns a picture its camera held another way up.
void turn_upright(cv::Mat& image, int orientation) {
  switch (orientation) {
    case 2:
      cv::flip(image, image, 1);
      break;
    case 3:
      cv::flip(image, image, -1);
      break;
    case 4:
      cv::flip(image, image, 0);
      break;
    case 5:
      cv::transpose(image, image);
      break;
    case 6:
      cv::transpose(image, image);
      cv::flip(image, image, 1);
      break;
    case 7:
      cv::transpose(image, image);
      cv::flip(image, image, -1);
      break;
    case 8:
      cv::transpose(image, image);
      cv::flip(image, image, 0);
      break;
    default:
      break;
  }
}

struct png_input {
  const std::string* bytes;
  size_t at = 0;
};

[[noreturn]] void png_jump_out(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_hold_back(png_structp, png_const_charp) {}

// libpng makes room for a chunk of text before it reads it: a few bytes
// that claim gigabytes would take them, only for the read to find the file
// ending (the fuzzer found 1.2 GB asked for). A chunk longer than what is
// left of the file fails that read anyway, so the picture is no picture
// either way.
bool chunks_fit(const std::string& bytes) {
  const auto* data = bytes_of(bytes);
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t length = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                               std::size_t{data[at + 2]} << 8 | data[at + 3];
    if (length > bytes.size() - at - 12) return false;
    if (bytes.compare(at + 4, 4, "IEND") == 0) break;
    at += 12 + length;
  }
  return true;
}

void read_png_bytes(png_structp png, png_bytep to, size_t count) {
  auto* input = static_cast<png_input*>(png_get_io_ptr(png));
  if (count > input->bytes->size() - input->at) png_error(png, "the file ends early");
  std::memcpy(to, input->bytes->data() + input->at, count);
  input->at += count;
}

bool read_png(png_structp png, png_infop info, png_input& input, bool color, std::string& exif,
              std::vector<png_bytep>& rows, cv::Mat& image) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &input, read_png_bytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
  if (too_large(width, height)) return false;
  png_bytep exif_data = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(png, info, &exif_size, &exif_data) && exif_data) {
    exif.assign("Exif\0\0", 6);
    exif.append(reinterpret_cast<const char*>(exif_data), exif_size);
  }
  if (depth == 16) png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if ((type & PNG_COLOR_MASK_COLOR) && color) {
    png_set_bgr(png);
  } else if (color) {
    png_set_gray_to_rgb(png);
  } else {
    png_set_rgb_to_gray(png, 1, 0.299, 0.587);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image.create(static_cast<int>(height), static_cast<int>(width), color ? CV_8UC3 : CV_8UC1);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.ptr(static_cast<int>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

void write_png_bytes(png_structp png, png_bytep from, size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(from), count);
}
void flush_nothing(png_structp) {}

bool write_png(png_structp png, png_infop info, const cv::Mat& image, std::vector<png_bytep>& rows,
               std::string& out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, write_png_bytes, flush_nothing);
  // OpenCV's default: speed over size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_strategy(png, Z_RLE);
  const int channels = image.channels();
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols),
               static_cast<png_uint_32>(image.rows), image.depth() == CV_8U ? 8 : 16,
               channels == 1   ? PNG_COLOR_TYPE_GRAY
               : channels == 3 ? PNG_COLOR_TYPE_RGB
                               : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  png_set_swap(png);  // 16-bit samples: this machine's order to the file's
  rows.resize(static_cast<size_t>(image.rows));
  for (int y = 0; y < image.rows; ++y)
    rows[static_cast<size_t>(y)] = const_cast<uchar*>(image.ptr(y));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  return true;
}

bool write_jpeg(jpeg_compress_struct& info, jpeg_failure& failure, const cv::Mat& image,
                int quality, unsigned char*& buffer, unsigned long& size) {
  info.err = failing_by_jump(failure);
  if (setjmp(failure.jump) != 0) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.cols);
  info.image_height = static_cast<JDIMENSION>(image.rows);
  const int channels = image.channels();
  info.input_components = channels;
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_EXT_BGR : JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uchar*>(image.ptr(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// Each library's state, let go however its work ends: a jump back from the
// library, or an exception of ours (no memory for a picture that large).
struct jpeg_reading {
  jpeg_failure failure{};
  jpeg_decompress_struct info{};
  jpeg_reading() = default;
  jpeg_reading(const jpeg_reading&) = delete;
  jpeg_reading& operator=(const jpeg_reading&) = delete;
  ~jpeg_reading() { jpeg_destroy_decompress(&info); }
};

struct jpeg_writing {
  jpeg_failure failure{};
  jpeg_compress_struct info{};
  unsigned char* buffer = nullptr;  // jpeg_mem_dest's, grown with malloc
  unsigned long size = 0;
  jpeg_writing() = default;
  jpeg_writing(const jpeg_writing&) = delete;
  jpeg_writing& operator=(const jpeg_writing&) = delete;
  ~jpeg_writing() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

// libpng's state for one read or one write, let go however it ends.
struct png_state {
  enum class use { read, write };
  explicit png_state(use u)
      : reads(u == use::read),
        png(reads ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_jump_out,
                                           png_hold_back)
                  : png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_jump_out,
                                            png_hold_back)),
        info(png ? png_create_info_struct(png) : nullptr) {}
  png_state(const png_state&) = delete;
  png_state& operator=(const png_state&) = delete;
  ~png_state() {
    if (!png) return;
    if (reads) {
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    } else {
      png_destroy_write_struct(&png, info ? &info : nullptr);
    }
  }
  bool ready() const { return png && info; }

  const bool reads;
  png_structp png;
  png_infop info;
};

}  // namespace

image_format format_of(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return image_format::jpeg;
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return image_format::png;
  return image_format::other;
}

std::optional<cv::Mat> decode_jpeg(const std::string& bytes, bool color) {
  jpeg_header header;
  cv::Mat image;
  bool read = false;
  {
    jpeg_reading reading;
    read = read_jpeg(reading.info, reading.failure, bytes, color, header, image);
  }
  if (header.cmyk) return std::nullopt;
  if (!read) return cv::Mat();
  turn_upright(image, exif_orientation(header.exif));
  return image;
}

cv::Mat decode_png(const std::string& bytes, bool color) {
  if (!chunks_fit(bytes)) return {};
  png_input input{&bytes};
  std::string exif;
  std::vector<png_bytep> rows;
  cv::Mat image;
  bool read = false;
  {
    png_state reading(png_state::use::read);
    if (!reading.ready()) return {};
    read = read_png(reading.png, reading.info, input, color, exif, rows, image);
  }
  if (!read) return {};
  turn_upright(image, exif_orientation(exif));
  return image;
}

std::string encode_jpeg(const cv::Mat& image, int quality) {
  jpeg_writing writing;
  if (!write_jpeg(writing.info, writing.failure, image, quality, writing.buffer, writing.size)) {
    throw std::runtime_error("libjpeg could not write the picture");
  }
  return std::string(reinterpret_cast<char*>(writing.buffer), writing.size);
}

std::string encode_png(const cv::Mat& image) {
  std::vector<png_bytep> rows;
  std::string out;
  png_state writing(png_state::use::write);
  if (!writing.ready() || !write_png(writing.png, writing.info, image, rows, out)) {
    throw std::runtime_error("libpng could not write the picture");
  }
  return out;
}

// The pictures a camera or a folder hands the programs, JPEG and PNG read
// by the project's own codec: whatever the bytes, a picture or nothing,
// never a jump left half done.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const bool color : {true, false}) {
    switch (format_of(bytes)) {
      case image_format::jpeg: {
        const std::optional<cv::Mat> image = decode_jpeg(bytes, color);
        if (image && !image->empty() && image->channels() != (color ? 3 : 1)) __builtin_trap();
        break;
      }
      case image_format::png: {
        const cv::Mat image = decode_png(bytes, color);
        if (!image.empty() && image.channels() != (color ? 3 : 1)) __builtin_trap();
        break;
      }
      case image_format::other:
        break;
    }
  }
  return 0;
}

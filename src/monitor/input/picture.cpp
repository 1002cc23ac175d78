#include "monitor/input/picture.h"

#include "parking/space_patches.h"

cv::Mat picture::gray() {
  if (gray_.empty()) gray_ = planes_.gray ? planes_.gray() : gray_frame(bgr_);
  return gray_;
}

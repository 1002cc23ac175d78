// A fixed template searched over images of one size, scored as
// cv::matchTemplate's TM_CCOEFF_NORMED scores it (channels summed), with the
// template's spectra made once instead of on every search.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

class normed_correlation {
 public:
  // `templ`: CV_32F with any number of channels, no larger than `image_size`.
  normed_correlation(const cv::Mat& templ, cv::Size image_size);

  // One score per place of the template inside `image` (of `image_size` and
  // the template's type), from -1 to 1; 0 where the image is flat.
  cv::Mat scores(const cv::Mat& image) const;

 private:
  cv::Size templ_size_, image_size_, dft_size_;
  std::vector<cv::Mat> spectra_;  // each channel less its mean, padded and transformed
  double templ_norm_ = 0;         // the root of the squares of all that is left
};

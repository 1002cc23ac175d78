// A fixed template searched over images of one size, scored as
// cv::matchTemplate's TM_CCOEFF_NORMED scores it (channels summed), with the
// template's spectra made once instead of on every search.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class normed_correlation {
 public:
  // `templ`: CV_32F with any number of channels, no larger than `image_size`.
  normed_correlation(const cv::Mat& templ, cv::Size image_size);
  ~normed_correlation();
  normed_correlation(normed_correlation&&) noexcept;
  normed_correlation& operator=(normed_correlation&&) noexcept;

  // One score per place of the template inside `image` (of `image_size` and
  // the template's type), from -1 to 1; 0 where the image is flat. Safe to
  // call from several threads at once.
  cv::Mat scores(const cv::Mat& image) const;

 private:
  struct transforms;  // FFTW's plans and the template's spectra
  cv::Size templ_size_, image_size_;
  std::unique_ptr<transforms> fft_;
  double templ_norm_ = 0;  // the root of the squares of the template less its means
};

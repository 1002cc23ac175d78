#include "monitor/input/normed_correlation.h"

#include <fftw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace {

// FFTW's planner is not safe across threads; running a plan is.
std::mutex& planner() {
  static std::mutex m;
  return m;
}

struct fftw_free_deleter {
  void operator()(void* p) const { fftwf_free(p); }
};
using real_buffer = std::unique_ptr<float[], fftw_free_deleter>;
using complex_buffer = std::unique_ptr<std::complex<float>[], fftw_free_deleter>;

// Left as allocated: for the buffers a transform writes whole, and for
// planning, which with FFTW_ESTIMATE reads neither array.
real_buffer real_space(std::size_t n) {
  real_buffer b(fftwf_alloc_real(n));
  if (!b) throw std::bad_alloc();
  return b;
}

complex_buffer complex_space(std::size_t n) {
  complex_buffer b(reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n)));
  if (!b) throw std::bad_alloc();
  return b;
}

real_buffer real_zeros(std::size_t n) {
  real_buffer b = real_space(n);
  std::fill_n(b.get(), n, 0.0f);
  return b;
}

complex_buffer complex_zeros(std::size_t n) {
  complex_buffer b = complex_space(n);
  std::fill_n(b.get(), n, std::complex<float>());
  return b;
}

}  // namespace

// FFTW's transforms ran the search's in under half OpenCV's time (a 640 x
// 360 plane: 0.58 ms against 1.30 ms). Plans are estimated, not measured:
// measuring took about a second and may pick another plan on another run,
// whose rounding would move a score.
struct normed_correlation::transforms {
  int rows, cols;  // the transforms' size
  std::size_t real_size() const { return static_cast<std::size_t>(rows) * cols; }
  std::size_t spectrum_size() const { return static_cast<std::size_t>(rows) * (cols / 2 + 1); }
  fftwf_plan forward = nullptr, inverse = nullptr;
  std::vector<complex_buffer> spectra;  // each channel of the template less its mean

  transforms(int rows_, int cols_) : rows(rows_), cols(cols_) {
    real_buffer plane = real_space(real_size());
    complex_buffer spectrum = complex_space(spectrum_size());
    auto* out = reinterpret_cast<fftwf_complex*>(spectrum.get());
    std::lock_guard<std::mutex> lock(planner());
    forward = fftwf_plan_dft_r2c_2d(rows, cols, plane.get(), out, FFTW_ESTIMATE);
    inverse = fftwf_plan_dft_c2r_2d(rows, cols, out, plane.get(), FFTW_ESTIMATE);
    if (!forward || !inverse) {
      destroy();
      throw std::runtime_error("normed_correlation: FFTW made no plan for the search's size");
    }
  }
  ~transforms() { destroy(); }
  transforms(const transforms&) = delete;
  transforms& operator=(const transforms&) = delete;

  void destroy() {
    std::lock_guard<std::mutex> lock(planner());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
    forward = inverse = nullptr;
  }

  // `plane` at the top left of zeros, transformed. The buffers come from
  // fftwf_alloc_*, aligned as the plans were made for.
  complex_buffer spectrum(const cv::Mat& plane) const {
    real_buffer padded = real_zeros(real_size());
    cv::Mat into(rows, cols, CV_32F, padded.get());
    plane.copyTo(into(cv::Rect(cv::Point(), plane.size())));
    complex_buffer out = complex_space(spectrum_size());
    fftwf_execute_dft_r2c(forward, padded.get(), reinterpret_cast<fftwf_complex*>(out.get()));
    return out;
  }
};

normed_correlation::normed_correlation(const cv::Mat& templ, cv::Size image_size)
    : templ_size_(templ.size()), image_size_(image_size) {
  if (templ.depth() != CV_32F || templ.cols > image_size.width || templ.rows > image_size.height) {
    throw std::invalid_argument("normed_correlation: the template must be float and fit the image");
  }
  // A circular correlation of the image's own size wraps no valid place onto
  // another; sizes of small primes transform fastest.
  fft_ = std::make_unique<transforms>(cv::getOptimalDFTSize(image_size.height),
                                      cv::getOptimalDFTSize(image_size.width));
  std::vector<cv::Mat> planes;
  cv::split(templ, planes);
  double squares = 0;
  for (cv::Mat& plane : planes) {
    // Less its mean, the template's product with a window is the window's
    // product with it less the window's own mean: no image mean is needed.
    plane -= cv::mean(plane)[0];
    squares += plane.dot(plane);
    fft_->spectra.push_back(fft_->spectrum(plane));
  }
  templ_norm_ = std::sqrt(squares);
}

normed_correlation::~normed_correlation() = default;
normed_correlation::normed_correlation(normed_correlation&&) noexcept = default;
normed_correlation& normed_correlation::operator=(normed_correlation&&) noexcept = default;

cv::Mat normed_correlation::scores(const cv::Mat& image) const {
  if (image.size() != image_size_ || image.channels() != static_cast<int>(fft_->spectra.size()) ||
      image.depth() != CV_32F) {
    throw std::invalid_argument(
        "normed_correlation: the image is not of the searched size or type");
  }
  const cv::Size places(image_size_.width - templ_size_.width + 1,
                        image_size_.height - templ_size_.height + 1);
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  // The sum over channels of each image spectrum times the template's
  // conjugate: the transform of the correlation.
  complex_buffer sum_of_products = complex_zeros(fft_->spectrum_size());
  // Each window's squares, and their spread about the window's means.
  cv::Mat squares_in = cv::Mat::zeros(places, CV_64F), spread_in = squares_in.clone();
  for (std::size_t c = 0; c < planes.size(); ++c) {
    const complex_buffer spectrum = fft_->spectrum(planes[c]);
    // Written out: std::complex's product checks for infinities at every
    // point, and took a tenth of the search in a profile of it.
    const float* image_part = reinterpret_cast<const float*>(spectrum.get());
    const float* templ_part = reinterpret_cast<const float*>(fft_->spectra[c].get());
    float* sum = reinterpret_cast<float*>(sum_of_products.get());
    for (std::size_t i = 0; i < 2 * fft_->spectrum_size(); i += 2) {
      const float a = image_part[i], b = image_part[i + 1];
      const float t = templ_part[i], u = templ_part[i + 1];
      sum[i] += a * t + b * u;
      sum[i + 1] += b * t - a * u;
    }
    cv::Mat sums, squares;
    cv::integral(planes[c], sums, squares, CV_64F, CV_64F);
    const auto window = [&](const cv::Mat& integral) {
      const int w = templ_size_.width, h = templ_size_.height;
      return cv::Mat(integral(cv::Rect(w, h, places.width, places.height)) -
                     integral(cv::Rect(0, h, places.width, places.height)) -
                     integral(cv::Rect(w, 0, places.width, places.height)) +
                     integral(cv::Rect(0, 0, places.width, places.height)));
    };
    const cv::Mat s = window(sums), q = window(squares);
    squares_in += q;
    spread_in += q - s.mul(s) / static_cast<double>(templ_size_.area());
  }
  // FFTW's inverse leaves out the division by the number of points.
  real_buffer products = real_space(fft_->real_size());
  fftwf_execute_dft_c2r(fft_->inverse, reinterpret_cast<fftwf_complex*>(sum_of_products.get()),
                        products.get());
  const double points = static_cast<double>(fft_->real_size());
  cv::Mat out(places, CV_32F);
  for (int y = 0; y < places.height; ++y) {
    const float* row = products.get() + static_cast<std::size_t>(y) * fft_->cols;
    for (int x = 0; x < places.width; ++x) {
      const double spread = std::max(spread_in.at<double>(y, x), 0.0);
      // A window too flat to tell rounding from contrast scores nothing.
      const bool flat = spread <= std::min(0.5, 10 * FLT_EPSILON * squares_in.at<double>(y, x));
      const double norm = flat ? 0 : std::sqrt(spread) * templ_norm_;
      const double product_here = row[x] / points;
      out.at<float>(y, x) =
          norm > 0 ? static_cast<float>(std::clamp(product_here / norm, -1.0, 1.0)) : 0.0f;
    }
  }
  return out;
}

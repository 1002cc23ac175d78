#include "monitor/input/normed_correlation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace {

// `plane` at the top left of zeros of `size`, transformed.
cv::Mat spectrum(const cv::Mat& plane, cv::Size size) {
  cv::Mat padded = cv::Mat::zeros(size, CV_32F);
  plane.copyTo(padded(cv::Rect(cv::Point(), plane.size())));
  cv::Mat out;
  cv::dft(padded, out, 0, plane.rows);
  return out;
}

}  // namespace

normed_correlation::normed_correlation(const cv::Mat& templ, cv::Size image_size)
    : templ_size_(templ.size()),
      image_size_(image_size),
      dft_size_(cv::getOptimalDFTSize(image_size.width), cv::getOptimalDFTSize(image_size.height)) {
  if (templ.depth() != CV_32F || templ.cols > image_size.width || templ.rows > image_size.height) {
    throw std::invalid_argument("normed_correlation: the template must be float and fit the image");
  }
  std::vector<cv::Mat> planes;
  cv::split(templ, planes);
  double squares = 0;
  for (cv::Mat& plane : planes) {
    // Less its mean, the template's product with a window is the window's
    // product with it less the window's own mean: no image mean is needed.
    plane -= cv::mean(plane)[0];
    squares += plane.dot(plane);
    spectra_.push_back(spectrum(plane, dft_size_));
  }
  templ_norm_ = std::sqrt(squares);
}

cv::Mat normed_correlation::scores(const cv::Mat& image) const {
  if (image.size() != image_size_ || image.channels() != static_cast<int>(spectra_.size()) ||
      image.depth() != CV_32F) {
    throw std::invalid_argument(
        "normed_correlation: the image is not of the searched size or type");
  }
  const cv::Size places(image_size_.width - templ_size_.width + 1,
                        image_size_.height - templ_size_.height + 1);
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  cv::Mat sum_of_products = cv::Mat::zeros(dft_size_, CV_32F), product;
  // Each window's squares, and their spread about the window's means.
  cv::Mat squares_in = cv::Mat::zeros(places, CV_64F), spread_in = squares_in.clone();
  for (std::size_t c = 0; c < planes.size(); ++c) {
    cv::mulSpectrums(spectrum(planes[c], dft_size_), spectra_[c], product, 0, true);
    sum_of_products += product;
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
  cv::Mat products;
  cv::dft(sum_of_products, products, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT,
          places.height);
  cv::Mat out(places, CV_32F);
  for (int y = 0; y < places.height; ++y) {
    for (int x = 0; x < places.width; ++x) {
      const double spread = std::max(spread_in.at<double>(y, x), 0.0);
      // A window too flat to tell rounding from contrast scores nothing.
      const bool flat = spread <= std::min(0.5, 10 * FLT_EPSILON * squares_in.at<double>(y, x));
      const double norm = flat ? 0 : std::sqrt(spread) * templ_norm_;
      const double product_here = products.at<float>(y, x);
      out.at<float>(y, x) =
          norm > 0 ? static_cast<float>(std::clamp(product_here / norm, -1.0, 1.0)) : 0.0f;
    }
  }
  return out;
}

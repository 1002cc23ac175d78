/*
 * Copies each sample into its own row of a newly created float matrix, turning column samples on
 * their side first; an empty list leaves the matrix released.
 */
#include "parking/convert_to_ml.h"

#include <algorithm>

void convert_to_ml(const std::vector<cv::Mat>& samples, cv::Mat& sample_matrix) {
  if (samples.empty()) {
    sample_matrix.release();
    return;
  }
  const int rows = static_cast<int>(samples.size());
  // The longer side is the sample's length whichever way it lies: 1 x 128 and 128 x 1 both give
  // 128 columns.
  const int cols = std::max(samples[0].cols, samples[0].rows);
  cv::Mat transposed(1, cols, CV_32FC1);
  sample_matrix.release();
  sample_matrix.create(rows, cols, CV_32FC1);

  int i = 0;
  for (auto itr = samples.begin(); itr != samples.end(); ++itr, ++i) {
    if (itr->cols == 1) {
      cv::transpose(*itr, transposed);
      transposed.copyTo(sample_matrix.row(i));
    } else if (itr->rows == 1) {
      itr->copyTo(sample_matrix.row(i));
    } else {
      cv::error(cv::Error::StsAssert, "itr->cols == 1 || itr->rows == 1", "convert_to_ml", __FILE__,
                __LINE__);
    }
  }
}

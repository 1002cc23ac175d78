/*
 * Checks that convert_to_ml packs a list of row or column vectors into one CV_32FC1 matrix with
 * one sample per row, in list order. The helpers build owned float matrices and read a packed row
 * back as a vector. The same output matrix is passed to successive calls, so its earlier size and
 * contents must not leak into the next result.
 */
#include "parking/convert_to_ml.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The Mat constructor only wraps the memory of values, which dies when the function returns, so
// the clone is what gives the result pixels of its own.
cv::Mat floats(int rows, int cols, std::vector<float> values) {
  return cv::Mat(rows, cols, CV_32FC1, values.data()).clone();
}

std::vector<float> row_of(const cv::Mat& m, int r) {
  return std::vector<float>(m.ptr<float>(r), m.ptr<float>(r) + m.cols);
}

TEST(ConvertToMl, RowsAndColumnsPackOneSamplePerRow) {
  cv::Mat packed;
  convert_to_ml({floats(1, 5, {1, 2, 3, 4, 5})}, packed);
  EXPECT_EQ(packed.size(), cv::Size(5, 1));
  EXPECT_EQ(row_of(packed, 0), (std::vector<float>{1, 2, 3, 4, 5}));

  // The 5 x 1 samples must be laid out as rows: the result is three rows by five columns, which
  // cv::Size gives as width first, (5, 3).
  convert_to_ml({floats(5, 1, {1, 2, 3, 4, 5}), floats(1, 5, {6, 7, 8, 9, 10}),
                 floats(5, 1, {11, 12, 13, 14, 15})},
                packed);
  EXPECT_EQ(packed.type(), CV_32FC1);
  ASSERT_EQ(packed.size(), cv::Size(5, 3));
  EXPECT_EQ(row_of(packed, 0), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(row_of(packed, 1), (std::vector<float>{6, 7, 8, 9, 10}));
  EXPECT_EQ(row_of(packed, 2), (std::vector<float>{11, 12, 13, 14, 15}));

  convert_to_ml({floats(1, 1, {4.5f})}, packed);
  EXPECT_EQ(packed.size(), cv::Size(1, 1));
  EXPECT_EQ(packed.at<float>(0, 0), 4.5f);
}

TEST(ConvertToMl, EightBitSamplesBecomeFloats) {
  const cv::Mat bytes = (cv::Mat_<uchar>(1, 4) << 0, 7, 200, 255);
  cv::Mat packed;
  convert_to_ml({bytes, bytes.t()}, packed);
  EXPECT_EQ(packed.type(), CV_32FC1);
  EXPECT_EQ(row_of(packed, 0), (std::vector<float>{0, 7, 200, 255}));
  EXPECT_EQ(row_of(packed, 1), (std::vector<float>{0, 7, 200, 255}));
}

TEST(ConvertToMl, AMatrixSampleRaisesTheAssertionAfterFillingTheRowsBefore) {
  cv::Mat packed;
  cv::Mat old = floats(1, 1, {3});
  // All three headers share one pixel buffer here, so the 3 survives only if the call gives packed
  // a new buffer.
  cv::Mat shared = old;
  packed = old;
  try {
    convert_to_ml({floats(1, 3, {1, 2, 3}), floats(2, 3, {1, 2, 3, 4, 5, 6})}, packed);
    FAIL() << "a 2 x 3 sample was accepted";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "itr->cols == 1 || itr->rows == 1");
    EXPECT_EQ(e.func, "convert_to_ml");
  }
  EXPECT_EQ(row_of(packed, 0), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(shared.at<float>(0, 0), 3) << "other headers keep the old pixels";
}

TEST(ConvertToMl, ASampleOfAnotherLengthIsRefusedByOpenCv) {
  cv::Mat packed;
  EXPECT_THROW(convert_to_ml({floats(1, 3, {1, 2, 3}), floats(1, 2, {1, 2})}, packed),
               cv::Exception);
}

}  // namespace

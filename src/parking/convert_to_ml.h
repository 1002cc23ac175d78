// Packing single-row or single-column samples into one float matrix, one
// sample per row (OpenCV's machine-learning layout).
#pragma once

#include <opencv2/core.hpp>
#include <vector>

// Nothing in the runs calls it (the network takes dlib matrices); it serves
// callers that want OpenCV's layout.
// Throws cv::Exception when a sample is neither one row nor one column, or
// its length differs from the first sample's.
void convert_to_ml(const std::vector<cv::Mat>& samples, cv::Mat& sample_matrix);

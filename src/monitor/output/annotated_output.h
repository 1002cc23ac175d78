// The monitor's pictures: a frame with a disc on every space (red occupied,
// green free, grey unknown or not yet known) and a banner with the free count, the
// total and the time; and the snapshot file a dashboard polls.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "monitor/state/hold.h"
#include "parking/space.h"

cv::Mat annotate_frame(const cv::Mat& frame, const std::vector<space>& spaces,
                       const held_states& held, const std::string& time);

// Replaces `path` with the image through a temporary file and a rename, so
// a reader never sees half an image. The format follows the extension;
// `what` names the file in an error.
void write_snapshot(const std::string& path, const cv::Mat& image,
                    const std::string& what = "snapshot");

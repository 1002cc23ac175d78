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

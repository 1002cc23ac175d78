/*
 * Draws the held states onto a copy of the frame, so the caller's picture stays clean for other
 * uses. Discs go first and the banner last, over whatever lies in the top left corner. `spaces`
 * needs an entry for each held state, in the same order.
 */
#include "monitor/output/annotated_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "common/image_file.h"
#include "common/replace_file.h"
#include "parking/space_disc.h"

namespace fs = std::filesystem;

cv::Mat annotate_frame(const cv::Mat& frame, const std::vector<space>& spaces,
                       const held_states& held, const std::string& time) {
  const cv::Scalar red(0, 0, 255), green(0, 255, 0), grey(160, 160, 160);
  cv::Mat shown = frame.clone();
  for (int i = 0; i < held.size(); ++i) {
    const auto& state = held.held(i);
    const bool known = state && *state != space_state::unknown;
    draw_disc(shown, spaces[i], !known ? grey : *state == space_state::occupied ? red : green);
  }
  const std::string banner = "free " + std::to_string(held.count(space_state::free)) + " / " +
                             std::to_string(held.size()) +
                             (held.count(space_state::unknown) > 0 ? "   UNKNOWN" : "") + "   " +
                             time;
  // Text grows with the picture: 3200 pixels wide gives 2.0, while widths under 800 stay at 0.5 to
  // remain legible.
  const double scale = std::max(0.5, shown.cols / 1600.0);
  int baseline = 0;
  const cv::Size text = cv::getTextSize(banner, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &baseline);
  // putText places the baseline, not the top, so the box adds `baseline` for letters reaching
  // below it.
  cv::rectangle(shown, cv::Rect(0, 0, text.width + 16, text.height + baseline + 12),
                cv::Scalar::all(0), cv::FILLED);
  cv::putText(shown, banner, cv::Point(8, text.height + 6), cv::FONT_HERSHEY_SIMPLEX, scale,
              cv::Scalar::all(255), 2, cv::LINE_AA);
  return shown;
}

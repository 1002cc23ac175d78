// parking_map_editor: draw the parking spaces on a camera frame with the mouse
// instead of typing their coordinates.
//   parking_map_editor FRAME [MAP]     (MAP defaults to parking_map.txt)
// Click four corners per space, clockwise on screen, starting from the corner
// that is to become the top-left of the space's patch. An existing MAP is
// loaded so it can be checked and corrected. The c key steps the space under
// the cursor through the categories (disabled, electric, short_stay), which
// are saved beside the map in MAP's ".spaces.csv" with whatever else that
// file says of each space.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "common/command_line.h"
#include "common/image_file.h"
#include "common/options_table.h"
#include "common/tool_main.h"
#include "interactive/display.h"
#include "map_editor/editor_state.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace {

const char* const window = "parking map editor";
const char* const preview_window = "patch preview";
const int bar_height = 44;  // below the frame, so image pixels keep their coordinates
const char* const help =
    "click 4 corners clockwise from the patch's top-left | u undo | d delete under cursor | "
    "c category | p preview | s save | q quit";

struct session {
  editor_state state;
  cv::Point cursor{-1, -1};
  cv::Size frame_size;
  double scale = 1;  // shown size over frame size, below 1 for a frame larger than the screen
  bool changed = true;
};

void on_mouse(int event, int x, int y, int, void* data) {
  auto& s = *static_cast<session*>(data);
  // Corners are kept in frame pixels, whatever the zoom.
  x = cvRound(x / s.scale);
  y = cvRound(y / s.scale);
  s.cursor = {x, y};
  if (event == cv::EVENT_LBUTTONDOWN && y < s.frame_size.height) {
    s.state.click({x, y});
    s.changed = true;
  } else if (event == cv::EVENT_MOUSEMOVE && !s.state.pending().empty()) {
    s.changed = true;  // the rubber band follows the cursor
  }
}

cv::Mat render(const cv::Mat& frame, const session& s) {
  cv::Mat canvas(frame.rows + bar_height, frame.cols, CV_8UC3, cv::Scalar(40, 40, 40));
  frame.copyTo(canvas(cv::Rect(0, 0, frame.cols, frame.rows)));
  const auto& spaces = s.state.spaces();
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    const std::vector<cv::Point> quad = corners_of(spaces[i]);
    const bool bad = !quad_problem(spaces[i]).empty();
    cv::polylines(canvas, quad, true, bad ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 220, 255), 1,
                  cv::LINE_AA);
    // The first corner marks where the patch's top-left will be.
    cv::circle(canvas, quad[0], 3, cv::Scalar(255, 0, 255), cv::FILLED, cv::LINE_AA);
    const cv::Point centre = (quad[0] + quad[1] + quad[2] + quad[3]) / 4;
    cv::putText(canvas, std::to_string(i + 1), centre - cv::Point(6, -4), cv::FONT_HERSHEY_SIMPLEX,
                0.4, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
    // Its categories by their initials (D disabled, E electric, S short_stay).
    std::string initials;
    for (const std::string& c : s.state.details()[i].categories) {
      initials += static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
    }
    if (!initials.empty()) {
      cv::putText(canvas, initials, centre + cv::Point(-6, 14), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                  cv::Scalar(255, 160, 0), 1, cv::LINE_AA);
    }
  }
  const auto& pending = s.state.pending();
  for (std::size_t j = 0; j < pending.size(); ++j) {
    cv::circle(canvas, pending[j], 3, cv::Scalar(255, 255, 0), cv::FILLED, cv::LINE_AA);
    const cv::Point next = j + 1 < pending.size() ? pending[j + 1] : s.cursor;
    if (next.x >= 0) cv::line(canvas, pending[j], next, cv::Scalar(255, 255, 0), 1, cv::LINE_AA);
  }
  const std::string status = std::to_string(spaces.size()) + " spaces" +
                             (s.state.unsaved() ? " (unsaved)" : "") +
                             (s.state.message().empty() ? "" : " - " + s.state.message());
  cv::putText(canvas, help, {6, frame.rows + 16}, cv::FONT_HERSHEY_SIMPLEX, 0.4,
              cv::Scalar(220, 220, 220), 1, cv::LINE_AA);
  cv::putText(canvas, status, {6, frame.rows + 36}, cv::FONT_HERSHEY_SIMPLEX, 0.45,
              cv::Scalar(120, 255, 120), 1, cv::LINE_AA);
  return canvas;
}

}  // namespace

int main(int argc, char** argv) {
  options_table options("parking_map_editor [options] FRAME [MAP]",
                        "draw the spaces on FRAME with the mouse; MAP defaults to parking_map.txt");
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> operands = options.parse(argc, argv);
    if (operands.empty() || operands.size() > 2) {
      throw usage_error("FRAME is needed, and at most a MAP besides");
    }
    const std::string map_path = operands.size() == 2 ? operands[1] : "parking_map.txt";
    const std::string& frame_path = operands[0];
    const cv::Mat frame = read_image(frame_path, cv::IMREAD_COLOR);
    if (frame.empty()) throw std::runtime_error("cannot read frame \"" + frame_path + "\"");
    const cv::Mat gray = gray_frame(frame);

    session s;
    s.frame_size = frame.size();
    // A frame larger than the screen is shown smaller, the bar included.
    s.scale = fit_to_screen({frame.cols, frame.rows + bar_height});
    if (std::filesystem::exists(map_path)) {
      s.state.load(map_path);
      check_spaces_inside(s.state.spaces(), frame.size(), map_path, frame_path);
    }

    cv::namedWindow(window, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::setMouseCallback(window, on_mouse, &s);
    bool asked_to_quit = false;
    for (;;) {
      if (s.changed) {
        cv::Mat shown = render(frame, s);
        if (s.scale < 1) cv::resize(shown, shown, {}, s.scale, s.scale, cv::INTER_AREA);
        cv::imshow(window, shown);
        s.changed = false;
      }
      const int key = cv::waitKey(30);
      if (key < 0) continue;
      s.changed = true;
      const int k = key & 0xff;
      if (k == 'q' || k == 27) {
        if (!s.state.unsaved() || asked_to_quit) break;
        asked_to_quit = true;
        // In the bar: a user who started the editor from a desktop sees no terminal.
        s.state.tell("unsaved changes: q again quits without saving, s saves");
        continue;
      }
      asked_to_quit = false;
      if (k == 'u') {
        s.state.undo();
      } else if (k == 'd') {
        s.state.delete_at(s.cursor);
      } else if (k == 'c') {
        s.state.next_category_at(s.cursor);
      } else if (k == 's') {
        // The frame goes beside the map, for the monitor to notice when
        // the camera has moved since.
        if (s.state.save(map_path)) {
          const std::string reference = reference_image_for(map_path);
          if (!cv::imwrite(reference, frame)) {
            s.state.tell(s.state.message() + "; cannot write the reference frame " + reference);
          }
        }
        std::cerr << s.state.message() << std::endl;
      } else if (k == 'p') {
        const int i = s.state.space_at(s.cursor);
        if (i >= 0) {
          cv::Mat big;
          cv::resize(warp_spaces(gray, fit_space_warps(&s.state.spaces()[i], 1))[0], big, {}, 3, 3,
                     cv::INTER_NEAREST);
          cv::imshow(preview_window, big);
        }
      }
    }
    return 0;
  });
}

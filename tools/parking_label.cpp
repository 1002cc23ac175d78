// parking_label: label the spaces of a camera's frames with the model's help.
//   parking_label [--map FILE] [--model FILE] [--list FILE] [--truth FILE] [--pick N] FRAMES
// FRAMES: a list file (one frame a line, as "test_images.txt"), a folder of
// images (name order) or image files; with --pick, only N of them that
// show every space both occupied and free as far as the frames do, the
// model's least sure among them. Each frame opens with
// every space coloured by the model's guess (red occupied, green free; all
// free without a model), or by the labels saved before; a yellow ring marks
// a space the model is unsure of; a click on a space flips it.
// Keys: n or space next frame, p or backspace previous, s save, q quit.
// Saves the frames labelled so far to --list (default test_images.txt) and
// their labels to --truth (default groundtruth.txt), the program's formats.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "classifier/frame_inputs.h"
#include "classifier/frame_pick.h"
#include "classifier/model_file_checks.h"
#include "classifier/shipped_model.h"
#include "classifier/space_classifier.h"
#include "classifier/thread_policy.h"
#include "common/command_line.h"
#include "common/error_line.h"
#include "common/image_file.h"
#include "common/input_file.h"
#include "common/options_table.h"
#include "common/tool_main.h"
#include "interactive/display.h"
#include "parking/label_session.h"
#include "parking/parking_map.h"
#include "parking/space_disc.h"
#include "parking/space_patches.h"

namespace fs = std::filesystem;

namespace {

const char* const window = "parking label";
const int bar_height = 44;
const char* const help =
    "click a space to flip it (yellow ring: the model is unsure) | n/space next | p previous | "
    "s save | q quit";

struct view {
  label_session* session = nullptr;
  const std::vector<space>* spaces = nullptr;
  const std::vector<float>* margins = nullptr;  // the model's, for this frame; may be empty
  int frame = 0;
  double scale = 1;
  bool changed = true;
};

void on_mouse(int event, int x, int y, int, void* data) {
  auto& v = *static_cast<view*>(data);
  if (event != cv::EVENT_LBUTTONDOWN) return;
  const cv::Point2f at(static_cast<float>(x / v.scale), static_cast<float>(y / v.scale));
  const int i = space_at(*v.spaces, at);
  if (i >= 0) {
    v.session->flip(v.frame, i);
    v.changed = true;
  }
}

cv::Mat render(const cv::Mat& frame, const view& v, const std::string& message) {
  const label_session& s = *v.session;
  cv::Mat canvas(frame.rows + bar_height, frame.cols, CV_8UC3, cv::Scalar(40, 40, 40));
  frame.copyTo(canvas(cv::Rect(0, 0, frame.cols, frame.rows)));
  const cv::Scalar red(0, 0, 255), green(0, 255, 0), white(255, 255, 255), yellow(0, 255, 255);
  int unsure_spaces = 0;
  for (int i = 0; i < s.spaces(); ++i) {
    const space& sp = (*v.spaces)[i];
    const std::vector<cv::Point> quad = corners_of(sp);
    const cv::Scalar colour = s.label(v.frame, i) ? red : green;
    cv::polylines(canvas, quad, true, colour, 1, cv::LINE_AA);
    draw_disc(canvas, sp, colour);
    const bool doubted = !v.margins->empty() && unsure((*v.margins)[i]);
    unsure_spaces += doubted;
    // A ring marks what was changed by hand, else where a look is most worth it.
    if (s.changed_by_hand(v.frame, i)) {
      cv::circle(canvas, disc_centre(sp), 13, white, 2, cv::LINE_AA);
    } else if (doubted) {
      cv::circle(canvas, disc_centre(sp), 13, yellow, 2, cv::LINE_AA);
    }
  }
  const std::string status =
      "frame " + std::to_string(v.frame + 1) + " of " + std::to_string(s.frames()) + " | " +
      std::to_string(s.hand_changes()) + " changed by hand" + (s.unsaved() ? " (unsaved)" : "") +
      (v.margins->empty() ? "" : " | " + std::to_string(unsure_spaces) + " unsure (yellow)") +
      (message.empty() ? "" : " - " + message);
  cv::putText(canvas, help, {6, frame.rows + 16}, cv::FONT_HERSHEY_SIMPLEX, 0.4,
              cv::Scalar(220, 220, 220), 1, cv::LINE_AA);
  cv::putText(canvas, status, {6, frame.rows + 36}, cv::FONT_HERSHEY_SIMPLEX, 0.45,
              cv::Scalar(120, 255, 120), 1, cv::LINE_AA);
  return canvas;
}

std::vector<std::string> frames_from(const std::vector<std::string>& arguments) {
  std::vector<std::string> frames;
  for (const std::string& a : arguments) {
    std::error_code error;
    if (fs::is_directory(a, error)) {
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator(a)) {
        if (entry.is_regular_file() && !lower_extension(entry.path().string()).empty()) {
          found.push_back(entry.path().string());
        }
      }
      std::sort(found.begin(), found.end());
      frames.insert(frames.end(), found.begin(), found.end());
    } else if (lower_extension(a) == ".txt") {
      // Read as the program reads its lists: paths apart by white space.
      const std::vector<std::string> listed = read_path_list(a, "frames' list");
      frames.insert(frames.end(), listed.begin(), listed.end());
    } else {
      frames.push_back(a);
    }
  }
  if (frames.empty()) throw std::runtime_error("no frames to label");
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  std::string map = "parking_map.txt", model, list_out = "test_images.txt",
              truth_out = "groundtruth.txt";
  int pick = 0;
  options_table options(
      "parking_label [options] FRAMES...",
      "FRAMES: a list of frames, a folder of them or image files; the model's guesses\n"
      "are flipped by clicks; s saves the list and the labels");
  options.value("--map", "FILE", "the camera's parking map (default parking_map.txt)", map);
  options.value("--model", "FILE",
                "the model that guesses (default LeNetTest.dat here, else the\n"
                "shipped general model)",
                model);
  options.value("--list", "FILE", "the frames labelled, saved (default test_images.txt)", list_out);
  options.value("--truth", "FILE", "their labels, saved (default groundtruth.txt)", truth_out);
  options.value(
      "--pick", "N",
      "only N frames that together show every space occupied and free\n"
      "as far as the frames do, the model's least sure among them",
      [&](const std::string& v) { pick = static_cast<int>(whole_number("--pick", v, 1, 100000)); });
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> arguments = options.parse(argc, argv);
    if (arguments.empty()) throw usage_error("no frames given");
    require_window_display();
    use_one_compute_thread();
    const std::vector<space> spaces = load_parking_spaces(map.c_str(), most_map_spaces);
    const int count = static_cast<int>(spaces.size());
    std::vector<std::string> frames = frames_from(arguments);
    // Guesses from the working folder's model, else the shipped one; with
    // neither, every space starts free.
    if (model.empty()) model = default_model("parking_label");
    std::unique_ptr<model_classifier> classifier;
    if (!model.empty()) {
      check_model_readable(model);
      classifier = std::make_unique<model_classifier>(model);
      classifier->prepare();
    }
    const space_warps warps = fit_space_warps(spaces.data(), count);
    const auto read_frame = [&](const std::string& path) {
      const cv::Mat image = read_image(path, cv::IMREAD_COLOR);
      if (image.empty()) throw std::runtime_error("cannot read frame \"" + path + "\"");
      check_spaces_inside(spaces, image.size(), map, path);
      return image;
    };
    if (pick > 0) {
      if (!classifier) throw usage_error("--pick needs a model, and none was found");
      std::vector<std::vector<float>> margins;
      for (const std::string& f : frames) {
        margins.push_back(classifier->margins(make_network_inputs(read_frame(f), warps)));
      }
      const covering_pick chosen = pick_covering_frames(margins, pick);
      std::vector<std::string> picked;
      std::cerr << "parking_label: of " << frames.size()
                << " frames, those that show the spaces both occupied and free, the model's "
                   "least sure among them:";
      for (const int i : chosen.picked) {
        picked.push_back(frames[i]);
        std::cerr << " " << frames[i];
      }
      std::cerr << "; " << coverage_text(chosen.coverage) << std::endl;
      frames = picked;
    }
    label_session session(frames, count);
    const auto saved = read_saved_labels(truth_out, static_cast<int>(frames.size()), count);
    if (!saved.empty()) {
      std::cerr << "parking_label: " << saved.size() << " frames start from the labels in \""
                << truth_out << "\"" << std::endl;
    }

    view v;
    v.session = &session;
    v.spaces = &spaces;
    cv::Mat frame;
    std::vector<float> margins;
    v.margins = &margins;
    std::string message;
    const auto open = [&](int index) {
      frame = read_frame(frames[index]);
      margins.clear();
      if (classifier) margins = classifier->margins(make_network_inputs(frame, warps));
      if (!session.started(index)) {
        std::vector<int> start(count, 0);
        if (index < static_cast<int>(saved.size())) {
          start = saved[index];
        } else if (classifier) {
          // Labelled as classify labels them: occupied above 0.
          std::transform(margins.begin(), margins.end(), start.begin(),
                         [](float m) { return m > 0 ? 1 : 0; });
        }
        session.start(index, start);
      }
      v.frame = index;
      v.scale = fit_to_screen({frame.cols, frame.rows + bar_height});
      v.changed = true;
    };
    open(0);

    cv::namedWindow(window, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::setMouseCallback(window, on_mouse, &v);
    bool asked_to_quit = false;
    for (;;) {
      if (v.changed) {
        cv::Mat shown = render(frame, v, message);
        if (v.scale < 1) cv::resize(shown, shown, {}, v.scale, v.scale, cv::INTER_AREA);
        cv::imshow(window, shown);
        v.changed = false;
      }
      const int key = cv::waitKey(30);
      if (key < 0) continue;
      const int k = key & 0xff;
      v.changed = true;
      if (k == 'q' || k == 27) {
        if (!session.unsaved() || asked_to_quit) break;
        asked_to_quit = true;
        message = "unsaved labels: q again quits without saving, s saves";
        continue;
      }
      asked_to_quit = false;
      message.clear();
      if ((k == 'n' || k == ' ') && v.frame + 1 < session.frames()) {
        open(v.frame + 1);
      } else if ((k == 'p' || k == 8) && v.frame > 0) {
        open(v.frame - 1);
      } else if (k == 's') {
        const int written = session.save(list_out, truth_out);
        message =
            "saved " + std::to_string(written) + " frames to " + list_out + " and " + truth_out;
        std::cerr << "parking_label: " << message << std::endl;
      }
    }
    return 0;
  });
}

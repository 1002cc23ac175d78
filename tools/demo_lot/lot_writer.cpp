/*
 * Renders seeded frames of a parking lot and writes them with their true labels, as a working
 * folder, as training crops alone, or as a video. The two folder writers claim the folder first,
 * then send each training frame through write_frame_crops, which saves the patches and gathers
 * their paths; the list is shuffled and written once all frames are done. The video writer takes
 * frames from a time lapse, applies the camera faults asked for, and records the labels unchanged
 * by them.
 */
#include "demo_lot/lot_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/video_file.h"
#include "crops/train_list.h"
#include "demo_lot/scene.h"
#include "demo_lot/varied_scene.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace fs = std::filesystem;

namespace {

std::ofstream create_text(const fs::path& path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot create \"" + path.string() + "\"");
  return out;
}

void save_image(const fs::path& path, const cv::Mat& image) {
  // imwrite can report failure by its return value alone, so it is turned into an exception here.
  if (!cv::imwrite(path.string(), image)) {
    throw std::runtime_error("cannot write image \"" + path.string() + "\"");
  }
}

// A pattern with one conversion ignores `b`, so one helper serves both frame and crop names: 7 and
// 3 in "f%03d_s%02d.png" give "f007_s03.png". Names longer than 63 characters are cut.
std::string numbered(const char* pattern, int a, int b = 0) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, a, b);
  return name;
}

// Training frames and test frames come from separate seed ranges.
std::uint64_t frame_seed(std::uint64_t seed, bool training, int index) {
  // Seed 1 gives 100003 for training frame 0 and 150003 for test frame 0, and seed 2 starts at
  // 200006. The ranges stay apart while a run has at most 50000 training frames.
  return seed * 100003 + (training ? 0 : 50000) + static_cast<std::uint64_t>(index);
}

// The lot's files have the names of a real working folder's; never write
// them over someone's own data.
void claim_folder(const fs::path& root) {
  // Existence is tested first because is_empty throws on a missing path. A missing folder, an
  // empty one and one holding the marker pass.
  if (fs::exists(root) && !fs::is_empty(root) && !fs::exists(root / demo_lot_marker)) {
    throw std::runtime_error("\"" + root.string() +
                             "\" exists and is not a demo lot; name a new or empty folder");
  }
  fs::create_directories(root);
  // The marker goes in before other output, so a run that stops halfway leaves a folder the next
  // run accepts.
  create_text(root / demo_lot_marker) << "written by make_demo_lot\n";
}

// Cuts a frame's training crops exactly as the program cuts its patches, so
// the network learns from what it will see; adds them to `crops` and their
// labels to `truth`.
void write_frame_crops(const fs::path& root, int frame_number, const cv::Mat& image,
                       const space_warps& warps, const std::vector<int>& occupied,
                       std::vector<std::string>& crops, std::ostream& truth) {
  // Patch i is paired with occupied[i], so the warps and the labels must follow the same order of
  // spaces.
  const std::vector<cv::Mat> patches = frame_patches(image, warps);
  for (std::size_t i = 0; i < patches.size(); ++i) {
    truth << occupied[i] << "\n";
    const std::string crop = std::string("train/") + (occupied[i] ? "full/" : "empty/") +
                             numbered("f%03d_s%02d.png", frame_number, static_cast<int>(i) + 1);
    save_image(root / crop, patches[i]);
    crops.push_back(crop);
  }
}

// The program trains in list order without shuffling; a list grouped by
// frame trains markedly worse than a mixed one.
void write_shuffled_list(const fs::path& path, std::vector<std::string> crops, std::uint64_t seed) {
  // A fresh generator makes the order depend on the seed and the crops alone, not on what was
  // drawn while rendering. The list is shuffled in this function's own copy.
  std::mt19937_64 shuffle_rng(seed);
  shuffle_list(crops, shuffle_rng);
  std::ofstream list = create_text(path);
  for (const auto& crop : crops) list << crop << "\n";
  // Buffered text may fail only when it reaches the disk, and the stream's destructor would not
  // report that.
  if (!list.flush()) throw std::runtime_error("cannot write \"" + path.string() + "\"");
}

}  // namespace

void write_demo_lot(const std::string& folder, const demo_lot_options& options) {
  const fs::path root(folder);
  claim_folder(root);
  for (const char* sub : {"train/full", "train/empty", "train/frames", "frames"}) {
    fs::create_directories(root / sub);
  }
  const std::vector<space> spaces = demo_spaces(options.view);
  // One fit serves every training frame, because the view, and so the map, is the same throughout.
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  create_text(root / "parking_map.txt") << format_parking_map(spaces);

  // Each training frame is kept with its labels so the crops can be traced
  // back.
  std::vector<std::string> crops;
  std::ofstream train_truth = create_text(root / "train" / "groundtruth.txt");
  for (int f = 0; f < options.train_frames; ++f) {
    const demo_frame frame = render_demo_frame(frame_seed(options.seed, true, f), options.view);
    save_image(root / "train" / "frames" / numbered("train_%03d.png", f + 1), frame.image);
    write_frame_crops(root, f + 1, frame.image, warps, frame.occupied, crops, train_truth);
  }
  write_shuffled_list(root / "train_images_dlib.txt", crops, options.seed);

  std::ofstream tests = create_text(root / "test_images.txt");
  std::ofstream truth = create_text(root / "groundtruth.txt");
  for (int f = 0; f < options.test_frames; ++f) {
    const demo_frame frame = render_demo_frame(frame_seed(options.seed, false, f), options.view);
    const std::string name = "frames/" + numbered("test_%03d.png", f + 1);
    save_image(root / name, frame.image);
    tests << name << "\n";
    for (const int label : frame.occupied) truth << label << "\n";
  }
}

int write_varied_crops(const std::string& folder, std::uint64_t seed, int frames,
                       double tree_rows) {
  const fs::path root(folder);
  claim_folder(root);
  for (const char* sub : {"train/full", "train/empty", "train/frames"}) {
    fs::create_directories(root / sub);
  }
  std::vector<std::string> crops;
  std::ofstream truth = create_text(root / "train" / "groundtruth.txt");
  for (int f = 0; f < frames; ++f) {
    const varied_frame frame = render_varied_frame(frame_seed(seed, true, f), tree_rows);
    // Kept without an extension so that the picture and its map share a stem: train_001.png and
    // train_001_map.txt.
    const fs::path name = root / "train" / "frames" / numbered("train_%03d", f + 1);
    save_image(name.string() + ".png", frame.image);
    create_text(name.string() + "_map.txt") << format_parking_map(frame.spaces);
    // Fitted anew for each frame, since each brings its own spaces.
    const space_warps warps =
        fit_space_warps(frame.spaces.data(), static_cast<int>(frame.spaces.size()));
    write_frame_crops(root, f + 1, frame.image, warps, frame.occupied, crops, truth);
  }
  write_shuffled_list(root / "train_images_dlib.txt", crops, seed);
  return static_cast<int>(crops.size());
}

// Only the last extension is dropped, and the folder is kept: "out/lot.v2.mp4" gives
// "out/lot.v2_truth.csv".
std::string truth_file_for(const std::string& video) {
  const fs::path path(video);
  return (path.parent_path() / (path.stem().string() + "_truth.csv")).string();
}

void write_demo_video(const std::string& video, const demo_video_options& options) {
  const demo_time_lapse lapse(options.seed, options.frames);
  video_file out(video, video_fps);
  std::ofstream truth = create_text(truth_file_for(video));
  truth << "frame";
  for (std::size_t i = 1; i <= demo_spaces().size(); ++i) truth << "," << i;
  truth << "\n";
  const cv::Size size = demo_frame_size;
  cv::Mat move = cv::getRotationMatrix2D(cv::Point2f(size.width / 2.0f, size.height / 2.0f),
                                         options.degrees, 1.0);
  // Adding to the last column shifts the picture after the turn about its centre. With 0 degrees
  // and dx of 5, it moves 5 pixels to the right.
  move.at<double>(0, 2) += options.dx;
  move.at<double>(1, 2) += options.dy;
  const auto within = [](int t, int first, int last) {
    // Both ends count, so 100 to 149 covers 50 frames; a negative `first` switches the fault off.
    return first >= 0 && t >= first && t <= last;
  };
  cv::Mat frozen;
  for (int t = 0; t < lapse.frames(); ++t) {
    demo_frame frame = lapse.frame(t);
    if (options.move_from >= 0 && t >= options.move_from) {
      cv::warpAffine(frame.image, frame.image, move, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    // Freezing follows the camera's move, so a freeze begun before `move_from` keeps showing the
    // unmoved view until it ends.
    if (within(t, options.frozen_first, options.frozen_last)) {
      if (frozen.empty()) frozen = frame.image.clone();
      // This shares the frozen pixels instead of copying them, so a later step must replace
      // frame.image, as the dark one does, and not paint into it.
      frame.image = frozen;
    }
    // Last, so that darkness wins where the two overlap: frozen 10 to 30 and dark 15 to 20 shows
    // frame 10's picture again at 21.
    if (within(t, options.dark_first, options.dark_last)) {
      frame.image = cv::Mat(size, CV_8UC3, cv::Scalar::all(6));
      cv::randn(frame.image, cv::Scalar::all(6), cv::Scalar::all(2));
    }
    out.write(frame.image);
    truth << t;
    for (const int label : frame.occupied) truth << "," << label;
    truth << "\n";
  }
  out.close();
  if (!truth.flush()) throw std::runtime_error("cannot write \"" + truth_file_for(video) + "\"");
}

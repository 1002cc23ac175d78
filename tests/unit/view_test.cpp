#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "classifier/frame_inputs.h"
#include "common/image_file.h"
#include "demo_lot/scene.h"
#include "monitor/input/normed_correlation.h"
#include "monitor/input/view_check.h"
#include "monitor/input/view_follower.h"
#include "parking/parking_map.h"
#include "test_nets.h"

namespace fs = std::filesystem;

namespace {

// The camera turned by `degrees` about the frame's centre, then shifted.
cv::Mat camera_move(cv::Size size, double dx, double dy, double degrees) {
  cv::Mat move =
      cv::getRotationMatrix2D(cv::Point2f(size.width / 2.0f, size.height / 2.0f), degrees, 1.0);
  move.at<double>(0, 2) += dx;
  move.at<double>(1, 2) += dy;
  return move;
}

// Moves the camera by known amounts and checks where the found motion puts
// every space corner; a move past `follow_px` must still be measured, for
// the monitor to call the view lost.
void expect_moves_found(const cv::Mat& reference, const cv::Mat& later,
                        const std::vector<space>& spaces) {
  const view_reference view(reference, spaces, reference.size());
  const struct {
    double dx, dy, degrees;
  } moves[] = {{0, 0, 0},    {3, -2, 0},  {-6, 4, 0.5},
               {0, 0, -1.0}, {8, 5, 1.0}, {30, -20, 0}};  // the last is measured, then lost
  for (const auto& m : moves) {
    const cv::Mat truth = camera_move(reference.size(), m.dx, m.dy, m.degrees);
    cv::Mat moved;
    cv::warpAffine(later, moved, truth, later.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const view_offset found = view.locate(moved);
    ASSERT_TRUE(found.matched) << m.dx << "," << m.dy << "," << m.degrees;
    EXPECT_LT(corner_distance(spaces, found.affine, truth), 2.0)
        << m.dx << "," << m.dy << "," << m.degrees;
    EXPECT_NEAR(found.angle_deg, -m.degrees, 0.15);
  }
  // The camera turned to another view altogether (a corner of this one,
  // zoomed): the view is lost once a second check agrees; a move past what
  // is followed is lost too; the view found again is back at once.
  view_follower follower(spaces, "no_such_map.txt", 10, 20);
  EXPECT_FALSE(follower.look(reference, 0, false).lost);
  cv::Mat elsewhere, far;
  cv::resize(later(cv::Rect(0, 0, later.cols / 3, later.rows / 3)), elsewhere, later.size());
  EXPECT_FALSE(follower.look(elsewhere, 1, true).lost) << "one check is not believed";
  EXPECT_TRUE(follower.look(elsewhere, 1.5, false).lost);
  EXPECT_NE(follower.lost_reason().find("--view-check 0"), std::string::npos);
  EXPECT_FALSE(follower.look(later, 3, true).lost);
  cv::warpAffine(later, far, camera_move(later.size(), 30, -20, 0), later.size());
  EXPECT_FALSE(follower.look(far, 4, true).lost);
  EXPECT_TRUE(follower.look(far, 4.5, false).lost);
  EXPECT_NE(follower.lost_reason().find("--view-follow"), std::string::npos);
  EXPECT_FALSE(follower.look(later, 5, true).lost);
}

}  // namespace

TEST(ViewCheck, FindsAKnownMoveOfTheDemoCamera) {
  demo_time_lapse lapse(5, 400);
  cv::Mat reference, later;
  cv::cvtColor(lapse.frame(0).image, reference, cv::COLOR_BGR2GRAY);
  // Much later: other cars parked, the light lower.
  cv::cvtColor(lapse.frame(399).image, later, cv::COLOR_BGR2GRAY);
  expect_moves_found(reference, later, demo_spaces());
}

// A live camera's follower places the view on a thread of its own: the
// frames go on while it works, none lost, and the move it finds is the one
// the follower in step finds, weighed on the frames after.
TEST(ViewCheck, ALiveCameraIsPlacedInTheBackgroundWithTheSameFinding) {
  demo_time_lapse lapse(5, 60);
  cv::Mat reference;
  cv::cvtColor(lapse.frame(0).image, reference, cv::COLOR_BGR2GRAY);
  const std::vector<space> spaces = demo_spaces();
  const cv::Mat truth = camera_move(reference.size(), 6, -4, 0.5);
  cv::Mat moved;
  cv::warpAffine(reference, moved, truth, reference.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

  view_follower in_step(spaces, "no_such_map.txt", 1, 20);
  in_step.look(reference, 0, false);
  in_step.look(moved, 1, false);
  ASSERT_TRUE(in_step.look(moved, 1.5, false).adjusted);

  view_follower live(spaces, "no_such_map.txt", 1, 20, true);
  live.look(reference, 0, false);
  double now = 1;
  int frames = 0, adjusted_at = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (adjusted_at < 0 && std::chrono::steady_clock::now() < until) {
    const view_follower::result r = live.look(moved, now, false);
    EXPECT_FALSE(r.lost) << "frame " << frames;
    if (r.adjusted) adjusted_at = frames;
    ++frames;
    now += 0.05;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(adjusted_at, 0) << "never followed";
  EXPECT_GT(adjusted_at, 2) << "the frames went on while the view was placed";
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(live.spaces()[i].corners[k], in_step.spaces()[i].corners[k], 1) << i;
    }
  }
}

// With --keep-memory a camera gives back a view search's working memory
// once it is done. The reference's own first search, thrown away to warm
// the buffers, is one: done long before the first check is due, here an
// hour on.
TEST(ViewCheck, TheReferencesFirstSearchIsASearchDone) {
  demo_time_lapse lapse(5, 1);
  cv::Mat reference;
  cv::cvtColor(lapse.frame(0).image, reference, cv::COLOR_BGR2GRAY);
  view_follower live(demo_spaces(), "no_such_map.txt", 3600, 20, true);
  EXPECT_EQ(live.searches_done(), 0);
  live.look(reference, 0, false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (live.searches_done() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(live.searches_done(), 1);
  live.look(reference, 1, true);
  EXPECT_EQ(live.searches_done(), 1) << "a check in the background is not done yet";
  while (live.searches_done() == 1 && std::chrono::steady_clock::now() < until) {
    live.look(reference, 1.5, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(live.searches_done(), 2);
}

// The structure's search scores places as OpenCV's own matchTemplate does,
// with the template's transforms made once; a flat window scores nothing.
TEST(ViewCheck, TheStructureSearchScoresAsMatchTemplate) {
  cv::RNG rng(7);
  for (const cv::Size size : {cv::Size(97, 61), cv::Size(480, 270)}) {
    cv::Mat image(size, CV_32FC3);
    rng.fill(image, cv::RNG::UNIFORM, 0, 1);
    image(cv::Rect(0, 0, size.width / 2, size.height)).setTo(cv::Scalar::all(0.25));
    const cv::Mat templ = image(cv::Rect(12, 9, size.width - 24, size.height - 18)).clone();
    cv::Mat expected;
    cv::matchTemplate(image, templ, expected, cv::TM_CCOEFF_NORMED);
    const cv::Mat got = normed_correlation(templ, size).scores(image);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_LT(cv::norm(got, expected, cv::NORM_INF), 1e-4) << size;
    cv::Point best;
    cv::minMaxLoc(got, nullptr, nullptr, nullptr, &best);
    EXPECT_EQ(best, cv::Point(12, 9));
  }
  const cv::Mat flat(40, 40, CV_32FC1, cv::Scalar(3));
  cv::Mat templ(20, 20, CV_32FC1);
  rng.fill(templ, cv::RNG::UNIFORM, 0, 1);
  EXPECT_EQ(cv::countNonZero(normed_correlation(templ, flat.size()).scores(flat)), 0);
}

// A frame wider than the search was tuned on is searched at a smaller scale;
// the move it finds is still within the follower's noise.
TEST(ViewCheck, AWideFrameIsPlacedAsCloselyAsANarrowOne) {
  demo_time_lapse lapse(5, 60);
  cv::Mat narrow, wide;
  cv::cvtColor(lapse.frame(0).image, narrow, cv::COLOR_BGR2GRAY);
  cv::resize(narrow, wide, cv::Size(1920, 1080), 0, 0, cv::INTER_CUBIC);
  std::vector<space> spaces = demo_spaces();
  for (space& s : spaces) {
    for (auto& c : s.corners) c *= 2;
  }
  const view_reference view(wide, spaces, wide.size());
  for (const cv::Point2d move : {cv::Point2d(0, 0), cv::Point2d(7, -5), cv::Point2d(-30, 22)}) {
    const cv::Mat truth = camera_move(wide.size(), move.x, move.y, 0);
    cv::Mat moved;
    cv::warpAffine(wide, moved, truth, wide.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const view_offset found = view.align(moved, cv::Mat::eye(2, 3, CV_64F));
    ASSERT_TRUE(found.matched) << move;
    EXPECT_LT(corner_distance(spaces, found.affine, truth), view_follower::adjust_px) << move;
  }
}

fs::path pklot_eval() { return fs::path(PKLOT_DIR) / "eval"; }

cv::Mat pklot_frame(const std::string& name) {
  return read_image((pklot_eval() / "frames" / name).string(), cv::IMREAD_GRAYSCALE);
}

std::vector<space> pklot_spaces() {
  return load_parking_spaces((pklot_eval() / "parking_map.txt").string().c_str(), 10000);
}

TEST(ViewCheck, FindsAKnownMoveOfAPKLotCamera) {
  if (!fs::exists(pklot_eval() / "frames")) GTEST_SKIP() << "no PKLot data at " << pklot_eval();
  const cv::Mat reference = pklot_frame("2012-10-26_09_34_34.jpg");
  expect_moves_found(reference, reference, pklot_spaces());
  // Three quarters of an hour later: other cars, other shadows.
  expect_moves_found(reference, pklot_frame("2012-10-26_10_19_37.jpg"), pklot_spaces());
}

// A camera nudged from frame `moved_from` on, followed through the light
// of the frames: never lost, no move before the nudge, and from the frame
// after it (the second check that believes it) every corner within two
// pixels of where the nudge put it.
void expect_followed_through_the_day(const std::vector<cv::Mat>& day,
                                     const std::vector<space>& spaces, cv::Mat truth,
                                     std::size_t moved_from = 1) {
  view_follower follower(spaces, "no_such_map.txt", 1, 20);
  double now = 0;
  for (std::size_t n = 0; n < day.size(); ++n) {
    cv::Mat frame = day[n];
    if (n >= moved_from) {
      cv::warpAffine(day[n], frame = cv::Mat(), truth, day[n].size(), cv::INTER_LINEAR,
                     cv::BORDER_REPLICATE);
    }
    const view_follower::result r = follower.look(frame, now, false);
    EXPECT_FALSE(r.lost) << "frame " << n;
    if (n < moved_from) {
      EXPECT_FALSE(r.adjusted) << "a fixed camera moved, frame " << n;
    }
    if (n > moved_from) {
      const std::vector<space> expected = moved_spaces(spaces, truth);
      double largest = 0;
      for (std::size_t i = 0; i < spaces.size(); ++i) {
        for (int k = 0; k < 8; ++k) {
          largest = std::max(
              largest, std::abs(double(follower.spaces()[i].corners[k] - expected[i].corners[k])));
        }
      }
      EXPECT_LE(largest, 2) << "frame " << n;
    }
    now += 10;
  }
}

TEST(ViewCheck, AMovedCameraIsFollowedFromMorningToEvening) {
  if (!fs::exists(pklot_eval() / "frames")) GTEST_SKIP() << "no PKLot data at " << pklot_eval();
  // One day of the camera; the light changes far more between these frames
  // than between checks ten seconds apart.
  std::vector<cv::Mat> day;
  for (const char* name :
       {"2012-10-26_09_34_34.jpg", "2012-10-26_09_39_35.jpg", "2012-10-26_10_19_37.jpg",
        "2012-10-26_13_19_45.jpg", "2012-10-26_16_14_55.jpg", "2012-10-26_16_54_57.jpg",
        "2012-10-26_17_34_59.jpg", "2012-10-26_17_55_00.jpg", "2012-10-26_19_25_04.jpg"}) {
    day.push_back(pklot_frame(name));
  }
  expect_followed_through_the_day(day, pklot_spaces(), camera_move(day[0].size(), 7, -4, 0.6));
}

// The camera's frames over two months in time order, checked on every
// frame: light, weather, shadows and cars change, the view does not (no
// move is reported, it is never lost); moved by known amounts half way,
// it is followed in any of that light.
TEST(ViewCheck, AFixedCameraStaysFixedOverMonthsAndAMovedOneIsFollowed) {
  if (!fs::exists(pklot_eval() / "frames")) GTEST_SKIP() << "no PKLot data at " << pklot_eval();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(pklot_eval() / "frames")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());  // the names are the times
  std::vector<cv::Mat> frames;
  for (const std::string& name : names) frames.push_back(pklot_frame(name));
  const cv::Size size = frames[0].size();
  const struct {
    double dx, dy, degrees;
  } moves[] = {{0, 0, 0}, {7, -4, 0.6}, {-12, 5, 0}, {0, 0, 1.2}, {-5, -5, -0.8}};
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << "moved " << m.dx << "," << m.dy << "," << m.degrees);
    const bool still = m.dx == 0 && m.dy == 0 && m.degrees == 0;
    expect_followed_through_the_day(frames, pklot_spaces(),
                                    camera_move(size, m.dx, m.dy, m.degrees),
                                    still ? frames.size() : frames.size() / 2);
  }
}

// The same on the demo lot, which is always there: its light drifts from
// day towards dusk and its cars come and go.
TEST(ViewCheck, AMovedDemoCameraIsFollowedThroughItsDay) {
  demo_time_lapse lapse(5, 400);
  std::vector<cv::Mat> day;
  for (int t = 0; t < 400; t += 50) {
    cv::Mat gray;
    cv::cvtColor(lapse.frame(t).image, gray, cv::COLOR_BGR2GRAY);
    day.push_back(gray);
  }
  expect_followed_through_the_day(day, demo_spaces(), camera_move(day[0].size(), 7, -4, 0.6));
}

TEST(ViewCheck, MovedSpacesAndTheReferenceName) {
  const std::vector<space> one = {{{100, 100, 200, 100, 200, 150, 100, 150}, 0}};
  const std::vector<space> moved = moved_spaces(one, camera_move(cv::Size(300, 250), 5, -3, 0));
  EXPECT_EQ(moved[0].corners[0], 105);
  EXPECT_EQ(moved[0].corners[5], 147);
  EXPECT_EQ(reference_image_for("lots/north/parking_map.txt"),
            "lots/north/parking_map.reference.png");
  EXPECT_EQ(reference_image_for("map"), "map.reference.png");
}

TEST(ViewCheck, HeldLabelsAsRightOnAMovedPKLotCameraAsBefore) {
  if (!fs::exists(pklot_eval() / "frames")) GTEST_SKIP() << "no PKLot data at " << pklot_eval();
  occupancy_net& net = pklot_test_net();
  const std::vector<space> spaces = pklot_spaces();
  const int count = static_cast<int>(spaces.size());
  const space_warps original = fit_space_warps(spaces.data(), count);
  std::ifstream list(pklot_eval() / "test_images.txt");
  std::ifstream truth(pklot_eval() / "groundtruth.txt");
  const cv::Mat move = camera_move(cv::Size(1280, 720), 6, -4, 0.8);
  long right = 0, right_moved = 0, right_unfollowed = 0, labels = 0;
  int frames = 0;
  for (std::string name; std::getline(list, name) && frames < 20; ++frames) {
    std::vector<unsigned long> want(count);
    for (auto& w : want) truth >> w;
    const cv::Mat frame = read_image((pklot_eval() / name).string(), cv::IMREAD_GRAYSCALE);
    cv::Mat moved;
    cv::warpAffine(frame, moved, move, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // The frame itself is the reference the map was drawn on.
    const view_offset found = view_reference(frame, spaces, frame.size()).locate(moved);
    ASSERT_TRUE(found.matched) << name;
    const std::vector<space> followed = moved_spaces(spaces, found.affine);
    const auto before = classify_all(net, make_frame_inputs(frame, original).inputs);
    const auto after =
        classify_all(net, make_frame_inputs(moved, fit_space_warps(followed.data(), count)).inputs);
    const auto unfollowed = classify_all(net, make_frame_inputs(moved, original).inputs);
    for (int i = 0; i < count; ++i) {
      right += before[i] == want[i];
      right_moved += after[i] == want[i];
      right_unfollowed += unfollowed[i] == want[i];
      ++labels;
    }
  }
  std::cout << "PKLot labels right: " << right << " as drawn, " << right_moved
            << " moved and followed, " << right_unfollowed << " moved, not followed, of " << labels
            << std::endl;
  EXPECT_GE(right_moved, right - labels / 100);  // within a point of the unmoved camera
}

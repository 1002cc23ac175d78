// The stream decoder's pictures against OpenCV's reading of the same file:
// the same pixels whether every frame or each keyframe alone is decoded,
// and a picture taken after its decoder is gone still whole.
#include "monitor/input/stream_decoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "work_dir.h"

namespace {

// A short MJPEG file (every frame a keyframe) whose frames all differ.
std::vector<cv::Mat> write_video(const std::string& path, int frames) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, {160, 96});
  EXPECT_TRUE(writer.isOpened());
  std::vector<cv::Mat> read;
  for (int k = 0; k < frames; ++k) {
    cv::Mat frame(96, 160, CV_8UC3, cv::Scalar(40, 90, 160));
    cv::circle(frame, {20 + 12 * k, 48}, 15, cv::Scalar(250, 250 - 20 * k, 20 * k), -1);
    writer.write(frame);
  }
  writer.release();
  cv::VideoCapture capture(path);
  for (cv::Mat frame; capture.read(frame);) read.push_back(frame.clone());
  return read;
}

TEST(StreamDecoder, PicturesAreOpenCvsFramesEvenTakenAfterTheDecoderIsGone) {
  const work_dir dir;
  const std::vector<cv::Mat> expected = write_video("clip.avi", 8);
  ASSERT_EQ(expected.size(), 8u);
  // 0: every frame decoded; 10 s: keyframes alone, each by a decoder of
  // its own, once two have shown how far apart they come.
  for (const double wanted_every_s : {0.0, 10.0}) {
    SCOPED_TRACE(wanted_every_s);
    std::vector<picture> pictures;
    {
      stream_decoder decoder("clip.avi", "clip.avi", "tcp", wanted_every_s, [] { return false; });
      ASSERT_TRUE(decoder.open(5000));
      for (picture p; decoder.read(p, 5000);) pictures.push_back(std::move(p));
      EXPECT_EQ(decoder.keyframes_only(), wanted_every_s > 0);
    }
    ASSERT_EQ(pictures.size(), expected.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      const cv::Mat got = pictures[k].take();
      ASSERT_EQ(got.size(), expected[k].size());
      EXPECT_EQ(cv::norm(got, expected[k], cv::NORM_INF), 0) << "frame " << k;
    }
  }
}

}  // namespace

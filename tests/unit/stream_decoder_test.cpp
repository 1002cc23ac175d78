// The decoder's pictures against OpenCV's reading of the same file: the
// same pixels, count and times whether every frame or each keyframe alone
// is decoded, on one thread or many, and a picture taken after its decoder
// is gone still whole; and the gray picture made from a frame's planes the
// same as its BGR image's own.
#include "monitor/input/stream_decoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "work_dir.h"

namespace {

// A short file of frames that all differ, 10 frames a second; and its
// frames as OpenCV reads them.
std::vector<cv::Mat> write_video(const std::string& path, int fourcc, int frames) {
  cv::VideoWriter writer(path, fourcc, 10, {160, 96});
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
  struct row {
    const char* file;
    int fourcc;
    double wanted_every_s;
    int threads;
  };
  // MJPEG: every frame a keyframe, so 10 s apart takes keyframes alone
  // (each drained and the decoder flushed), once two have shown how far
  // apart they come. MPEG-4 Part 2: frames predicted from others, decoded
  // on one thread as a camera's are or on many as a file's, whose last
  // frames come out only once the file has ended.
  const row rows[] = {
      {"clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 0, 1},
      {"clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, 1},
      {"clip.mp4", cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 0, 1},
      {"clip.mp4", cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " every " + std::to_string(r.wanted_every_s) + " s, " +
                 std::to_string(r.threads) + " threads");
    const std::vector<cv::Mat> expected = write_video(r.file, r.fourcc, 8);
    ASSERT_EQ(expected.size(), 8u);
    std::vector<picture> pictures;
    std::optional<double> last_position_s;
    {
      stream_decoder decoder(r.file, r.file, "tcp", r.wanted_every_s, nullptr, r.threads);
      ASSERT_TRUE(decoder.open(5000));
      EXPECT_EQ(decoder.frame_count(), 8);
      EXPECT_DOUBLE_EQ(decoder.fps(), 10);
      for (picture p; decoder.read(p, 5000);) pictures.push_back(std::move(p));
      EXPECT_EQ(decoder.keyframes_only(), r.wanted_every_s > 0);
      last_position_s = decoder.position_s();
    }
    ASSERT_TRUE(last_position_s);
    EXPECT_NEAR(*last_position_s, 0.7, 1e-6);
    ASSERT_EQ(pictures.size(), expected.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      const cv::Mat got = pictures[k].bgr();
      ASSERT_EQ(got.size(), expected[k].size());
      EXPECT_EQ(cv::norm(got, expected[k], cv::NORM_INF), 0) << "frame " << k;
    }
  }
}

// Made in strips, without a whole BGR image, and still the BGR image's gray:
// stripes of saturated colours lie a row or two either side of where the
// strips meet (every 32 rows), where a conversion that looked at the chroma
// of a neighbouring row would differ; the last strip of 106 rows is short.
TEST(StreamDecoder, TheGrayPictureIsTheBgrImagesGrayPixelForPixel) {
  const work_dir dir;
  struct row {
    const char* file;
    int fourcc;
    cv::Size size;
  };
  const row rows[] = {
      {"h264.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {1920, 1080}},
      {"h264_tail.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {170, 106}},
      {"mjpeg.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), {160, 96}},
      {"mpeg4.mp4", cv::VideoWriter::fourcc('m', 'p', '4', 'v'), {160, 96}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    {
      cv::VideoWriter writer(r.file, r.fourcc, 10, r.size);
      ASSERT_TRUE(writer.isOpened());
      cv::RNG rng(3);
      for (int k = 0; k < 4; ++k) {
        cv::Mat frame(r.size, CV_8UC3);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 255);
        for (int top = 31 + k % 2; top < r.size.height; top += 32) {
          frame.rowRange(top, std::min(top + 2, r.size.height))
              .setTo(cv::Scalar(255 * (k & 1), 0, 255 * !(k & 1)));
        }
        writer.write(frame);
      }
    }
    stream_decoder decoder(r.file, r.file, "tcp", 0, nullptr, 1);
    ASSERT_TRUE(decoder.open(5000));
    int frames = 0;
    for (picture p; decoder.read(p, 5000); ++frames) {
      const cv::Mat gray = p.gray().clone();
      EXPECT_TRUE(decoder.gray_in_strips()) << "frame " << frames;
      EXPECT_EQ(p.size(), r.size);
      cv::Mat expected;
      cv::cvtColor(p.bgr(), expected, cv::COLOR_BGR2GRAY);
      ASSERT_EQ(gray.size(), expected.size());
      EXPECT_EQ(cv::norm(gray, expected, cv::NORM_INF), 0) << "frame " << frames;
    }
    EXPECT_EQ(frames, 4);
  }
}

}  // namespace

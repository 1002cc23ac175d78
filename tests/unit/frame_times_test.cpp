/*
 * Checks how a frame file gets its time: from a timestamp in its name, else from its EXIF capture
 * time, else from its modification time. The fixture pins the process to UTC around each test, so
 * the expected values built by utc() hold on any machine. Image files are made on the spot, with
 * an EXIF block spliced into the JPEG by hand where a capture time is wanted.
 */
#include "monitor/input/frame_times.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "work_dir.h"

namespace {

// The tests read names and EXIF times as UTC, whatever this machine's zone.
class FrameTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv, which may invalidate the pointer getenv returned. had_ keeps an unset
    // TZ apart from one set to an empty string, so TearDown can restore either.
    const char* zone = std::getenv("TZ");
    if (zone) saved_ = zone;
    had_ = zone != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

double utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says, so the expected values do not depend on the
  // fixture's setting.
  return static_cast<double>(timegm(&fields));
}

// A JPEG whose EXIF block holds one capture time: an APP1 segment after
// the start marker, a little-endian TIFF header, IFD0 pointing to the EXIF
// IFD, and there DateTimeOriginal.
void write_jpeg_with_capture_time(const std::string& path, const std::string& when) {
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(90, 120, 150)), jpeg);
  std::vector<unsigned char> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](unsigned v) {
    tiff.push_back(v & 0xff);
    tiff.push_back(v >> 8);
  };
  const auto u32 = [&](unsigned v) {
    for (int k = 0; k < 4; ++k) tiff.push_back((v >> (8 * k)) & 0xff);
  };
  // IFD0 at 8: one entry (ExifIFDPointer), then no next IFD.
  u16(1);
  // Offsets count from the start of the TIFF header. IFD0 takes 2 bytes of entry count, 12 for its
  // entry and 4 for the next-IFD link, so the EXIF IFD starts at 8 + 18 = 26.
  u16(0x8769), u16(4), u32(1), u32(26);
  u32(0);
  // The EXIF IFD at 26: DateTimeOriginal, ASCII, 20 bytes at 44.
  u16(1);
  // By the same sum the text starts at 26 + 18 = 44. Its 20 bytes are 19 characters and the
  // closing zero, so `when` must be exactly 19 characters long.
  u16(0x9003), u16(2), u32(20), u32(44);
  u32(0);
  for (char c : when) tiff.push_back(static_cast<unsigned char>(c));
  tiff.push_back(0);
  std::vector<unsigned char> app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The segment length counts its own two bytes but not the marker, and is written high byte
  // first, unlike the TIFF data. Here it is 6 + 64 + 2 = 72.
  const unsigned length = static_cast<unsigned>(app1.size() + 2);
  // The first two bytes are the start marker; the new segment goes between them and the rest of
  // the encoded image.
  std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xff, 0xe1, static_cast<unsigned char>(length >> 8),
                         static_cast<unsigned char>(length & 0xff)});
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // test reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

}  // namespace

TEST_F(FrameTimes, TimestampsInNames) {
  const double may = utc(2024, 5, 1, 12, 0, 0);
  const struct {
    const char* name;
    std::optional<double> want;
  } cases[] = {
      {"2012-09-13_07_18_15.jpg", utc(2012, 9, 13, 7, 18, 15)},  // PKLot's
      {"IMG_20240501_120000.jpg", may},                          // phones and many cameras
      {"cam-2024-05-01T12:00:00.png", may},
      {"north 2024-05-01 12.00.00.jpg", may},
      {"snap_20240501120000123.jpg", std::nullopt},  // milliseconds run into the digits
      {"lots/2024-05-01_12_00_00/frame_0001.png", std::nullopt},  // the folder's name is not it
      {"frame_0001.png", std::nullopt},
      {"2024-13-01_12_00_00.jpg", std::nullopt},  // no thirteenth month
      {"2024-05-01_25_00_00.jpg", std::nullopt},
      {"1234-05-01_12_00_00.jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_in_name(c.name), c.want) << c.name;
  }
}

TEST_F(FrameTimes, NameThenCaptureTimeThenModificationTime) {
  const work_dir dir;  // the working directory for the test's files
  const std::string named = "2024-05-01_12_00_00.jpg";
  const std::string exif = "frame_0001.jpg";
  const std::string plain = "frame_0002.jpg";
  // The name and the EXIF block disagree on purpose: only a reader that prefers the name returns
  // the 2024 time.
  write_jpeg_with_capture_time(named, "2023:01:02 03:04:05");
  write_jpeg_with_capture_time(exif, "2023:01:02 03:04:05");
  cv::imwrite(plain, cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)));
  // Access and modification time, each with 250000000 ns, which is 0.25 s, so a reader that drops
  // the fraction fails.
  const struct timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);

  const frame_time by_name = time_of_frame_file(named);
  EXPECT_EQ(by_name.origin, time_origin::name);
  EXPECT_EQ(by_name.seconds, utc(2024, 5, 1, 12, 0, 0));
  const frame_time by_capture = time_of_frame_file(exif);
  EXPECT_EQ(by_capture.origin, time_origin::capture);
  EXPECT_EQ(by_capture.seconds, utc(2023, 1, 2, 3, 4, 5));
  const frame_time by_file = time_of_frame_file(plain);
  EXPECT_EQ(by_file.origin, time_origin::modified);
  EXPECT_DOUBLE_EQ(by_file.seconds, 1700000000.25);

  try {
    time_of_frame_file("gone.jpg");
    // FAIL returns from the test rather than throwing, so the handler below sees only what the
    // call itself threw.
    FAIL() << "a missing frame has a time";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("gone.jpg"), std::string::npos) << e.what();
  }
}

// A camera's address as people see it, its sign-in from a file, and what its
// scheme allows the stream reader.
#include "monitor/input/source_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "monitor/input/stream_decoder.h"
#include "work_dir.h"

namespace {

TEST(SourceName, PasswordsNeverShow) {
  struct row {
    const char* source;
    const char* for_people;
    bool has_password;
  };
  const row rows[] = {
      {"rtsp://viewer:secret@cam1/stream", "rtsp://viewer:***@cam1/stream", true},
      {"rtsp://viewer:secret@192.0.2.7:554/h264?channel=1",
       "rtsp://viewer:***@192.0.2.7:554/h264?channel=1", true},
      {"http://admin:p%40ss@cam/snapshot.jpg", "http://admin:***@cam/snapshot.jpg", true},
      // An unencoded "@" in the password: the sign-in ends at the last one
      // before the path.
      {"rtsp://viewer:se@cret@cam/stream", "rtsp://viewer:***@cam/stream", true},
      {"rtsp://viewer:@cam/stream", "rtsp://viewer:***@cam/stream", true},
      {"rtsp://[::1]:8554/cam", "rtsp://[::1]:8554/cam", false},
      {"rtsp://viewer@cam/stream", "rtsp://viewer@cam/stream", false},  // a user alone
      {"rtsp://cam/path@with-at", "rtsp://cam/path@with-at", false},    // "@" in the path only
      {"rtsp://cam1/stream", "rtsp://cam1/stream", false},
      {"lot.mp4", "lot.mp4", false},
      {"frames/", "frames/", false},
      {"0", "0", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.source);
    EXPECT_EQ(source_for_people(r.source), r.for_people);
    EXPECT_EQ(source_has_password(r.source), r.has_password);
  }
}

TEST(SourceName, CredentialsGoIntoTheUrlEncoded) {
  const source_credentials c{"view er", "p@ss:w/rd%"};
  EXPECT_EQ(source_with_credentials("rtsp://cam1:554/stream", c),
            "rtsp://view%20er:p%40ss%3Aw%2Frd%25@cam1:554/stream");
  // Credentials from the file replace those of the URL.
  EXPECT_EQ(source_with_credentials("rtsp://old:pw@cam1/stream", {"new", "pw2"}),
            "rtsp://new:pw2@cam1/stream");
  EXPECT_EQ(source_with_credentials("lot.mp4", c), "lot.mp4");
}

TEST(SourceName, CredentialsFile) {
  const work_dir dir;
  struct row {
    const char* text;
    const char* user;
    const char* password;
  };
  const row rows[] = {
      {"viewer\nsecret\n", "viewer", "secret"},
      {"viewer\r\nsec ret \r\n", "viewer", "sec ret "},  // a password may end in a blank
      {"viewer:se:cret\n", "viewer", "se:cret"},         // the first colon splits
      {"viewer:secret", "viewer", "secret"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    write_file("camera.txt", r.text);
    chmod("camera.txt", 0600);
    const source_credentials c = read_source_credentials("camera.txt");
    EXPECT_EQ(c.user, r.user);
    EXPECT_EQ(c.password, r.password);
  }
  for (const char* bad : {"viewer\n", ":secret\n", "viewer:\n", "", "\nsecret\n"}) {
    SCOPED_TRACE(bad);
    write_file("camera.txt", bad);
    try {
      read_source_credentials("camera.txt");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("camera.txt"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(read_source_credentials("none.txt"), std::runtime_error);
}

TEST(StreamDecoder, NapsBetweenKeyframesOnlyWhereWhatArrivesIsHeld) {
  struct row {
    const char* url;
    const char* rtsp_transport;
    bool naps;
  };
  const row rows[] = {
      {"rtsp://cam/stream", "tcp", true},
      {"rtsp://cam/stream", "udp", false},  // a nap would overflow the socket
      {"http://127.0.0.1:8080/cam.ts", "udp", true},
      {"https://cam/live.ts", "tcp", true},
      {"tcp://cam:5000", "tcp", true},
      {"rtmp://cam/live", "tcp", true},
      {"udp://239.0.0.1:1234", "tcp", false},
      {"rtp://cam:5004", "tcp", false},
      {"srt://cam:9000", "tcp", false},
      {"lot.mp4", "tcp", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.url) + " over " + r.rtsp_transport);
    EXPECT_EQ(naps_between_keyframes(r.url, r.rtsp_transport), r.naps);
  }
}

TEST(StreamDecoder, NapsKeepWhatTheSenderHoldsSmallAndKeyframesOnTime) {
  struct row {
    double wanted_every_s;
    std::optional<double> bytes_per_s;
    double nap_s;
  };
  const double mbit = 1e6 / 8;
  const row rows[] = {
      {2, std::nullopt, 0.25},  // rate not known yet
      {2, 1 * mbit, 0.8},       // a still lot: under half the frames' spacing
      {10, 0.1 * mbit, 1.0},    // never more than a second
      {2, 8 * mbit, 0.262144},  // a quarter megabyte held
      {0.5, 1 * mbit, 0.2},     // frames close together: short naps
      {2, 0.0, 0.25},           // nothing counted: as if not known
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.wanted_every_s) + " s apart, " +
                 (r.bytes_per_s ? std::to_string(*r.bytes_per_s) : "unknown") + " bytes/s");
    EXPECT_NEAR(nap_between_keyframes_s(r.wanted_every_s, r.bytes_per_s), r.nap_s, 1e-6);
  }
}

}  // namespace

/*
 * Writes small map files into a work directory, reads them back through load_parking_geometry or
 * read_parking_map, and looks at the array they fill. The array starts with marker values, so a
 * test can tell what was written and also what was left alone. check_parking_map is tried last, on
 * a map that has been read in full and on copies of it with one space spoilt.
 */
#include "parking/parking_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "work_dir.h"

namespace {

// Marker values that the tests' maps do not use, so an element still holding them was never
// written.
const space untouched{{-7, -7, -7, -7, -7, -7, -7, -7}, 42};

std::vector<space> fresh_array() { return std::vector<space>(spaces_num, untouched); }

// Compares whole vectors, so a failure prints all eight numbers instead of one.
void expect_corners(const space& s, std::vector<int> expected) {
  EXPECT_EQ(std::vector<int>(s.corners, s.corners + 8), expected);
}

TEST(ParkingMap, MissingFileGivesMinusOneAndWritesNothing) {
  work_dir dir;
  auto spaces = fresh_array();
  EXPECT_EQ(load_parking_geometry("parking_map.txt", spaces.data()), -1);
  for (const space& s : spaces) expect_corners(s, {-7, -7, -7, -7, -7, -7, -7, -7});
}

TEST(ParkingMap, CountOfZeroOrLessReadsNothing) {
  work_dir dir;
  // The second text has a well-formed record after its negative count; reading it in spite of the
  // count would change spaces[0].
  for (const char* text : {"0\n", "-3\n4->1,2;3,4;5,6;7,8;\n"}) {
    write_file("parking_map.txt", text);
    auto spaces = fresh_array();
    // A count of zero or less still returns 1, unlike the -1 of a missing file.
    EXPECT_EQ(load_parking_geometry("parking_map.txt", spaces.data()), 1) << text;
    expect_corners(spaces[0], {-7, -7, -7, -7, -7, -7, -7, -7});
  }
}

TEST(ParkingMap, LayoutsOfTheSameRecordsReadAlike) {
  work_dir dir;
  const std::vector<std::string> layouts = {
      "2\n4->1,2;3,4;5,6;7,8;\n4->-9,-10;11,12;13,14;15,16;\n",
      // Over several lines, blanks before numbers and after commas.
      "2\n4->  1,2;\n3, 4;5,\t6;\n 7,8;\n4-> -9,-10;11,12;13,14;15,16;",
      // Two records sharing a line, the second right after the first's ';'.
      "2 4->1,2;3,4;5,6;7,8;4->-9,-10;11,12;13,14;15,16;",
      // Points after the fourth are read and dropped.
      "2\n6->1,2;3,4;5,6;7,8;100,100;200,200;\n4->-9,-10;11,12;13,14;15,16;\n",
  };
  for (const auto& text : layouts) {
    write_file("parking_map.txt", text);
    auto spaces = fresh_array();
    EXPECT_EQ(read_parking_map("parking_map.txt", spaces.data(), spaces_num), 2) << text;
    expect_corners(spaces[0], {1, 2, 3, 4, 5, 6, 7, 8});
    // In the last layout this also shows that the first record's fifth and sixth points did not
    // spill into the next element.
    expect_corners(spaces[1], {-9, -10, 11, 12, 13, 14, 15, 16});
    // Reading sets the corners only; the occupied label keeps whatever the caller had there.
    EXPECT_EQ(spaces[0].occupied, 42);
    EXPECT_EQ(spaces[1].occupied, 42);
    expect_corners(spaces[2], {-7, -7, -7, -7, -7, -7, -7, -7});
  }
}

TEST(ParkingMap, MalformedMapsAreRefusedWithTheRecordAndWrongWritingNothing) {
  work_dir dir;
  const std::string good = "4->1,2;3,4;5,6;7,8;\n";
  struct bad_map {
    std::string text;
    std::string says;
  };
  // Blanks are refused right before "->", "," and ";", though the layouts above allow them before
  // numbers. Each text breaks one rule, and the message has to name the record, counted from 1,
  // wherever the fault lies past the count.
  const std::vector<bad_map> cases = {
      {"", "expected the record count"},
      {"fifty-six\n", "expected the record count"},
      {"99999999999\n", "record count is out of range"},
      {"57\n", "states 57 records, but the lot has room for 56"},
      {"2\n" + good + "3->1,2;3,4;5,6;\n", "record 2: has 3 points"},
      {"1\n0->\n", "record 1: has 0 points"},
      {"1\n-4->1,2;3,4;5,6;7,8;\n", "record 1: has -4 points"},
      {"1\n4 ->1,2;3,4;5,6;7,8;\n", "record 1: expected \"->\""},
      {"1\n4->1 ,2;3,4;5,6;7,8;\n", "record 1: expected \",\""},
      {"1\n4->1,2;3,4;5,6 ;7,8;\n", "record 1: expected \";\""},
      {"2\n" + good, "record 2: expected the point count"},
      {"1\n4->1,2;3,4;5,x;7,8;\n", "record 1: expected the y of point 3"},
  };
  for (const auto& c : cases) {
    write_file("parking_map.txt", c.text);
    auto spaces = fresh_array();
    try {
      read_parking_map("parking_map.txt", spaces.data(), spaces_num);
      // Does not end the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const parking_map_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("parking_map.txt"), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // Matters most where record 1 is good and record 2 is bad: the first must not reach the array
    // before the whole map has been accepted.
    expect_corners(spaces[0], {-7, -7, -7, -7, -7, -7, -7, -7});
  }
}

TEST(ParkingMap, ARecordCountBeyondTheArrayNeverWritesPastIt) {
  work_dir dir;
  write_file("parking_map.txt", grid_map_text(spaces_num + 1));
  // One element more than the loader may fill, so a write past the end would land in memory the
  // test owns and show up as a changed marker.
  std::vector<space> spaces(spaces_num + 1, untouched);
  EXPECT_THROW(load_parking_geometry("parking_map.txt", spaces.data()), parking_map_error);
  expect_corners(spaces[spaces_num], {-7, -7, -7, -7, -7, -7, -7, -7});
}

TEST(ParkingMap, CheckAcceptsAFullMapAndRefusesOthers) {
  work_dir dir;
  write_file("parking_map.txt", grid_map_text(spaces_num));
  auto spaces = fresh_array();
  const int records = read_parking_map("parking_map.txt", spaces.data(), spaces_num);
  EXPECT_NO_THROW(check_parking_map("parking_map.txt", spaces.data(), records));

  // The corners are still those of a full map here, so the record count alone causes the refusal,
  // at 55 and at 0.
  EXPECT_THROW(check_parking_map("parking_map.txt", spaces.data(), spaces_num - 1),
               parking_map_error);
  EXPECT_THROW(check_parking_map("parking_map.txt", spaces.data(), 0), parking_map_error);

  struct degenerate {
    std::vector<int> corners;
    std::string says;
  };
  // In the last shape corners 1, 2 and 3 make a proper triangle, while 2, 3 and 4 all have x 80;
  // it passes the first check of three corners and fails the second.
  const std::vector<degenerate> shapes = {
      {{0, 0, 80, 0, 80, 0, 0, 80}, "corners 1, 2 and 3"},    // corners 2 and 3 coincide
      {{0, 0, 40, 40, 80, 80, 0, 80}, "corners 1, 2 and 3"},  // three on one diagonal line
      {{0, 0, 80, 0, 80, 80, 80, 160}, "corners 2, 3 and 4"},
  };
  for (const auto& shape : shapes) {
    auto bad = spaces;
    // Index 9 is record 10 in the message. The other spaces stay valid, so the refusal can only
    // come from this one.
    std::copy(shape.corners.begin(), shape.corners.end(), bad[9].corners);
    try {
      check_parking_map("parking_map.txt", bad.data(), spaces_num);
      ADD_FAILURE() << "accepted a degenerate space";
    } catch (const parking_map_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("record 10"), std::string::npos) << message;
      EXPECT_NE(message.find(shape.says), std::string::npos) << message;
    }
  }
}

}  // namespace

/*
 * Drives the map editor's state without a window: clicks build spaces of four corners, and the
 * results are saved, reloaded and compared through the program's own readers. A space is accepted
 * when its corners run clockwise on screen and form a usable quadrilateral, and a map holding an
 * unusable one cannot be saved. Deleting a space moves the later ones down an index, and their
 * names, categories and limits in the side file have to move with them.
 */
#include "map_editor/editor_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "parking/parking_map.h"
#include "work_dir.h"

namespace {

// Clicks the corners clockwise from the top left, the direction the editor accepts. The fourth
// click completes the space, so nothing stays pending.
void click_square(editor_state& editor, int x, int y, int side) {
  for (const cv::Point p : {cv::Point(x, y), cv::Point(x + side, y), cv::Point(x + side, y + side),
                            cv::Point(x, y + side)}) {
    editor.click(p);
  }
}

TEST(MapEditor, ShapesTheProgramCannotUseAreRefused) {
  struct shape {
    std::vector<int> corners;
    bool usable;
  };
  const std::vector<shape> shapes = {
      {{0, 0, 10, 0, 10, 10, 0, 10}, true},   // clockwise on screen from top-left
      {{10, 0, 10, 10, 0, 10, 0, 0}, true},   // clockwise from another corner
      {{0, 0, 0, 10, 10, 10, 10, 0}, false},  // counter-clockwise
      {{0, 0, 10, 0, 10, 0, 0, 10}, false},   // two corners coincide
      {{0, 0, 5, 5, 10, 10, 0, 10}, false},   // three on one line
  };
  for (const auto& s : shapes) {
    space q{};
    std::copy(s.corners.begin(), s.corners.end(), q.corners);
    EXPECT_EQ(quad_problem(q).empty(), s.usable) << s.corners[2] << "," << s.corners[3];
  }

  editor_state editor;
  // The same square as the usable one above, clicked in the other direction. The direction is not
  // known to be wrong until the last corner arrives.
  for (const cv::Point p :
       {cv::Point(0, 0), cv::Point(0, 10), cv::Point(10, 10), cv::Point(10, 0)}) {
    editor.click(p);
  }
  EXPECT_TRUE(editor.spaces().empty());
  EXPECT_EQ(editor.pending().size(), 3u) << "the fourth corner is dropped, the rest kept";
  EXPECT_NE(editor.message().find("counter-clockwise"), std::string::npos);
}

TEST(MapEditor, SavedMapsReadBackThroughTheProgramsReader) {
  work_dir dir;
  editor_state editor;
  click_square(editor, 100, 200, 50);
  // The square starts left of the picture: negative coordinates are allowed in a map and must
  // survive the round trip through the file.
  click_square(editor, -5, 7, 30);
  EXPECT_TRUE(editor.unsaved());
  ASSERT_TRUE(editor.save("map.txt"));
  EXPECT_FALSE(editor.unsaved());
  EXPECT_EQ(editor.message(), "saved 2 spaces to map.txt");

  std::vector<space> spaces(spaces_num);
  // The reader returns the number of records it found, 2 here, although the buffer has room for
  // spaces_num.
  ASSERT_EQ(read_parking_map("map.txt", spaces.data(), spaces_num), 2);
  EXPECT_EQ(std::vector<int>(spaces[1].corners, spaces[1].corners + 8),
            (std::vector<int>{-5, 7, 25, 7, 25, 37, -5, 37}));

  editor_state reloaded;
  reloaded.load("map.txt");
  ASSERT_TRUE(reloaded.save("again.txt"));
  // Equal bytes mean that loading and saving neither reorders spaces nor changes a coordinate.
  EXPECT_EQ(read_file("again.txt"), read_file("map.txt"));
}

// A lot of any size: 300 spaces drawn, saved, read back and saved again alike.
TEST(MapEditor, ALotOfThreeHundredSpaces) {
  work_dir dir;
  editor_state editor;
  for (int row = 0; row < 15; ++row) {
    for (int column = 0; column < 20; ++column)
      click_square(editor, 10 + 60 * column, 10 + 60 * row, 50);
  }
  ASSERT_TRUE(editor.save("map.txt"));
  EXPECT_EQ(editor.message(), "saved 300 spaces to map.txt");
  editor_state reloaded;
  reloaded.load("map.txt");
  EXPECT_EQ(reloaded.spaces().size(), 300u);
  ASSERT_TRUE(reloaded.save("again.txt"));
  EXPECT_EQ(read_file("again.txt"), read_file("map.txt"));
  EXPECT_EQ(load_parking_spaces("map.txt", most_map_spaces).size(), 300u);
}

TEST(MapEditor, UndoAndDelete) {
  editor_state editor;
  click_square(editor, 0, 0, 10);
  click_square(editor, 20, 0, 10);
  click_square(editor, 40, 0, 10);
  EXPECT_EQ(editor.space_at({25, 5}), 1);
  // The point lies in the gap between the first square, which ends at 10, and the second, which
  // starts at 20. A miss gives -1.
  EXPECT_EQ(editor.space_at({15, 5}), -1);
  EXPECT_TRUE(editor.delete_at({25, 5}));
  EXPECT_FALSE(editor.delete_at({15, 5}));
  ASSERT_EQ(editor.spaces().size(), 2u);
  // The third space has taken index 1, so an index obtained before a deletion may mean another
  // space after it.
  EXPECT_EQ(editor.spaces()[1].corners[0], 40);

  // One corner is pending, so the first undo takes that back and leaves the spaces alone. The next
  // undo finds nothing pending and removes the last space; it does not bring back the deleted one.
  editor.click({60, 0});
  editor.undo();
  EXPECT_TRUE(editor.pending().empty());
  EXPECT_EQ(editor.spaces().size(), 2u);
  editor.undo();
  ASSERT_EQ(editor.spaces().size(), 1u);
  EXPECT_EQ(editor.spaces()[0].corners[0], 0);
}

TEST(MapEditor, ALoadedMapWithABadSpaceCannotBeSavedUntilFixed) {
  work_dir dir;
  // Both spaces cover the same square, but the second lists its corners counter-clockwise.
  write_file("map.txt", "2\n4->0,0;10,0;10,10;0,10;\n4->0,0;0,10;10,10;10,0;\n");
  editor_state editor;
  // Loading keeps the bad space and reports it by its number counted from one, so that it can be
  // corrected in the editor.
  editor.load("map.txt");
  EXPECT_NE(editor.message().find("space 2"), std::string::npos) << editor.message();
  EXPECT_FALSE(editor.save("out.txt"));
  EXPECT_NE(editor.message().find("not saved: space 2"), std::string::npos);
  // The spaces overlap at this point, so two deletions there remove both, whichever is hit first.
  // The map that is then saved has no spaces.
  EXPECT_TRUE(editor.delete_at({5, 5}) && editor.delete_at({5, 5}));
  EXPECT_TRUE(editor.save("out.txt"));
}

}  // namespace

namespace {

TEST(MapEditor, CategoriesAndTheSideFileFollowTheirSpaces) {
  work_dir dir;
  editor_state editor;
  click_square(editor, 0, 0, 20);
  click_square(editor, 100, 0, 20);
  click_square(editor, 200, 0, 20);
  ASSERT_TRUE(editor.save("map.txt"));
  EXPECT_FALSE(std::filesystem::exists("map.spaces.csv")) << "no details, no side file";

  // c steps through the common categories and back to none.
  const cv::Point second(110, 10);
  const char* const steps[] = {"disabled", "electric", "short_stay", ""};
  for (const char* want : steps) {
    ASSERT_TRUE(editor.next_category_at(second));
    // The last step is the empty text, whose first character is the terminating zero, so the
    // expected list is empty rather than a list holding an empty name.
    EXPECT_EQ(editor.details()[1].categories,
              want[0] ? std::vector<std::string>{want} : std::vector<std::string>{});
  }
  EXPECT_FALSE(editor.next_category_at({500, 500}));
  editor.next_category_at(second);  // disabled
  editor.next_category_at({210, 10});
  // Two steps from no category: disabled first, then electric.
  editor.next_category_at({210, 10});  // electric
  ASSERT_TRUE(editor.save("map.txt"));
  EXPECT_TRUE(load_space_details("map.txt", 3)[1].has("disabled"));

  // What the file says beyond the categories is kept, and rows follow their
  // spaces when one before them is deleted.
  write_file("map.spaces.csv",
             "space,name,categories,limit_min\n2,B,disabled;family,20\n3,C,electric,\n");
  editor_state again;
  again.load("map.txt");
  // The file numbers spaces from one and has no row for space 1. Deleting that space makes B the
  // first and C the second.
  ASSERT_TRUE(again.delete_at({10, 10}));
  again.next_category_at({110, 10});  // the old space 2: disabled -> electric
  ASSERT_TRUE(again.save("map.txt"));
  const std::vector<space_details> d = load_space_details("map.txt", 2);
  EXPECT_EQ(d[0].name, "B");
  // The step replaces the common category and leaves family, which is not part of the cycle, in
  // place.
  EXPECT_EQ(d[0].categories, (std::vector<std::string>{"electric", "family"}));
  EXPECT_EQ(d[0].limit_min, 20);
  EXPECT_EQ(d[1].name, "C");

  // Every space deleted that had details: the file still follows.
  ASSERT_TRUE(again.delete_at({110, 10}));
  EXPECT_FALSE(again.delete_at({110, 10}));
  ASSERT_TRUE(again.delete_at({210, 10}));
  // The new square becomes space 1, the number that B's row had in the last saved file. Its
  // details must be empty, so the save may not leave the old rows behind.
  click_square(again, 0, 0, 20);
  ASSERT_TRUE(again.save("map.txt"));
  EXPECT_TRUE(load_space_details("map.txt", 1)[0].empty());
}

}  // namespace

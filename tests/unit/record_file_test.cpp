// The monitor's files of records on a disk that fills up: never half a
// line, nothing stopped, the gap told once the disk takes records again.
#include "monitor/output/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string row(100, 'x');

// A file-size limit stands in for a full disk: the write that crosses it
// goes in part, then fails, as on a disk with a few bytes left.
TEST(LineFile, AWriteTheDiskTakesInPartIsCutBackToTheLastWholeLine) {
  const work_dir dir;
  line_file file("states.csv");
  file.write_line("header");
  {
    const file_size_limit full_disk(250);
    file.write_line(row);  // 108 bytes
    try {
      file.write_line(row);  // would end at 209: fits
      file.write_line(row);  // crosses 250
      ADD_FAILURE() << "a write past the limit went through";
    } catch (const line_refused& e) {
      EXPECT_NE(std::string(e.what()).find("\"states.csv\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::file_size("states.csv"), 7u + 2 * 101);
    EXPECT_THROW(file.write_line(row), line_refused);
  }
  file.write_line("after");
  EXPECT_EQ(read_file("states.csv"), "header\n" + row + "\n" + row + "\nafter\n");
}

// A file left ending inside a line (by a crash, or by a monitor before this
// one on a full disk) is appended to after its tail is set aside.
TEST(LineFile, AppendingToAFileThatEndsInsideALineCutsTheTailOffFirst) {
  const work_dir dir;
  write_file("states.csv", "header\n158,2027-01-01,15.800,32,24,0,1,0,1,1,");
  {
    line_file file("states.csv", true);
    EXPECT_FALSE(file.was_empty());
    file.write_line("159,whole");
  }
  EXPECT_EQ(read_file("states.csv"), "header\n159,whole\n");
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("states.csv.unfinished-", 0) == 0) {
      ++aside;
      EXPECT_EQ(read_file(name), "158,2027-01-01,15.800,32,24,0,1,0,1,1,");
    }
  }
  EXPECT_EQ(aside, 1);
  // A file of whole lines, and one of no line end at all, as they are.
  write_file("events.jsonl", "{}\n{}\n");
  { line_file("events.jsonl", true).write_line("{}"); }
  EXPECT_EQ(read_file("events.jsonl"), "{}\n{}\n{}\n");
  write_file("half.txt", "no line end");
  { line_file("half.txt", true).write_line("a"); }
  EXPECT_EQ(read_file("half.txt"), "a\n");
}

TEST(RecordFile, RefusedRecordsAreCountedAndTheGapToldOnceWrittenAgain) {
  const work_dir dir;
  record_file file("events.jsonl", false);
  EXPECT_TRUE(file.write("first", "t1"));
  {
    const file_size_limit full_disk(10);
    EXPECT_FALSE(file.write("refused one", "t2"));
    EXPECT_FALSE(file.write("refused two", "t3"));
    EXPECT_FALSE(file.take_gap());  // still refused: nothing to tell yet
  }
  EXPECT_TRUE(file.write("back", "t4"));
  const std::optional<record_gap> gap = file.take_gap();
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->file, "events.jsonl");
  EXPECT_EQ(gap->records, 2);
  EXPECT_EQ(gap->from, "t2");
  EXPECT_EQ(gap->to, "t3");
  EXPECT_FALSE(file.take_gap());
  EXPECT_EQ(file.refused(), 2);
  EXPECT_EQ(read_file("events.jsonl"), "first\nback\n");
}

}  // namespace

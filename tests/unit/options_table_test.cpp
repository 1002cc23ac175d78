// The one table every program reads its options with: the command line and
// an options file read alike, the help written from the same entries.
#include "common/options_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "work_dir.h"

namespace {

// Fields start at defaults that differ from what the tests set, such as hold at 3 against 4, 5 or
// 6, so an assertion can't pass on an option that was dropped. The constructor ties each entry to
// a field, and parse then writes straight into the fields.
struct read_options {
  std::string map = "parking_map.txt";
  bool quiet = false;
  int hold = 3;
  std::vector<std::string> events;
  std::string ha = "none";
  options_table table{"tool [options] SOURCE", "watches SOURCE"};

  read_options() {
    table.value("--map", "FILE", "the map\n(any number of spaces)", map);
    table.flag("--quiet", "no progress lines", quiet);
    // The setter runs during parsing, so a number outside 1 to 99 throws out of parse itself.
    table.value("--hold", "N", "frames that must agree",
                [this](const std::string& v) { hold = int(whole_number("--hold", v, 1, 99)); });
    table.values("--events", "FILE...", "one file per camera", events);
    // A bare --ha hands the setter an empty string, which becomes "homeassistant"; --ha=ha2 hands
    // it "ha2".
    table.flag_or_value("--ha", "discovery",
                        [this](const std::string& v) { ha = v.empty() ? "homeassistant" : v; });
    table.flag("--secret", "", [] { throw usage_error("--secret is refused"); });
  }
  // The setters capture this, so a copy's table would go on writing into the original's fields.
  read_options(const read_options&) = delete;

  // Words are taken by value because argv needs writable characters. The program name goes in
  // before any pointer is taken, since inserting later would move the strings the pointers refer
  // to.
  std::vector<std::string> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return table.parse(static_cast<int>(argv.size()), argv.data());
  }
};

// Each call parses into a new object, so no row sees another's state. "(accepted)" contains none
// of the expected reasons, so a mistake that gets through fails its row.
std::string refusal(std::vector<std::string> words) {
  read_options o;
  try {
    o.parse(std::move(words));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(OptionsTable, ReadsEveryKindOfOptionAndKeepsTheOperands) {
  read_options o;
  // The first --events takes words up to --ha, and the second adds w.jsonl to the same list. A
  // lone "-" is an operand, not an option.
  const std::vector<std::string> operands =
      o.parse({"a.mp4", "--map", "-odd-name.txt", "--quiet", "--hold=5", "--events", "n.jsonl",
               "s.jsonl", "--ha", "b.mp4", "-", "--events", "w.jsonl"});
  EXPECT_EQ(operands, (std::vector<std::string>{"a.mp4", "b.mp4", "-"}));
  EXPECT_EQ(o.map, "-odd-name.txt");  // a value is the next word, whatever it looks like
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.hold, 5);
  EXPECT_EQ(o.events, (std::vector<std::string>{"n.jsonl", "s.jsonl", "w.jsonl"}));
  EXPECT_EQ(o.ha, "homeassistant");  // the word after a bare switch is never its value

  read_options prefixed;
  prefixed.parse({"--ha=ha2"});
  EXPECT_EQ(prefixed.ha, "ha2");
}

TEST(OptionsTable, MistakesNameTheOptionAndTheFileLine) {
  const work_dir dir;
  std::ofstream("bad.conf") << "# a camera\nmap north.txt\nquiet yes\n";
  std::ofstream("nested.conf") << "options other.conf\n";
  std::ofstream("number.conf") << "\n--hold many\n";
  std::ofstream("unknown.conf") << "hodl 3\n";
  std::ofstream("empty.conf") << "map\n";
  struct row {
    std::vector<std::string> words;
    const char* reason;
  };
  // Reasons are matched as parts of the message. A list stops at the next option, so --events
  // before --quiet is empty and refused, while --map would take that word as its value.
  const row rows[] = {
      {{"--nope"}, "unknown option \"--nope\""},
      {{"--map"}, "--map needs a value"},
      {{"--quiet=1"}, "--quiet takes no value"},
      {{"--hold", "0"}, "--hold takes a whole number from 1 to 99, not \"0\""},
      {{"--events", "--quiet"}, "--events needs at least one file"},
      {{"--secret"}, "--secret is refused"},
      {{"--options"}, "--options needs a value"},
      {{"--options", "none.conf"}, "none.conf"},
      {{"--options", "bad.conf"}, "options file \"bad.conf\" line 3: --quiet takes no value"},
      {{"--options", "nested.conf"}, "line 1: an options file cannot name another"},
      {{"--options", "number.conf"}, "line 2: --hold takes a whole number"},
      {{"--options", "unknown.conf"}, "line 1: unknown option \"--hodl\""},
      {{"--options", "empty.conf"}, "line 1: --map needs a value"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.words.back());
    const std::string why = refusal(r.words);
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
  }
}

TEST(OptionsTable, AnOptionsFileReadsAsTheCommandLineAndLosesToIt) {
  const work_dir dir;
  // Blanks around the name and at the end of the line are dropped, and the single one inside the
  // path stays.
  std::ofstream("north.conf") << "  map   maps/north map.txt  \n"
                                 "--hold 4\n"
                                 "quiet\n"
                                 "events a.jsonl b.jsonl\n"
                                 "ha ha3\n";
  read_options o;
  // --hold 6 comes before the file's 4, so applying the words simply from left to right would end
  // at 4.
  const std::vector<std::string> operands =
      o.parse({"--hold", "6", "--options", "north.conf", "v"});
  EXPECT_EQ(operands, std::vector<std::string>{"v"});
  EXPECT_EQ(o.map, "maps/north map.txt");  // the rest of the line, blanks and all
  EXPECT_EQ(o.hold, 6);                    // the command line wins, wherever --options stands
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.events, (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
  // In a file the word after ha is its value; on the command line that takes an equals sign.
  EXPECT_EQ(o.ha, "ha3");
}

TEST(OptionsTable, TheHelpIsTheTable) {
  read_options o;
  const std::string help = o.table.help();
  // Searching backwards from position 0 can match only at the start, so this checks how the help
  // begins.
  EXPECT_EQ(help.rfind("usage: tool [options] SOURCE\n  watches SOURCE\n\n  --map", 0), 0u) << help;
  // Help columns aligned, a continuation under its first line; a refused
  // spelling is not offered.
  EXPECT_NE(help.find("  --map FILE         the map\n                     (any number"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("  --events FILE...   one file per camera\n"), std::string::npos) << help;
  EXPECT_EQ(help.find("--secret"), std::string::npos) << help;
  // The fixture registers none of these three; the table supplies them itself.
  for (const char* always : {"  --options FILE ", "  --version ", "  --help "}) {
    EXPECT_NE(help.find(always), std::string::npos) << always;
  }
  // An option too long for the column keeps two blanks before its help, as
  // help2man needs to tell them apart.
  options_table wide("w", "");
  // Indent, name and FILE fill 27 characters, past the column at 21 where the shorter entries'
  // help starts.
  wide.value("--source-credentials", "FILE", "sign-in", [](const std::string&) {});
  EXPECT_NE(wide.help().find("  --source-credentials FILE  sign-in\n"), std::string::npos);

  options_table none("none (no arguments)", "", false);
  EXPECT_EQ(none.help().find("--options"), std::string::npos);
}

}  // namespace

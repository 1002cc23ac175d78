/*
 * Turns the option calls into a list of entries, each with a kind and one setter of a common form,
 * which parse() and help() then walk. parse() sorts out the --options files first, applies their
 * lines, then goes through the remaining words, so a later setter call overwrites an earlier one.
 * Results leave through the setters, often into variables of the caller held by reference, and
 * only the operands are returned. Entries must therefore be added before parse() is called, and
 * those variables must still be alive then.
 */
#include "common/options_table.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/command_line.h"
#include "common/input_file.h"

namespace {

// The column where every option's help starts, so that the help reads as
// a table in a terminal and help2man sees each option's own paragraph.
constexpr std::size_t help_column = 21;

// A lone "-" is an operand, but "-5" counts as an option word.
bool is_option_word(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// "FILE" -> "file", for "needs at least one file".
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `text`'s lines, the first after `first`, the others after `rest`.
void add_lines(std::ostringstream& out, const std::string& text, const std::string& first,
               const std::string& rest) {
  // An empty `text` gives no line at all, so not even `first` is written.
  std::istringstream lines(text);
  std::string line;
  for (bool at_first = true; std::getline(lines, line); at_first = false) {
    out << (at_first ? first : rest) << line << '\n';
  }
}

// One line of an options file: "--name value", "name value" or "name".
struct file_line {
  // `name` has its leading "--" whichever way it was written; `where` opens the error messages
  // about this line.
  std::string name, value, where;
  bool has_value = false;
};

std::vector<file_line> read_options_file(const std::string& path) {
  std::ifstream in = open_input_file(path, "options file");
  std::vector<file_line> lines;
  std::string text;
  // Blank and comment lines are counted too, so that `n` is the line an editor shows.
  for (int n = 1; std::getline(in, text); ++n) {
    text = trimmed(text);
    // Only a "#" at the start makes a comment; a later one belongs to the value.
    if (text.empty() || text[0] == '#') continue;
    file_line line;
    line.where = "options file \"" + path + "\" line " + std::to_string(n);
    const auto blank = text.find_first_of(" \t");
    // "map  my lot.png" gives the name "--map" and the value "my lot.png". A "=" does not separate
    // here, only a blank or a tab.
    line.name = text.substr(0, blank);
    if (line.name.rfind("--", 0) != 0) line.name = "--" + line.name;
    if (line.name == "--options") {
      throw usage_error(line.where + ": an options file cannot name another");
    }
    // The line was trimmed, so a blank in it has text after it and the value is never empty.
    if (blank != std::string::npos) {
      line.value = trimmed(text.substr(blank));
      line.has_value = true;
    }
    lines.push_back(line);
  }
  // getline stops at the end of the file and at a read error alike; without this, half a file
  // would pass for a whole one.
  if (in.bad()) throw std::runtime_error("read error in options file \"" + path + "\"");
  return lines;
}

}  // namespace

options_table::options_table(std::string synopsis, std::string about, bool options_file)
    : synopsis_(std::move(synopsis)), about_(std::move(about)), options_file_(options_file) {}

void options_table::flag(const std::string& name, const std::string& help,
                         std::function<void()> set) {
  entries_.push_back(
      {kind::flag, name, "", help, [set = std::move(set)](const std::string&, bool) { set(); }});
}

// Can only turn `set` on: the value the caller gave it beforehand is the default.
void options_table::flag(const std::string& name, const std::string& help, bool& set) {
  flag(name, help, [&set] { set = true; });
}

void options_table::value(const std::string& name, const std::string& metavar,
                          const std::string& help, std::function<void(const std::string&)> set) {
  value_where(name, metavar, help, [set = std::move(set)](const std::string& v, bool) { set(v); });
}

void options_table::value(const std::string& name, const std::string& metavar,
                          const std::string& help, std::string& set) {
  value(name, metavar, help, [&set](const std::string& v) { set = v; });
}

void options_table::value_where(const std::string& name, const std::string& metavar,
                                const std::string& help,
                                std::function<void(const std::string&, bool)> set) {
  entries_.push_back({kind::value, name, metavar, help, std::move(set)});
}

void options_table::values(const std::string& name, const std::string& metavar,
                           const std::string& help, std::vector<std::string>& into) {
  entries_.push_back({kind::values, name, metavar, help,
                      [&into](const std::string& v, bool) { into.push_back(v); }});
}

void options_table::flag_or_value(const std::string& name, const std::string& help,
                                  std::function<void(const std::string&)> set) {
  entries_.push_back({kind::flag_or_value, name, "", help,
                      [set = std::move(set)](const std::string& v, bool) { set(v); }});
}

void options_table::note(const std::string& text) {
  // A note has no setter, so it must never reach an e.set() call; find() skips notes for that
  // reason.
  entries_.push_back({kind::note, "", "", text, nullptr});
}

const options_table::entry* options_table::find(const std::string& name) const {
  // The first entry of a name wins; a second one would show in the help but never be set.
  for (const entry& e : entries_) {
    if (e.how != kind::note && e.name == name) return &e;
  }
  return nullptr;
}

std::vector<std::string> options_table::parse(int argc, char** argv) const {
  const auto known = [&](const std::string& name) -> const entry& {
    const entry* e = find(name);
    if (!e) throw usage_error("unknown option \"" + name + "\"");
    return *e;
  };
  // A switch given a value, in a file or after "=", is a mistake either way.
  const auto refuse_value = [](const std::string& name, const std::string& value) {
    throw usage_error(name + " takes no value, not \"" + value + "\"");
  };

  // The options files are read first, wherever --options stands, so that
  // the command line wins; its other words are read after them.
  std::vector<std::string> files, words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_file_ && arg == "--options") {
      files.push_back(option_value(argc, argv, i));
    } else if (options_file_ && arg.rfind("--options=", 0) == 0) {
      // 10 is the length of "--options=".
      files.push_back(arg.substr(10));
    } else {
      words.push_back(arg);
    }
  }
  // Files are applied in the order given, a later one winning. Lists differ: the command line's
  // words are added to those of the files and do not replace them.
  for (const std::string& path : files) {
    for (const file_line& line : read_options_file(path)) {
      // A usage_error from a setter gets the file and line in front as well; other exceptions pass
      // unchanged.
      try {
        const entry& e = known(line.name);
        if (e.how == kind::flag && line.has_value) refuse_value(line.name, line.value);
        if ((e.how == kind::value || e.how == kind::values) && !line.has_value) {
          throw usage_error(line.name + " needs a value");
        }
        if (e.how == kind::values) {
          // Split at blanks with no quoting, so a file name holding a blank cannot stand in such a
          // list.
          std::istringstream values(line.value);
          for (std::string value; values >> value;) e.set(value, true);
        } else {
          e.set(line.value, true);
        }
      } catch (const usage_error& error) {
        throw usage_error(line.where + ": " + error.what());
      }
    }
  }

  std::vector<std::string> operands;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& arg = words[i];
    if (!is_option_word(arg)) {
      operands.push_back(arg);
      continue;
    }
    const auto equals = arg.find('=');
    // Only the first "=" splits: "--map=a=b" gives "--map" and "a=b". A word with a single dash is
    // looked up whole.
    const bool has_inline = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    const std::string name = has_inline ? arg.substr(0, equals) : arg;
    const std::string inline_value = has_inline ? arg.substr(equals + 1) : "";
    const entry& e = known(name);
    switch (e.how) {
      case kind::flag:
        // "--name=" is refused too, although its value is empty.
        if (has_inline) refuse_value(name, inline_value);
        e.set("", false);
        break;
      case kind::flag_or_value:
        e.set(inline_value, false);
        break;
      case kind::value:
        // The next word is taken whatever it looks like, so "--shift -5" passes "-5"; "--shift="
        // passes an empty value.
        if (!has_inline && i + 1 >= words.size()) throw usage_error(name + " needs a value");
        e.set(has_inline ? inline_value : words[++i], false);
        break;
      case kind::values: {
        int taken = 0;
        if (has_inline) {
          e.set(inline_value, false);
          ++taken;
        }
        // Stops with `i` on the last word taken, as the outer loop steps past it. "--files=a b c"
        // gives three values, and an operand placed right after the list would be taken into it.
        for (; i + 1 < words.size() && !is_option_word(words[i + 1]); ++taken) {
          e.set(words[++i], false);
        }
        if (taken == 0) {
          // "FILE..." is cut at the first dot or blank to "FILE".
          const std::string one = e.metavar.substr(0, e.metavar.find_first_of(". "));
          throw usage_error(name + " needs at least one " + lower(one));
        }
        break;
      }
      case kind::note:
        break;
    }
  }
  return operands;
}

std::string options_table::help() const {
  std::ostringstream out;
  out << "usage: " << synopsis_ << '\n';
  if (!about_.empty()) {
    add_lines(out, about_, "  ", "  ");
    out << '\n';  // help2man takes the lines above as the description, apart from the options
  }
  const std::string under_help(help_column, ' ');
  const auto option_line = [&](const std::string& head, const std::string& help) {
    std::string start = "  " + head;
    // "  --map FILE" is 12 characters and gets 9 blanks to reach column 21. From 20 characters on,
    // two blanks follow instead and the help starts further right.
    start += start.size() + 1 < help_column ? std::string(help_column - start.size(), ' ') : "  ";
    add_lines(out, help, start, under_help);
  };
  for (const entry& e : entries_) {
    if (e.how == kind::note) {
      add_lines(out, e.help, "  ", "  ");
    } else if (!e.help.empty()) {
      option_line(e.metavar.empty() ? e.name : e.name + " " + e.metavar, e.help);
    }
  }
  if (options_file_) {
    option_line("--options FILE",
                "options from FILE, one a line (\"--name value\" or \"name value\",\n"
                "# comments); the command line wins");
  }
  // These two lines are always printed, but parse() knows the options only if the program adds
  // them; added with a help text, they would be listed twice.
  option_line("--version", "the program's name and version");
  option_line("--help", "this help");
  return out.str();
}

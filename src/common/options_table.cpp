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

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool is_option_word(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// "FILE" -> "file", for "needs at least one file".
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void add_lines(std::ostringstream& out, const std::string& text, std::size_t indent) {
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!first) out << std::string(indent, ' ');
    out << line << '\n';
    first = false;
  }
}

// One line of an options file: "--name value", "name value" or "name".
struct file_line {
  std::string name, value, where;
  bool has_value = false;
};

std::vector<file_line> read_options_file(const std::string& path) {
  std::ifstream in = open_input_file(path, "options file");
  std::vector<file_line> lines;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    text = trimmed(text);
    if (text.empty() || text[0] == '#') continue;
    file_line line;
    line.where = "options file \"" + path + "\" line " + std::to_string(n);
    const auto blank = text.find_first_of(" \t");
    line.name = text.substr(0, blank);
    if (line.name.rfind("--", 0) != 0) line.name = "--" + line.name;
    if (line.name == "--options") {
      throw usage_error(line.where + ": an options file cannot name another");
    }
    if (blank != std::string::npos) {
      line.value = trimmed(text.substr(blank));
      line.has_value = true;
    }
    lines.push_back(line);
  }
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
  entries_.push_back({kind::note, "", "", text, nullptr});
}

const options_table::entry* options_table::find(const std::string& name) const {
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

  // The options files first, so that the command line wins.
  if (options_file_) {
    for (int i = 1; i < argc; ++i) {
      std::string path;
      const std::string arg = argv[i];
      if (arg == "--options") {
        path = option_value(argc, argv, i);
      } else if (arg.rfind("--options=", 0) == 0) {
        path = arg.substr(10);
      } else {
        continue;
      }
      for (const file_line& line : read_options_file(path)) {
        try {
          const entry& e = known(line.name);
          if (e.how == kind::flag && line.has_value) {
            throw usage_error(line.name + " takes no value, not \"" + line.value + "\"");
          }
          if ((e.how == kind::value || e.how == kind::values) && !line.has_value) {
            throw usage_error(line.name + " needs a value");
          }
          if (e.how == kind::values) {
            std::istringstream words(line.value);
            std::string word;
            while (words >> word) e.set(word, true);
          } else {
            e.set(line.value, true);
          }
        } catch (const usage_error& error) {
          throw usage_error(line.where + ": " + error.what());
        }
      }
    }
  }

  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!is_option_word(arg)) {
      operands.push_back(arg);
      continue;
    }
    if (options_file_ && arg == "--options") {
      ++i;  // read above
      continue;
    }
    if (options_file_ && arg.rfind("--options=", 0) == 0) continue;
    std::string name = arg;
    std::string inline_value;
    bool has_inline = false;
    const auto equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
      has_inline = true;
    }
    const entry& e = known(name);
    switch (e.how) {
      case kind::flag:
        if (has_inline) {
          throw usage_error(name + " takes no value, not \"" + inline_value + "\"");
        }
        e.set("", false);
        break;
      case kind::flag_or_value:
        e.set(inline_value, false);
        break;
      case kind::value:
        e.set(has_inline ? inline_value : option_value(argc, argv, i), false);
        break;
      case kind::values: {
        int taken = 0;
        if (has_inline) {
          e.set(inline_value, false);
          ++taken;
        }
        while (i + 1 < argc && !is_option_word(argv[i + 1])) {
          e.set(argv[++i], false);
          ++taken;
        }
        if (taken == 0) {
          std::string one = e.metavar.substr(0, e.metavar.find_first_of(". "));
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
    std::istringstream lines(about_);
    std::string line;
    while (std::getline(lines, line)) out << "  " << line << '\n';
    out << '\n';  // help2man takes the lines above as the description, apart from the options
  }
  const auto option_line = [&](const std::string& head, const std::string& help) {
    std::string start = "  " + head;
    start += start.size() + 1 < help_column ? std::string(help_column - start.size(), ' ') : "  ";
    out << start;
    add_lines(out, help, help_column);
  };
  for (const entry& e : entries_) {
    if (e.how == kind::note) {
      std::istringstream lines(e.help);
      std::string line;
      while (std::getline(lines, line)) out << "  " << line << '\n';
    } else if (!e.help.empty()) {
      option_line(e.metavar.empty() ? e.name : e.name + " " + e.metavar, e.help);
    }
  }
  if (options_file_) {
    option_line("--options FILE",
                "options from FILE, one a line (\"--name value\" or \"name value\",\n"
                "# comments); the command line wins");
  }
  option_line("--version", "the program's name and version");
  option_line("--help", "this help");
  return out.str();
}

// A program's options as one table, as Mosquitto's clients do it: the same
// entries read the command line and an options file (--options FILE, one
// option a line, the command line winning), and write the --help text that
// help2man turns into the man page, so the three can never disagree.
#pragma once

#include <functional>
#include <string>
#include <vector>

class options_table {
 public:
  // `synopsis` follows "usage: " on the help's first line; `about` (lines,
  // each indented by two blanks in the help) says what the program does.
  // Without `options_file`, --options is not one of the program's options.
  options_table(std::string synopsis, std::string about, bool options_file = true);

  // A switch. An empty `help` leaves it out of the help (a refused spelling).
  void flag(const std::string& name, const std::string& help, std::function<void()> set);
  void flag(const std::string& name, const std::string& help, bool& set);

  // An option with a value: the next word ("--map FILE" or "--map=FILE"), or
  // in an options file the rest of the line, blanks and all.
  void value(const std::string& name, const std::string& metavar, const std::string& help,
             std::function<void(const std::string&)> set);
  void value(const std::string& name, const std::string& metavar, const std::string& help,
             std::string& set);
  // ... told whether the value came from the options file, for an option
  // the command line overrides as a whole rather than word by word.
  void value_where(const std::string& name, const std::string& metavar, const std::string& help,
                   std::function<void(const std::string&, bool from_file)> set);

  // An option with one value or more: every following word up to the next
  // option (in a file, the line's words); given again it adds to them.
  // `metavar` as the help shows it ("FILE...").
  void values(const std::string& name, const std::string& metavar, const std::string& help,
              std::vector<std::string>& into);

  // A switch that may carry a value after "=" only ("--name" or
  // "--name=VALUE"), so that the next word is never taken for it; `set`
  // gets "" for the bare switch.
  void flag_or_value(const std::string& name, const std::string& help,
                     std::function<void(const std::string&)> set);

  // A line of the help of its own, between the options (an option pair
  // described together, a remark on all of them).
  void note(const std::string& text);

  // Reads the options file named by --options first, then the command
  // line, and returns the command line's words that are not options (the
  // operands) in order; a file holds options only. A usage_error names the
  // option and, for a file, the file and line.
  std::vector<std::string> parse(int argc, char** argv) const;

  std::string help() const;

 private:
  enum class kind { flag, value, values, flag_or_value, note };
  struct entry {
    kind how;
    std::string name, metavar, help;
    std::function<void(const std::string&, bool from_file)> set;
  };
  const entry* find(const std::string& name) const;
  std::string synopsis_, about_;
  bool options_file_;
  std::vector<entry> entries_;
};

/*
 * Turns the CSV side file beside a map into one record per space, and such records back into CSV
 * text. load_space_details derives the side file's path from the map's, reads the text and hands
 * it to parse_space_details, which splits lines with csv_line and stores a row's values at the
 * index its space number gives. A row that fails a check ends the parse with a parking_map_error
 * naming path and line. The writing half puts out the columns in the order of the table below, so
 * its text can be read back by the same parser.
 */
#include "parking/space_details.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common/input_file.h"
#include "common/number_text.h"
#include "parking/parking_map.h"

namespace {

// The order must match the enum below: the header's lookup uses a name's position here as its
// index into `at`, so a new column goes into both at the same place, before column_count.
const char* const columns[] = {"space", "name", "categories", "limit_min", "latitude", "longitude"};
enum column { c_space, c_name, c_categories, c_limit, c_latitude, c_longitude, column_count };

// One CSV record in the common quoting: a field in double quotes may hold
// commas, and "" stands for a quote. Records here never span lines.
class csv_line {
 public:
  csv_line(const std::string& path, int line) : path_(path), line_(line) {}

  // Starts with one empty field and adds one per comma outside quotes, so "a,,b" gives three
  // fields and an empty text gives one. The text "a,b",c gives the two fields a,b and c.
  std::vector<std::string> fields(const std::string& text) const {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quoted) {
        if (c != '"') {
          out.back() += c;
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          out.back() += '"';
          // Steps over the second quote of the pair, which would otherwise be taken as the closing
          // one.
          ++i;
        } else {
          quoted = false;
          if (i + 1 < text.size() && text[i + 1] != ',') fail("text after a closing quote");
        }
      } else if (c == ',') {
        out.emplace_back();
      } else if (c == '"' && out.back().empty()) {
        // A quote opens a quoted field only as its first character; later in an unquoted field, as
        // in 5" kerb, it is kept as it stands.
        quoted = true;
      } else {
        out.back() += c;
      }
    }
    if (quoted) fail("a quote is not closed");
    return out;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw parking_map_error("space details \"" + path_ + "\", line " + std::to_string(line_) +
                            ": " + what);
  }

 private:
  // Held by reference, so the path must outlive this object; parse_space_details makes one per
  // line and drops it within the loop.
  const std::string& path_;
  int line_;
};

// A number in plain decimal notation: no hex, no inf or nan, nothing after.
std::optional<double> number(const std::string& text) {
  // Checked before strtod, which would also take leading blanks, exponents, hex, inf and nan.
  if (text.empty() || text.find_first_not_of("0123456789.+-") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text such as "1-2" passes the character check, but strtod stops at the minus, so the end test
  // refuses it. A run of digits too long for a double becomes infinity and is refused as well.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Categories become MQTT topic levels and ids: plain lower-case words.
bool category_word(const std::string& word) {
  return !word.empty() && word.size() <= 32 &&
         word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// Doubles inner quotes so that csv_line::fields gives the field back: A"1 is written as "A""1".
std::string quoted_if_needed(const std::string& field) {
  if (field.find_first_of(",\"") == std::string::npos && trimmed(field) == field) return field;
  std::string out = "\"";
  for (const char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string decimal(double value, int places) {
  std::string s = fixed(value, places);
  // Trailing zeros say nothing the reader needs.
  if (s.find('.') != std::string::npos) {
    // Only reached when there is a point, since the zeros of "120" belong to the number. "2.500"
    // becomes "2.5", and "90.000" becomes "90." and then loses the point too.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

bool space_details::has(const std::string& category) const {
  return std::find(categories.begin(), categories.end(), category) != categories.end();
}

std::string space_details_for(const std::string& map) {
  return std::filesystem::path(map).replace_extension(".spaces.csv").string();
}

// The first line that is neither blank nor a "#" comment is the header, recognised by `at` being
// still empty; later ones are rows. Rows may come in any order and may leave spaces out. A text
// without rows gives only empty records.
std::vector<space_details> parse_space_details(const std::string& text, const std::string& path,
                                               int spaces) {
  std::vector<space_details> out(spaces);
  std::vector<bool> given(spaces, false);
  std::vector<int> at;  // where each column stands in a row; -1 when absent
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, so the number in a message is the line's
    // place in the file.
    ++line;
    const csv_line csv(path, line);
    const std::string content = trimmed(raw);
    if (content.empty() || content[0] == '#') continue;
    std::vector<std::string> fields = csv.fields(content);
    for (std::string& f : fields) f = trimmed(f);
    if (at.empty()) {
      at.assign(column_count, -1);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto known = std::find(std::begin(columns), std::end(columns), fields[i]);
        if (known == std::end(columns)) {
          csv.fail("unknown column \"" + fields[i] + "\" (the columns are space, name, " +
                   "categories, limit_min, latitude and longitude)");
        }
        int& place = at[known - std::begin(columns)];
        if (place >= 0) csv.fail("column \"" + fields[i] + "\" given twice");
        place = static_cast<int>(i);
      }
      if (at[c_space] < 0) csv.fail("the header needs a \"space\" column");
      continue;
    }
    // Unknown and repeated columns were refused, so the places not left at -1 are exactly the
    // header's fields: "space,name,limit_min" leaves three at -1, and 6 - 3 = 3 fields are
    // expected.
    const std::size_t expected =
        static_cast<std::size_t>(column_count - std::count(at.begin(), at.end(), -1));
    if (fields.size() != expected) {
      csv.fail(std::to_string(fields.size()) + " fields where the header has " +
               std::to_string(expected));
    }
    // An absent column reads as an empty cell, so the checks below need no case of their own for
    // it.
    const auto field = [&](column c) { return at[c] < 0 ? std::string() : fields[at[c]]; };

    const std::optional<double> n = number(field(c_space));
    // Tested as a double before the cast, which keeps the index within `out` and `given`. With 56
    // spaces, "2.0" is taken as space 2, while "2.5", "0" and "57" are refused.
    if (!n || *n != std::floor(*n) || *n < 1 || *n > spaces) {
      csv.fail("space \"" + field(c_space) + "\" is not a space of the map, which has " +
               std::to_string(spaces) + " (spaces count from 1 in map order)");
    }
    const int index = static_cast<int>(*n) - 1;
    if (given[index]) csv.fail("space " + field(c_space) + " is given twice");
    given[index] = true;
    space_details& d = out[index];

    d.name = field(c_name);
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and
    // count as control characters.
    if (std::any_of(d.name.begin(), d.name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      csv.fail("the name holds a control character");
    }
    if (d.name.size() > 64) csv.fail("the name is longer than 64 characters");

    std::string words = field(c_categories);
    // With ";" turned into blanks, the stream splits at both and drops empty entries:
    // "disabled;;electric" gives two words.
    std::replace(words.begin(), words.end(), ';', ' ');
    std::istringstream split(words);
    for (std::string word; split >> word;) {
      if (!category_word(word)) {
        csv.fail("category \"" + word +
                 "\" is not a plain word (lower-case letters, digits and \"_\", at most 32)");
      }
      // A repeated word is dropped without an error, which keeps each category once and in the
      // order written.
      if (!d.has(word)) d.categories.push_back(word);
    }

    if (!field(c_limit).empty()) {
      d.limit_min = number(field(c_limit));
      // A text that is no number leaves the optional empty, so that is tested before the value is
      // read.
      if (!d.limit_min || *d.limit_min <= 0 || *d.limit_min > 1e7) {
        csv.fail("limit_min \"" + field(c_limit) + "\" is not a positive number of minutes");
      }
    }

    const std::string lat = field(c_latitude), lon = field(c_longitude);
    // Enforces both or neither, which lets space_details::empty look at the latitude alone.
    if (lat.empty() != lon.empty()) csv.fail("a position needs both latitude and longitude");
    if (!lat.empty()) {
      d.latitude = number(lat);
      d.longitude = number(lon);
      if (!d.latitude || std::fabs(*d.latitude) > 90) {
        csv.fail("latitude \"" + lat + "\" is not between -90 and 90 degrees");
      }
      if (!d.longitude || std::fabs(*d.longitude) > 180) {
        csv.fail("longitude \"" + lon + "\" is not between -180 and 180 degrees");
      }
    }
  }
  return out;
}

std::vector<space_details> load_space_details(const std::string& map, int spaces) {
  const std::string path = space_details_for(map);
  // Passing an error_code makes exists() report trouble through it instead of throwing a
  // filesystem error.
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return std::vector<space_details>(spaces);
  const std::optional<std::string> text = read_whole_file(path);
  if (!text) throw parking_map_error("cannot read space details \"" + path + "\"");
  return parse_space_details(*text, path, spaces);
}

// The "#" lines are skipped on reading; the last line must name the columns in the order
// format_space_row writes them.
std::string space_details_header() {
  return "# One row per space of the map, in map order. Categories are words such as\n"
         "# disabled, electric or short_stay, separated by \";\"; limit_min is the\n"
         "# longest allowed stay in minutes; latitude and longitude in degrees.\n"
         "space,name,categories,limit_min,latitude,longitude\n";
}

// Writes all five commas even when fields are empty, as the parser counts fields. Index 2 with the
// name "A, east" and a limit of 30 gives 3,"A, east",,30,, with the space counted from 1.
// Categories go unquoted because the parser admits only plain words. Seven decimal places of a
// degree are about a centimetre on the ground.
std::string format_space_row(int index, const space_details& d) {
  std::string categories;
  for (const std::string& c : d.categories) categories += (categories.empty() ? "" : ";") + c;
  return std::to_string(index + 1) + "," + quoted_if_needed(d.name) + "," + categories + "," +
         (d.limit_min ? decimal(*d.limit_min, 3) : "") + "," +
         (d.latitude ? decimal(*d.latitude, 7) : "") + "," +
         (d.longitude ? decimal(*d.longitude, 7) : "") + "\n";
}

std::string format_space_details(const std::vector<space_details>& spaces) {
  std::string out = space_details_header();
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    out += format_space_row(static_cast<int>(i), spaces[i]);
  }
  return out;
}

std::vector<std::string> categories_of(const std::vector<space_details>& spaces) {
  std::vector<std::string> out;
  for (const space_details& d : spaces) {
    for (const std::string& c : d.categories) {
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
  }
  return out;
}

// An index outside the list is allowed and falls back to the number, so an empty list still gives
// labels.
std::string space_label(const std::vector<space_details>& spaces, int index) {
  if (index >= 0 && index < static_cast<int>(spaces.size()) && !spaces[index].name.empty()) {
    return spaces[index].name;
  }
  return "space " + std::to_string(index + 1);
}

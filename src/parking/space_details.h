// What each space is, beside where it is: the optional side file
// "parking_map.spaces.csv" next to a map gives a space a name, categories
// (disabled, electric, short_stay, ...), a time limit and a position on the
// Earth, leaving the map's own format untouched.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct space_details {
  std::string name;                           // "" when the space goes by its number
  std::vector<std::string> categories;        // lower-case words, each once
  std::optional<double> limit_min;            // longest allowed stay, in minutes
  std::optional<double> latitude, longitude;  // both or neither, in degrees (WGS 84)

  bool empty() const { return name.empty() && categories.empty() && !limit_min && !latitude; }
  bool has(const std::string& category) const;
};

// "parking_map.txt" -> "parking_map.spaces.csv".
std::string space_details_for(const std::string& map);

// The side file's rows for a map of `spaces` spaces: one record per space,
// in map order, empty for a space without a row. Throws parking_map_error
// naming the file and line on a row it cannot take: an unknown column, a
// space outside the map or given twice, a category that is not a plain word,
// a limit that is not a positive number of minutes, a position off the globe
// or given by half.
std::vector<space_details> parse_space_details(const std::string& text, const std::string& path,
                                               int spaces);

// The side file beside `map` when there is one; otherwise every space with
// no details. Throws as parse_space_details, or when the file is there but
// cannot be read.
std::vector<space_details> load_space_details(const std::string& map, int spaces);

// The side file's text: a header, then a row for every space, so that the
// columns left empty are there to be filled in by hand.
std::string format_space_details(const std::vector<space_details>& spaces);
// Its parts: the comment and header lines, and the row of the space at
// `index` (from 0), so that one space's row can be checked on its own.
std::string space_details_header();
std::string format_space_row(int index, const space_details& details);

// The categories of any space, each once, in the order first met.
std::vector<std::string> categories_of(const std::vector<space_details>& spaces);

// A space for people: its name, or "space N" (N from 1).
std::string space_label(const std::vector<space_details>& spaces, int index);

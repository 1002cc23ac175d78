/*
 * Turns the setup page's JSON into a map_draft and a map back into JSON. Reading stops at the
 * first problem with a draft_error that carries the space's number, counted from 1, or 0 for the
 * draft as a whole. The fields of the draft are checked first, then each space's corners, then its
 * details, so spaces and details end up with matching indices.
 */
#include "monitor/setup/map_draft.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "parking/parking_map.h"

using nlohmann::json;

namespace {

std::string where(int space) { return space > 0 ? "space " + std::to_string(space) + ": " : ""; }

// Returns a reference into the parsed document, so that document must outlive the result. Checking
// here turns a missing key into a draft_error in place of the library's own exception.
const json& field(const json& object, const char* key, int space) {
  if (!object.is_object() || !object.contains(key)) {
    throw draft_error(where(space) + "\"" + key + "\" is missing", space);
  }
  return object.at(key);
}

// A missing key and a null both mean no value; map_draft_json writes null for an absent number, so
// its output reads back the same.
std::optional<double> optional_number(const json& object, const char* key, int space) {
  if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
  const json& value = object.at(key);
  if (!value.is_number()) throw draft_error(where(space) + key + " is not a number", space);
  return value.get<double>();
}

space read_corners(const json& corners, int number) {
  if (!corners.is_array() || corners.size() != 4) {
    throw draft_error(where(number) + "a space has four corners", number);
  }
  space s{};
  for (int j = 0; j < 4; ++j) {
    const json& point = corners[j];
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number()) {
      throw draft_error(where(number) + "corner " + std::to_string(j + 1) + " is not [x, y]",
                        number);
    }
    for (int k = 0; k < 2; ++k) {
      // Checked before the rounding: a value beyond the range of long has no defined result from
      // lround, and the limit also keeps the cast to 32 bits exact.
      const double v = point[k].get<double>();
      // Pixels of a frame; anything past a few hundred thousand is no frame's.
      if (!std::isfinite(v) || std::fabs(v) > 1e6) {
        throw draft_error(where(number) + "corner " + std::to_string(j + 1) + " is off any frame",
                          number);
      }
      // Corners lie flat as x, y pairs, so the y of the second corner (j = 1, k = 1) goes to index
      // 3. Halves round away from zero: 10.5 becomes 11.
      s.corners[2 * j + k] = static_cast<std::int32_t>(std::lround(v));
    }
  }
  // The checks see the rounded corners, the ones that are kept, and each runs only if those before
  // it found nothing.
  std::string problem = space_shape_problem(s);
  if (problem.empty()) problem = space_convex_problem(s);
  if (problem.empty()) problem = space_order_problem(s);
  if (!problem.empty()) throw draft_error(where(number) + problem, number);
  return s;
}

space_details read_details(const json& entry, int number) {
  space_details d;
  if (entry.contains("name") && !entry.at("name").is_null()) {
    if (!entry.at("name").is_string())
      throw draft_error(where(number) + "name is not text", number);
    d.name = entry.at("name").get<std::string>();
  }
  if (entry.contains("categories") && !entry.at("categories").is_null()) {
    const json& list = entry.at("categories");
    if (!list.is_array()) throw draft_error(where(number) + "categories is not a list", number);
    for (const json& c : list) {
      if (!c.is_string()) throw draft_error(where(number) + "a category is not text", number);
      d.categories.push_back(c.get<std::string>());
    }
  }
  d.limit_min = optional_number(entry, "limit_min", number);
  d.latitude = optional_number(entry, "latitude", number);
  d.longitude = optional_number(entry, "longitude", number);
  return d;
}

}  // namespace

map_draft read_map_draft(const std::string& body) {
  // With exceptions switched off, a text that does not parse comes back as a discarded value,
  // tested next.
  const json root = json::parse(body, nullptr, false);
  if (root.is_discarded()) throw draft_error("the map sent is not JSON", 0);
  map_draft draft;
  const json& version = field(root, "version", 0);
  // A number written as 3.0 is refused too, since the library parses it as floating point.
  if (!version.is_number_integer()) throw draft_error("version is not a whole number", 0);
  draft.version = version.get<long>();
  const json& frame = field(root, "frame", 0);
  if (!frame.is_string()) throw draft_error("frame is not text", 0);
  draft.frame = frame.get<std::string>();
  const json& spaces = field(root, "spaces", 0);
  if (!spaces.is_array()) throw draft_error("spaces is not a list", 0);
  if (spaces.empty()) throw draft_error("a map needs at least one space", 0);
  // Tested before the loop, so an oversized list is turned away without reading its spaces, and
  // the cast to int below stays in range.
  if (spaces.size() > static_cast<std::size_t>(most_map_spaces)) {
    throw draft_error("more than " + std::to_string(most_map_spaces) + " spaces", 0);
  }
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    // Comes before read_details, as field also makes sure that the entry is an object.
    draft.spaces.push_back(read_corners(field(spaces[i], "corners", number), number));
    draft.details.push_back(read_details(spaces[i], number));
  }
  return draft;
}

// details must hold at least as many entries as spaces, because both are read by the same index.
std::string map_draft_json(long version, const std::vector<space>& spaces,
                           const std::vector<space_details>& details) {
  json list = json::array();
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    json corners = json::array();
    for (int j = 0; j < 4; ++j) {
      // Two plain numbers in braces become the array [x, y]. The braces further down turn into
      // objects because each of their pairs starts with a string.
      corners.push_back({spaces[i].corners[2 * j], spaces[i].corners[2 * j + 1]});
    }
    const space_details& d = details[i];
    const auto number = [](const std::optional<double>& v) { return v ? json(*v) : json(); };
    list.push_back({{"corners", corners},
                    {"name", d.name},
                    {"categories", d.categories},
                    {"limit_min", number(d.limit_min)},
                    {"latitude", number(d.latitude)},
                    {"longitude", number(d.longitude)}});
  }
  // A name read from a hand-written file need not be UTF-8; shown mended.
  return json{{"version", version}, {"spaces", list}}.dump(-1, ' ', false,
                                                           json::error_handler_t::replace);
}

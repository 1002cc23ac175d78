// A map as the setup page sends and shows it, in JSON: each space's four
// corners and its details, with the map's version so that two browsers
// saving at once cannot overwrite each other unseen.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "parking/space.h"
#include "parking/space_details.h"

// A draft the page must mend; `space` is the space it names (from 1), 0
// when the draft as a whole is wrong.
class draft_error : public std::runtime_error {
 public:
  draft_error(const std::string& what, int space) : std::runtime_error(what), space_(space) {}
  int space() const { return space_; }

 private:
  int space_;
};

struct map_draft {
  long version = 0;   // the version the page started from
  std::string frame;  // the frame it was drawn on, as the page was told its name
  std::vector<space> spaces;
  std::vector<space_details> details;
};

// Reads the page's JSON. Throws draft_error when it is not JSON, a field
// has the wrong type, or a space's corners do not make a convex
// quadrilateral listed clockwise; the details themselves are checked by the
// side file's reader when saved.
map_draft read_map_draft(const std::string& body);

// The page's view of a map: {"version", "spaces": [{"corners": [[x,y]x4],
// "name", "categories", "limit_min", "latitude", "longitude"}]}.
std::string map_draft_json(long version, const std::vector<space>& spaces,
                           const std::vector<space_details>& details);

/*
 * Builds the JSON fields that several outputs share, leaving out each detail a space does not
 * have.
 */
#include "monitor/output/space_fields.h"

void add_space_details(json_object& record, const space_details& d, bool whole) {
  if (!d.name.empty()) record.text("name", d.name);
  if (!d.categories.empty()) record.json("categories", json_texts(d.categories));
  // The change and overstay events stop here; the status board's state_json goes on to the limit
  // and the position.
  if (!whole) return;
  if (d.limit_min) record.number("limit_min", *d.limit_min, 3);
  if (d.latitude) record.number("latitude", *d.latitude, 7).number("longitude", *d.longitude, 7);
}

std::string category_counts_json(const std::vector<category_count>& counts) {
  json_object out;
  // The categories appear in the order of `counts`; nothing is sorted here.
  for (const category_count& c : counts) {
    out.object(c.category.c_str(), json_object()
                                       .whole("free", c.counts.free)
                                       .whole("occupied", c.counts.occupied)
                                       .whole("unknown", c.counts.unknown)
                                       .whole("total", c.counts.total));
  }
  return out.str();
}

// A space's details and the per-category counts as JSON fields, the same in
// the events, the MQTT payloads and the status API.
#pragma once

#include <string>
#include <vector>

#include "monitor/output/json.h"
#include "monitor/state/category_counts.h"
#include "parking/space_details.h"

// Adds "name" and "categories" when the space has them; with `whole`, its
// "limit_min" and "latitude"/"longitude" too. Nothing for a plain space, so
// a lot without a details file writes what it always wrote.
void add_space_details(json_object& record, const space_details& details, bool whole);

// {"electric": {"free": 1, "occupied": 1, "unknown": 0, "total": 2}, ...}
std::string category_counts_json(const std::vector<category_count>& counts);

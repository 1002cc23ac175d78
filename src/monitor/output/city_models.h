// The lot and its spaces as city platforms read them: the Smart Data Models
// ParkingSpot (one per space) and OffStreetParking (the lot), in their
// key-values form or as normalized NGSI-LD, for a FIWARE context broker to
// take from the status API.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/input/conditions.h"
#include "monitor/output/output_options.h"
#include "monitor/state/hold.h"
#include "parking/space_details.h"

// The lot as the board last saw it.
struct lot_reading {
  std::string time;  // of the last frame; "" before the first
  std::vector<std::optional<space_state>> states;
  int free = 0, occupied = 0, unknown = 0;
  untrusted condition = untrusted::none;
  std::vector<space_details> details;  // one per space, or none
};

enum class entity_form { key_values, normalized };

// "urn:ngsi-ld:ParkingSpot:<lot>:<space from 1>", "urn:ngsi-ld:OffStreetParking:<lot>".
std::string parking_spot_id(const std::string& lot, int space);
std::string parking_site_id(const std::string& lot);

// Where the lot is: `given` (--lot-position), else the middle of the spaces
// placed by their details, else nowhere.
std::optional<geo_point> lot_position(const std::optional<geo_point>& given,
                                      const std::vector<space_details>& details);

// A JSON array of every space's ParkingSpot, each placed at its own
// position where its details give one and at the lot's point otherwise;
// its name, categories (as extCategory) and time limit (as
// maximumParkingDuration) come from its details.
std::string parking_spots_json(const lot_reading& lot, const std::string& name,
                               const geo_point& where, entity_form form);
// The lot's OffStreetParking.
std::string off_street_parking_json(const lot_reading& lot, const std::string& name,
                                    const geo_point& where, entity_form form);

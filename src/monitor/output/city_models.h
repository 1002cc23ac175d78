// The lot and its spaces as city platforms read them: the Smart Data Models
// ParkingSpot (one per space) and OffStreetParking (the lot), in their
// key-values form or as normalized NGSI-LD, for a FIWARE context broker to
// take from the status API.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/input/conditions.h"
#include "monitor/state/hold.h"

struct geo_point {
  double latitude, longitude;
};

// The lot as the board last saw it.
struct lot_reading {
  std::string time;  // of the last frame; "" before the first
  std::vector<std::optional<space_state>> states;
  int free = 0, occupied = 0, unknown = 0;
  untrusted condition = untrusted::none;
};

enum class entity_form { key_values, normalized };

// "urn:ngsi-ld:ParkingSpot:<lot>:<space from 1>", "urn:ngsi-ld:OffStreetParking:<lot>".
std::string parking_spot_id(const std::string& lot, int space);
std::string parking_site_id(const std::string& lot);

// A JSON array of every space's ParkingSpot, each placed at the lot's point.
std::string parking_spots_json(const lot_reading& lot, const std::string& name,
                               const geo_point& where, entity_form form);
// The lot's OffStreetParking.
std::string off_street_parking_json(const lot_reading& lot, const std::string& name,
                                    const geo_point& where, entity_form form);

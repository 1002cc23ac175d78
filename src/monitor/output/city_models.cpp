#include "monitor/output/city_models.h"

#include <cmath>
#include <cstdio>

#include "monitor/output/json.h"

namespace {

const char* const ngsi_ld_context =
    "[\"https://uri.etsi.org/ngsi-ld/v1/ngsi-ld-core-context.jsonld\", "
    "\"https://raw.githubusercontent.com/smart-data-models/dataModel.Parking/master/"
    "context.jsonld\"]";

// GeoJSON: longitude first.
std::string point(const geo_point& where) {
  char text[96];
  std::snprintf(text, sizeof text, "{\"type\": \"Point\", \"coordinates\": [%.7f, %.7f]}",
                where.longitude, where.latitude);
  return text;
}

// One entity built for either form: a key-values attribute is its value, a
// normalized one a Property (GeoProperty, Relationship) holding it.
class entity {
 public:
  entity(const std::string& id, const char* type, entity_form form) : form_(form) {
    body_.text("id", id).text("type", type);
  }
  entity& property(const char* key, const std::string& json_value,
                   const std::string& observed_at = "") {
    if (form_ == entity_form::key_values) {
      body_.json(key, json_value);
    } else {
      json_object p;
      p.text("type", "Property").json("value", json_value);
      if (!observed_at.empty()) p.text("observedAt", observed_at);
      body_.object(key, p);
    }
    return *this;
  }
  entity& text(const char* key, const std::string& value, const std::string& observed_at = "") {
    return property(key, json_text(value), observed_at);
  }
  entity& whole(const char* key, long value) { return property(key, std::to_string(value)); }
  entity& location(const geo_point& where) {
    if (form_ == entity_form::key_values) {
      body_.json("location", point(where));
    } else {
      body_.object("location",
                   json_object().text("type", "GeoProperty").json("value", point(where)));
    }
    return *this;
  }
  entity& relationship(const char* key, const std::string& id) {
    if (form_ == entity_form::key_values) {
      body_.text(key, id);
    } else {
      body_.object(key, json_object().text("type", "Relationship").text("object", id));
    }
    return *this;
  }
  std::string str() {
    if (form_ == entity_form::normalized) body_.json("@context", ngsi_ld_context);
    return body_.str();
  }

 private:
  entity_form form_;
  json_object body_;
};

const char* spot_status(const std::optional<space_state>& state) {
  if (!state || *state == space_state::unknown) return "unknown";
  return *state == space_state::occupied ? "occupied" : "free";
}

// ISO 8601, as the data models give a stay: 90 minutes -> "PT1H30M".
std::string iso_duration(double minutes) {
  const long seconds = std::lround(minutes * 60);
  std::string out = "PT";
  if (seconds >= 3600) out += std::to_string(seconds / 3600) + "H";
  if (seconds % 3600 >= 60) out += std::to_string(seconds % 3600 / 60) + "M";
  if (seconds % 60 != 0 || seconds == 0) out += std::to_string(seconds % 60) + "S";
  return out;
}

}  // namespace

std::optional<geo_point> lot_position(const std::optional<geo_point>& given,
                                      const std::vector<space_details>& details) {
  if (given) return given;
  double latitude = 0, longitude = 0;
  int placed = 0;
  for (const space_details& d : details) {
    if (!d.latitude) continue;
    latitude += *d.latitude;
    longitude += *d.longitude;
    ++placed;
  }
  if (placed == 0) return std::nullopt;
  return geo_point{latitude / placed, longitude / placed};
}

std::string parking_spot_id(const std::string& lot, int space) {
  return "urn:ngsi-ld:ParkingSpot:" + lot + ":" + std::to_string(space);
}

std::string parking_site_id(const std::string& lot) {
  return "urn:ngsi-ld:OffStreetParking:" + lot;
}

std::string parking_spots_json(const lot_reading& lot, const std::string& name,
                               const geo_point& where, entity_form form) {
  std::string out = "[";
  for (std::size_t i = 0; i < lot.states.size(); ++i) {
    const int space = static_cast<int>(i + 1);
    static const space_details plain;
    const space_details& d = i < lot.details.size() ? lot.details[i] : plain;
    entity spot(parking_spot_id(name, space), "ParkingSpot", form);
    spot.text("name", d.name.empty() ? name + " " + std::to_string(space) : d.name)
        .location(d.latitude ? geo_point{*d.latitude, *d.longitude} : where)
        .text("status", spot_status(lot.states[i]), lot.time)
        .property("category", "[\"offStreet\"]")
        .relationship("refParkingSite", parking_site_id(name));
    // The data model has no word for a space kept for disabled drivers or
    // electric cars: the lot's model's complement to its categories says it.
    if (!d.categories.empty()) spot.property("extCategory", json_texts(d.categories));
    if (d.limit_min) spot.text("maximumParkingDuration", iso_duration(*d.limit_min));
    if (form == entity_form::key_values && !lot.time.empty()) spot.text("timeInstant", lot.time);
    if (i > 0) out += ", ";
    out += spot.str();
  }
  return out + "]";
}

std::string off_street_parking_json(const lot_reading& lot, const std::string& name,
                                    const geo_point& where, entity_form form) {
  const long total = static_cast<long>(lot.states.size());
  entity site(parking_site_id(name), "OffStreetParking", form);
  site.text("name", name).location(where).property("category", "[\"parkingLot\"]");
  site.whole("totalSpotNumber", total);
  // Counts of what is known; a lot seen only in part says so in its status
  // no more than the data model lets it, so the unknown spaces are left out
  // of both counts rather than guessed.
  site.whole("availableSpotNumber", lot.free).whole("occupiedSpotNumber", lot.occupied);
  const int known = lot.free + lot.occupied;
  if (known > 0) {
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", static_cast<double>(lot.occupied) / known);
    site.property("occupancy", share);
  }
  // Open with spaces, full, or nothing said while no space can be read.
  if (lot.condition == untrusted::none && known > 0) {
    site.property("status", lot.free > 0 ? "[\"spacesAvailable\"]" : "[\"full\"]");
  }
  if (!lot.time.empty()) {
    site.text("observationDateTime", lot.time);
  }
  return site.str();
}

#include "parking/space_details.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "monitor/output/city_models.h"
#include "monitor/output/mqtt_publisher.h"
#include "monitor/output/records.h"
#include "monitor/output/status_board.h"
#include "monitor/state/dwell.h"
#include "parking/parking_map.h"
#include "work_dir.h"

namespace {

// Four spaces: a named disabled bay, two electric ones (one short stay with
// a limit), and one left plain.
const char* const lot_details =
    "# north row\n"
    "space,name,categories,limit_min,latitude,longitude\n"
    "1,\"A1, by the door\",disabled,,41.1234567,-8.6\n"
    "2,A2,electric;short_stay,30,,\n"
    "\n"
    "3 , A3 , electric electric , 90.5 , 41.2 , -8.7\n";

std::vector<space_details> four_spaces() {
  return parse_space_details(lot_details, "north.spaces.csv", 4);
}

TEST(SpaceDetails, RowsBecomeEachSpacesDetailsAndWriteBackTheSame) {
  const std::vector<space_details> d = four_spaces();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].name, "A1, by the door");
  EXPECT_EQ(d[0].categories, std::vector<std::string>{"disabled"});
  EXPECT_FALSE(d[0].limit_min);
  EXPECT_DOUBLE_EQ(*d[0].latitude, 41.1234567);
  EXPECT_DOUBLE_EQ(*d[0].longitude, -8.6);
  EXPECT_EQ(d[1].categories, (std::vector<std::string>{"electric", "short_stay"}));
  EXPECT_DOUBLE_EQ(*d[1].limit_min, 30);
  EXPECT_FALSE(d[1].latitude);
  // Spaces around fields are not part of them; a category given twice is one.
  EXPECT_EQ(d[2].name, "A3");
  EXPECT_EQ(d[2].categories, std::vector<std::string>{"electric"});
  EXPECT_TRUE(d[3].empty());
  EXPECT_EQ(categories_of(d), (std::vector<std::string>{"disabled", "electric", "short_stay"}));
  EXPECT_EQ(space_label(d, 1), "A2");
  EXPECT_EQ(space_label(d, 3), "space 4");

  const std::string written = format_space_details(d);
  EXPECT_NE(written.find("\n1,\"A1, by the door\",disabled,,41.1234567,-8.6\n"), std::string::npos);
  EXPECT_NE(written.find("\n4,,,,,\n"), std::string::npos);  // there to be filled in
  const std::vector<space_details> again = parse_space_details(written, "again", 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(again[i].name, d[i].name);
    EXPECT_EQ(again[i].categories, d[i].categories);
    EXPECT_EQ(again[i].limit_min, d[i].limit_min);
    EXPECT_EQ(again[i].latitude, d[i].latitude);
  }

  // Columns in any order, and only those wanted.
  const auto few = parse_space_details("categories,space\nelectric,2\n", "few", 2);
  EXPECT_TRUE(few[1].has("electric"));
  const auto quoted = parse_space_details("space,name\n1,\"say \"\"hi\"\"\"\n", "q", 1);
  EXPECT_EQ(quoted[0].name, "say \"hi\"");
}

TEST(SpaceDetails, ARowItCannotTakeIsRefusedNamingTheFileAndLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"space,kind\n", "line 1: unknown column \"kind\""},
      {"name,categories\n", "needs a \"space\" column"},
      {"space,name,name\n", "column \"name\" given twice"},
      {"space,name\n1\n", "line 2: 1 fields where the header has 2"},
      {"space\n5\n", "space \"5\" is not a space of the map, which has 4"},
      {"space\n0\n", "is not a space of the map"},
      {"space\n1.5\n", "is not a space of the map"},
      {"space\n2\n# again\n2\n", "line 4: space 2 is given twice"},
      {"space,categories\n1,Electric\n", "category \"Electric\" is not a plain word"},
      {"space,categories\n1,ev/fast\n", "is not a plain word"},
      {"space,limit_min\n1,0\n", "limit_min \"0\" is not a positive number of minutes"},
      {"space,limit_min\n1,inf\n", "is not a positive number"},
      {"space,limit_min\n1,0x10\n", "is not a positive number"},
      {"space,latitude,longitude\n1,41.1,\n", "needs both latitude and longitude"},
      {"space,latitude,longitude\n1,91,8\n", "latitude \"91\" is not between -90 and 90"},
      {"space,latitude,longitude\n1,41,-181\n", "longitude \"-181\" is not between"},
      {"space,name\n1,\"open\n", "a quote is not closed"},
      {"space,name\n1,\"a\"b\n", "text after a closing quote"},
      {"space,name\n1,a\tb\x01\n", "control character"},
  };
  for (const auto& c : cases) {
    try {
      parse_space_details(c.text, "north.spaces.csv", 4);
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const parking_map_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("space details \"north.spaces.csv\", line "), std::string::npos)
          << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

TEST(SpaceDetails, TheSideFileIsFoundBesideTheMapAndIsOptional) {
  work_dir dir;
  EXPECT_EQ(space_details_for("lots/north.txt"), "lots/north.spaces.csv");
  EXPECT_EQ(space_details_for("parking_map.txt"), "parking_map.spaces.csv");
  const auto none = load_space_details("parking_map.txt", 3);
  ASSERT_EQ(none.size(), 3u);
  EXPECT_TRUE(none[0].empty());
  write_file("parking_map.spaces.csv", "space,name\n2,B\n");
  EXPECT_EQ(load_space_details("parking_map.txt", 3)[1].name, "B");
  write_file("parking_map.spaces.csv", "space,name\n9,B\n");
  EXPECT_THROW(load_space_details("parking_map.txt", 3), parking_map_error);
}

TEST(SpaceDetails, LimitsBecomeOverstaysAndTheFieldsReachEveryOutput) {
  const std::vector<space_details> d = four_spaces();
  EXPECT_EQ(overstay_limits(d), (std::vector<double>{0, 1800, 5430, 0}));
  EXPECT_TRUE(overstay_limits(std::vector<space_details>(4)).empty());

  held_states held(4, 1);
  const auto changes = held.update({1, 0, 1, 0});
  const frame_stamp stamp{"t", 1, std::nullopt};
  EXPECT_NE(change_event(stamp, changes[0], {"t", "", std::nullopt}, held, d[0])
                .find("\"space\": 1, \"name\": \"A1, by the door\", \"categories\": "
                      "[\"disabled\"], \"state\": \"occupied\""),
            std::string::npos);
  EXPECT_NE(overstay_event(stamp, {1, "s", 2000, 1800}, d[1])
                .find("\"space\": 2, \"name\": \"A2\", \"categories\": [\"electric\", "
                      "\"short_stay\"], \"state\": \"occupied\""),
            std::string::npos);
  // A plain space's event is what it always was.
  EXPECT_NE(change_event(stamp, changes[3], {"t", "", std::nullopt}, held, d[3])
                .find("\"space\": 4, \"state\": \"free\""),
            std::string::npos);

  // MQTT: each described space's attributes, counts per category beside the
  // lot's, and the same counts in the state object.
  auto sent = mqtt_messages::full_state("parking/n", held, "T", d);
  for (const auto& m : mqtt_messages::attributes("parking/n", d)) sent.push_back(m);
  const auto payload = [&](const std::string& topic) {
    for (const auto& m : sent) {
      if (m.topic == topic) return m.payload;
    }
    return std::string("(not sent)");
  };
  EXPECT_EQ(payload("parking/n/space/2/attributes"),
            "{\"name\": \"A2\", \"categories\": [\"electric\", \"short_stay\"], "
            "\"limit_min\": 30.000}");
  EXPECT_EQ(payload("parking/n/space/4/attributes"), "(not sent)");
  EXPECT_EQ(payload("parking/n/category/electric/free"), "1");
  EXPECT_EQ(payload("parking/n/category/electric/occupied"), "1");
  EXPECT_EQ(payload("parking/n/category/electric/total"), "2");
  EXPECT_EQ(payload("parking/n/category/disabled/free"), "0");
  EXPECT_NE(payload("parking/n/state")
                .find("\"categories\": {\"disabled\": {\"free\": 0, \"occupied\": 1, "
                      "\"unknown\": 0, \"total\": 1}, \"electric\": {\"free\": 1, "
                      "\"occupied\": 1, \"unknown\": 0, \"total\": 2}"),
            std::string::npos);

  // Home Assistant: the space's name, its attributes, an icon for a kept
  // space, and the free count of each category.
  const auto configs = mqtt_messages::discovery("ha", "parking/n", "n", "", d);
  ASSERT_EQ(configs.size(), 4u + 1u + 3u);
  EXPECT_NE(configs[0].payload.find("\"name\": \"Space A1, by the door\""), std::string::npos);
  EXPECT_NE(configs[0].payload.find("\"json_attributes_topic\": \"parking/n/space/1/attributes\""),
            std::string::npos);
  EXPECT_NE(configs[0].payload.find("\"icon\": \"mdi:wheelchair-accessible\""), std::string::npos);
  EXPECT_NE(configs[1].payload.find("\"icon\": \"mdi:ev-station\""), std::string::npos);
  EXPECT_EQ(configs[3].payload.find("json_attributes_topic"), std::string::npos);
  EXPECT_EQ(configs[6].topic, "ha/sensor/parking_n/free_electric/config");
  EXPECT_NE(configs[6].payload.find("\"name\": \"Free electric spaces\""), std::string::npos);
  EXPECT_NE(configs[7].payload.find("\"name\": \"Free short stay spaces\""), std::string::npos);
  EXPECT_NE(configs[7].payload.find("\"state_topic\": \"parking/n/category/short_stay/free\""),
            std::string::npos);

  // The status API.
  status_board board(d);
  dwell_log dwell(4, {});
  board.frame(stamp, changes, dwell.record(changes, held, stamp), held, untrusted::none);
  const std::string state = board.state_json();
  EXPECT_NE(state.find("\"categories\": {\"disabled\": {\"free\": 0, \"occupied\": 1"),
            std::string::npos);
  EXPECT_NE(
      state.find("{\"space\": 3, \"name\": \"A3\", \"categories\": [\"electric\"], "
                 "\"limit_min\": 90.500, \"latitude\": 41.2000000, \"longitude\": -8.7000000, "
                 "\"state\": \"occupied\""),
      std::string::npos)
      << state;
}

TEST(SpaceDetails, CityModelsPlaceEachSpaceAndSayWhatItIs) {
  lot_reading lot;
  lot.time = "T";
  lot.states = {space_state::occupied, space_state::free, std::nullopt, space_state::unknown};
  lot.details = four_spaces();
  // With no lot position, the lot stands in the middle of its placed spaces.
  const auto middle = lot_position(std::nullopt, lot.details);
  ASSERT_TRUE(middle);
  EXPECT_NEAR(middle->latitude, (41.1234567 + 41.2) / 2, 1e-9);
  EXPECT_NEAR(middle->longitude, -8.65, 1e-9);
  EXPECT_FALSE(lot_position(std::nullopt, std::vector<space_details>(4)));
  EXPECT_DOUBLE_EQ(lot_position(geo_point{1, 2}, lot.details)->latitude, 1);

  const std::string spots = parking_spots_json(lot, "north", {40, -8}, entity_form::key_values);
  EXPECT_NE(spots.find("\"name\": \"A1, by the door\", \"location\": {\"type\": \"Point\", "
                       "\"coordinates\": [-8.6000000, 41.1234567]}"),
            std::string::npos)
      << spots;
  EXPECT_NE(spots.find("\"name\": \"A2\", \"location\": {\"type\": \"Point\", \"coordinates\": "
                       "[-8.0000000, 40.0000000]}"),
            std::string::npos);
  EXPECT_NE(spots.find("\"extCategory\": [\"electric\", \"short_stay\"], "
                       "\"maximumParkingDuration\": \"PT30M\""),
            std::string::npos);
  EXPECT_NE(spots.find("\"maximumParkingDuration\": \"PT1H30M30S\""), std::string::npos);
  EXPECT_NE(spots.find("\"name\": \"north 4\""), std::string::npos);
  const std::string normalized =
      parking_spots_json(lot, "north", {40, -8}, entity_form::normalized);
  EXPECT_NE(normalized.find("\"extCategory\": {\"type\": \"Property\", \"value\": [\"disabled\"]}"),
            std::string::npos);
}

}  // namespace

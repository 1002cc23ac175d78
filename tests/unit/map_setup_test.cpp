// The map page's side of the monitor: the page's JSON read and refused, the
// save made whole or not at all, and a saved map taken by the running
// monitor with the states of the spaces that did not move.
#include "monitor/setup/map_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "common/image_file.h"
#include "common/replace_file.h"
#include "monitor/output/frame_store.h"
#include "monitor/setup/adaptation.h"
#include "monitor/setup/map_draft.h"
#include "monitor/state/carried_spaces.h"
#include "monitor/state/dwell.h"
#include "monitor/state/hold.h"
#include "parking/parking_map.h"
#include "test_nets.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Corners run clockwise as seen in the picture, from the top left: square(10, 10) is (10,10),
// (50,10), (50,50), (10,50). The order matters, since a draft drawn the other way round is
// refused.
space square(int x, int y, int side = 40) {
  return space{{x, y, x + side, y, x + side, y + side, x, y + side}, 0};
}

// Builds a draft the way the page sends it, with corners only. Tests that need a name, category or
// limit add it to the returned JSON by key before dumping it.
json draft_of(long version, const std::string& frame, const std::vector<space>& spaces) {
  json list = json::array();
  for (const space& s : spaces) {
    json corners = json::array();
    // A space holds its corners as eight numbers in a row, the draft as four pairs: j = 3 takes
    // numbers 6 and 7.
    for (int j = 0; j < 4; ++j) corners.push_back({s.corners[2 * j], s.corners[2 * j + 1]});
    list.push_back({{"corners", corners}});
  }
  return {{"version", version}, {"frame", frame}, {"spaces", list}};
}

TEST(MapDraft, ReadsCornersAndDetailsAndWritesThemBack) {
  const std::string body = R"({"version": 3, "frame": "live-2", "spaces": [
    {"corners": [[10, 10], [50, 10], [50, 50], [10, 50]], "name": "A1",
     "categories": ["disabled"], "limit_min": 30, "latitude": 41.1, "longitude": -8.6},
    {"corners": [[60.4, 10], [100, 10], [100, 50], [60, 50]]}]})";
  const map_draft d = read_map_draft(body);
  EXPECT_EQ(d.version, 3);
  EXPECT_EQ(d.frame, "live-2");
  ASSERT_EQ(d.spaces.size(), 2u);
  // The 60.4 in the body comes out as 60: corners are held in whole pixels.
  EXPECT_EQ(d.spaces[1].corners[0], 60);
  EXPECT_EQ(d.details[0].name, "A1");
  EXPECT_EQ(d.details[0].categories, std::vector<std::string>{"disabled"});
  EXPECT_DOUBLE_EQ(*d.details[0].limit_min, 30);
  EXPECT_TRUE(d.details[1].empty());
  // What the page reads is what it sent.
  const json back = json::parse(map_draft_json(4, d.spaces, d.details));
  // The version written is the 4 passed in, not the 3 the draft was read with.
  EXPECT_EQ(back["version"], 4);
  EXPECT_EQ(back["spaces"][0]["name"], "A1");
  EXPECT_EQ(back["spaces"][0]["corners"], json::parse("[[10,10],[50,10],[50,50],[10,50]]"));
  // A detail that was not given is still written, as null, so the page finds the key for every
  // space.
  EXPECT_TRUE(back["spaces"][1]["limit_min"].is_null());
}

TEST(MapDraft, RefusesWhatNoMapCanHoldNamingTheSpace) {
  const std::string ok = R"([[10,10],[50,10],[50,50],[10,50]])";
  // Puts the outline under test second, behind a good one, so that a refusal has to name space 2
  // and cannot pass by naming the first. What is in `more` lands inside that same second space.
  const auto one = [](const std::string& corners, const std::string& more = "") {
    return R"({"version": 1, "frame": "f", "spaces": [{"corners": [[0,0],[9,0],[9,9],[0,9]]},
              {"corners": )" +
           corners + more + "}]}";
  };
  // `says` is a piece of the expected message. `space` counts from 1, with 0 for a fault of the
  // draft as a whole.
  struct refusal {
    std::string body, says;
    int space;
  };
  // Each outline breaks one rule. In the crossing one, the side (10,10)-(50,50) meets
  // (50,10)-(10,50) at (30,30). In the dented one, corner 3 at (20,20) lies inside the line from
  // (50,10) to (10,50), where x + y is 60. The detail cases use the good outline, so only the
  // detail can be at fault.
  const std::vector<refusal> cases = {
      {"{not json", "not JSON", 0},
      {R"({"frame": "f", "spaces": []})", "\"version\" is missing", 0},
      {R"({"version": 1.5, "frame": "f", "spaces": []})", "whole number", 0},
      {R"({"version": 1, "frame": "f", "spaces": []})", "at least one space", 0},
      {one("[[10,10],[50,10],[50,50]]"), "four corners", 2},
      {one(R"([[10,10],[50,10],[50,50],["a",50]])"), "corner 4 is not [x, y]", 2},
      {one("[[10,10],[50,50],[50,10],[10,50]]"), "sides cross", 2},
      {one("[[10,10],[50,10],[20,20],[10,50]]"), "corner 3 points inwards", 2},
      {one("[[10,10],[10,50],[50,50],[50,10]]"), "counter-clockwise", 2},
      {one("[[10,10],[30,10],[50,10],[10,50]]"), "one line", 2},
      {one(ok, R"(, "name": 7)"), "name is not text", 2},
      {one(ok, R"(, "categories": "disabled")"), "not a list", 2},
      {one(ok, R"(, "limit_min": "30")"), "limit_min is not a number", 2},
  };
  for (const refusal& r : cases) {
    try {
      read_map_draft(r.body);
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "taken: " << r.body;
    } catch (const draft_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
      EXPECT_EQ(e.space(), r.space) << e.what();
    }
  }
}

TEST(ReplacementSet, AllFilesOrNone) {
  const work_dir dir;
  write_file("a.txt", "old a");
  write_file("b.txt", "old b");
  {
    // This set goes out of scope without a commit, after one file was staged and the other failed.
    // The checks after the block show that dropping it leaves both targets as they were.
    replacement_set files;
    files.add("a.txt", "new a", "first");
    // Eight bytes a file: the five of "new a" would fit, the 33 of the second text do not. The
    // limit ends with the block, so the second set can write.
    const file_size_limit full_disk(8);
    EXPECT_THROW(files.add("b.txt", "new b, longer than the disk holds", "second"),
                 std::runtime_error);
  }
  EXPECT_EQ(read_file("a.txt"), "old a");
  EXPECT_EQ(read_file("b.txt"), "old b");
  // Only a.txt and b.txt remain: the staged copies are gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);

  replacement_set files;
  files.add("a.txt", "new a", "first");
  files.add("b.txt", "new b", "second");
  // Until the commit the new text can be read only through its staged name, and the target still
  // has the old one.
  EXPECT_EQ(read_file(files.staged("a.txt")), "new a");
  EXPECT_EQ(read_file("a.txt"), "old a");
  files.commit();
  EXPECT_EQ(read_file("a.txt"), "new a");
  EXPECT_EQ(read_file("b.txt"), "new b");
}

// A saved map of two spaces, one kept frame to draw on, and a setup that starts at version 1,
// which is why the drafts below carry 1. Each test gets its own directory and setup.
class MapSetupSave : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so `setup` is made before the map file and
  // the kept frame are written here. It gets the old map through its arguments.
  MapSetupSave() {
    // Noise, so that its picture is far larger than the map's text.
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    write_file("parking_map.txt", format_parking_map(old_spaces));
    fs::create_directory("kept");
    cv::imwrite("kept/" + frame_store::file_name("2026-05-01T12:00:00Z"), frame);
  }
  // Declared first, so that the directory is there before the other members and outlives them.
  const work_dir dir;
  const std::vector<space> old_spaces = {square(10, 10), square(60, 10)};
  // 120 rows by 160 columns, so x may run to 160 and y to 120. The refusal of a corner off the
  // frame depends on this size.
  cv::Mat frame = cv::Mat(120, 160, CV_8UC3);
  // Has to match what frame_store::file_name makes of the time used in the constructor: the colons
  // become dashes and .jpg is added.
  const std::string kept_name = "2026-05-01T12-00-00Z.jpg";
  // No model: these saves never guess a label.
  map_setup setup{"parking_map.txt", "kept", old_spaces, std::vector<space_details>(2), "",
                  "LeNetTest.dat"};
};

TEST_F(MapSetupSave, WritesTheMapDetailsAndReferenceAndHandsTheMapOn) {
  json draft = draft_of(1, kept_name, {square(10, 10), square(60, 10), square(110, 10)});
  draft["spaces"][2]["categories"] = {"electric"};
  // The save returns the new version, one above the draft's. The page's next draft must carry 2 or
  // it is refused as out of date.
  EXPECT_EQ(setup.save(draft.dump()), 2);
  EXPECT_EQ(load_parking_spaces("parking_map.txt", most_map_spaces).size(), 3u);
  EXPECT_TRUE(load_space_details("parking_map.txt", 3)[2].has("electric"));
  EXPECT_EQ(cv::imread(reference_image_for("parking_map.txt")).size(), frame.size());
  // The change is handed over once: the first call takes it, and the second one below finds
  // nothing.
  const std::optional<map_change> change = setup.take_change();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->version, 2);
  EXPECT_EQ(change->spaces.size(), 3u);
  EXPECT_FALSE(setup.take_change());
  EXPECT_EQ(json::parse(setup.map_json())["version"], 2);
}

// A page opened while nobody looked shows the camera's newest frame at
// once, and a map can be saved on it.
TEST_F(MapSetupSave, APageOpenedLaterShowsTheNewestFrameAtOnce) {
  std::string named;
  int made = 0;
  const auto colour = [&] {
    ++made;
    return frame;
  };
  // No page has looked yet: the frame is kept as a JPEG, once a while.
  setup.offer(colour);
  setup.offer(colour);
  EXPECT_EQ(made, 1);
  const std::optional<std::string> shown = setup.frame_jpeg("live", named);
  ASSERT_TRUE(shown);
  EXPECT_EQ(decode_image(*shown, cv::IMREAD_COLOR).size(), frame.size());
  EXPECT_EQ(setup.save(draft_of(1, named, {square(10, 10), square(60, 10)}).dump()), 2);
  EXPECT_EQ(cv::imread(reference_image_for("parking_map.txt")).size(), frame.size());
  // The page looks now: the next frame is kept whole, as it comes.
  setup.offer(colour);
  EXPECT_EQ(made, 2);
}

TEST_F(MapSetupSave, RefusesAndWritesNothing) {
  const std::string map_before = read_file("parking_map.txt");
  // Checks after every refusal, not just at the end, that the map file is byte for byte the same,
  // no reference frame appeared and no change waits for the monitor.
  const auto refused = [&](const json& draft, const std::string& says) {
    try {
      setup.save(draft.dump());
      ADD_FAILURE() << "saved: " << draft.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file("parking_map.txt"), map_before);
    EXPECT_FALSE(fs::exists(reference_image_for("parking_map.txt")));
    EXPECT_FALSE(setup.take_change());
  };
  // Drawn on a map that has since changed; on a frame not kept; off the frame.
  refused(draft_of(7, kept_name, {square(10, 10)}), "saved from elsewhere");
  // The file named does exist, but outside the kept folder: only a kept frame's own name is taken.
  refused(draft_of(1, "../parking_map.txt", {square(10, 10)}), "no longer kept");
  // The second square runs from x = 150 to 190 on a frame 160 wide.
  refused(draft_of(1, kept_name, {square(10, 10), square(150, 10)}),
          "space 2 has a corner outside");
  json bad_limit = draft_of(1, kept_name, {square(10, 10), square(60, 10)});
  // A number, so it gets past the check of its type and is refused for its value. Index 1 here is
  // space 2 in the message.
  bad_limit["spaces"][1]["limit_min"] = -5;
  refused(bad_limit, "space 2:");
  // A disk that fills on the reference frame, after the map was written.
  {
    // 200 bytes hold the text of a one-space map but not the noisy picture. The map may therefore
    // not be put in place until the picture is written as well.
    const file_size_limit full_disk(200);
    refused(draft_of(1, kept_name, {square(10, 10)}), "reference frame");
  }
  // The map file and the kept folder, with no staged file left by any of the refusals.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
}

// The two files go together: one line per frame in the first, and in the second one line per space
// for each of those frames, in the same order.
TEST_F(MapSetupSave, LabelsOfKeptFramesSavedBesideTheMapInTheProgramsFormats) {
  const std::string other = "2026-05-01T12-30-00Z.jpg";
  cv::imwrite("kept/" + other, frame);
  setup.save_labels(R"({"frame": ")" + kept_name + R"(", "labels": [1, 0]})");
  setup.save_labels(R"({"frame": ")" + other + R"(", "labels": [0, 0]})");
  // A frame labelled again keeps its place.
  setup.save_labels(R"({"frame": ")" + kept_name + R"(", "labels": [0, 1]})");
  EXPECT_EQ(read_file("labelled_frames.txt"), "kept/" + kept_name + "\nkept/" + other + "\n");
  // The first frame's 0 and 1, then the other's 0 and 0. The second labelling of the first frame
  // replaced its 1 and 0 where they stood.
  EXPECT_EQ(read_file("labelled_truth.txt"), "0\n1\n0\n0\n");
  const json frames = json::parse(setup.frames_json())["frames"];
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1]["labelled"], true);

  // In turn: a name outside the kept folder, three labels for two spaces, a label that is neither
  // 0 nor 1, and no frame at all. The plain literals are wrapped in std::string because the
  // elements of the list must share one type.
  for (const std::string& body :
       {std::string(R"({"frame": "../parking_map.txt", "labels": [0, 1]})"),
        R"({"frame": ")" + other + R"(", "labels": [0, 1, 1]})",
        R"({"frame": ")" + other + R"(", "labels": [0, 2]})", std::string(R"({"labels": []})")}) {
    EXPECT_THROW(setup.save_labels(body), std::invalid_argument) << body;
  }
  // Labels of a map of another size are not overwritten.
  write_file("labelled_truth.txt", "0\n1\n0\n");
  // Two frames of two spaces need four lines, and the file has three. The labels can no longer be
  // matched to frames, so the save fails and the file is kept.
  EXPECT_THROW(setup.save_labels(R"({"frame": ")" + other + R"(", "labels": [1, 1]})"),
               std::runtime_error);
  EXPECT_EQ(read_file("labelled_truth.txt"), "0\n1\n0\n");
}

TEST(MapChange, SpacesThatDidNotMoveKeepTheirStatesAndStays) {
  const std::vector<space> before = {square(0, 0), square(50, 0), square(100, 0)};
  // Space 2 deleted, space 3 now first, a new space, space 1 as it was.
  const std::vector<space> after = {square(100, 0), square(200, 0), square(0, 0)};
  // One entry for each new space: the index it had before, or nothing if it is new. Here that is
  // 2, none, 0.
  const std::vector<std::optional<int>> from = carried_spaces(before, after);
  ASSERT_EQ(from.size(), 3u);
  EXPECT_EQ(from[0], 2);
  EXPECT_FALSE(from[1]);
  EXPECT_EQ(from[2], 0);
  // Two spaces alike are carried one each.
  EXPECT_EQ(carried_spaces({square(0, 0)}, {square(0, 0), square(0, 0)})[1], std::nullopt);

  held_states held(3, 1);
  dwell_log dwell(3, {});
  const frame_stamp first{"2026-05-01T12:00:00Z", 0, std::nullopt, 0};
  // One update is enough with these settings: space 0 becomes occupied, 1 and 2 free.
  const auto changes = held.update({1, 0, 0}, 0);
  dwell.record(changes, held, first);
  // New space 0 takes the free state of old 2, and new 2 the occupied state of old 0. New 1 has no
  // state yet, so the counts add up to two of three spaces.
  const held_states next = held.remapped(from);
  EXPECT_EQ(next.size(), 3);
  EXPECT_EQ(next.held(0), space_state::free);
  EXPECT_FALSE(next.held(1));
  EXPECT_EQ(next.held(2), space_state::occupied);
  EXPECT_EQ(next.count(space_state::occupied), 1);
  EXPECT_EQ(next.count(space_state::free), 1);

  // The limits are those of the new map, in its order. The start of a stay moves with its space,
  // and is empty for one with no history.
  dwell_log moved = dwell.remapped(from, {0, 0, 60});
  EXPECT_EQ(moved.since(2), "2026-05-01T12:00:00Z");
  EXPECT_EQ(moved.since(1), "");
  // The occupied space carried over is past its new limit an hour on.
  const frame_stamp later{"2026-05-01T13:00:00Z", 1, std::nullopt, 3600};
  // No state changed in this frame, so the stay still counts from the first stamp: 3600 - 0
  // seconds.
  moved.record({}, next, later);
  const std::vector<overstay> over = moved.overstays(next, later);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].space, 2);
  EXPECT_DOUBLE_EQ(over[0].occupied_s, 3600);
}

}  // namespace

namespace {

// The runner with a stand-in for parking_adapt: a real child process whose
// output and end are the script's. The runner adds "--model FILE", the model
// in force, which the script sees as $0 and $1.
struct stand_in {
  explicit stand_in(const std::string& script, int labelling_models = 1, bool swap = false,
                    const std::string& in_force_now = "LeNetTest.dat")
      : in_force(in_force_now),
        a({"/bin/sh", "-c", script}, "LeNetTest.dat", in_force, "LeNetTest.dat.new", swap,
          labelling_models) {}
  model_in_force in_force;
  adaptation a;
};

json wait_done(adaptation& a) {
  // At most 500 waits of 10 ms, about five seconds. A run that never ends then comes back as
  // "running" and fails the caller's check, where an endless loop would hang the tests.
  for (int i = 0; i < 500; ++i) {
    const json status = json::parse(a.status_json());
    if (status["state"] != "running") return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return json::parse(a.status_json());
}

TEST(Adaptation, ProgressScoreFailureAndCancel) {
  const work_dir dir;
  stand_in done(
      "echo 'stage 2 of 4: training'; echo 'Epoch: 3  average loss: 0.1';"
      "echo 'score current 50/56 new 55/56'");
  EXPECT_EQ(json::parse(done.a.status_json())["state"], "idle");
  done.a.start();
  const json finished = wait_done(done.a);
  EXPECT_EQ(finished["state"], "done");
  EXPECT_EQ(finished["stage"], "stage 2 of 4: training");
  EXPECT_EQ(finished["score"], "current 50/56 new 55/56");
  EXPECT_TRUE(finished["check"].is_null());

  stand_in failing("echo 'stage 1 of 4: x'; echo 'error: no labelled frames' >&2; exit 1");
  failing.a.start();
  const json failed = wait_done(failing.a);
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["error"], "error: no labelled frames");

  stand_in slow("sleep 30");
  slow.a.start();
  EXPECT_THROW(slow.a.start(), adaptation_busy);
  slow.a.cancel();
  EXPECT_EQ(wait_done(slow.a)["state"], "cancelled");

  // A cancel once the child has started one of its own (the shell's
  // sleep), which holds the output pipe as long as it lives.
  stand_in parent("echo 'stage 1 of 4: x'; sleep 30; echo 'stage 2 of 4: y'");
  parent.a.start();
  for (int i = 0; i < 500 && json::parse(parent.a.status_json())["stage"] != "stage 1 of 4: x";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  parent.a.cancel();
  const json stopped = wait_done(parent.a);
  EXPECT_EQ(stopped["state"], "cancelled");
  EXPECT_EQ(stopped["stage"], "stage 1 of 4: x");
}

TEST(Adaptation, TimeLeftInATrainingStage) {
  const struct {
    const char *stage, *progress;
    double seconds;
    std::optional<double> left;
  } cases[] = {
      // Half of two epochs in 10 s: 30 s to go; the trainer's in-epoch and
      // end-of-epoch lines alike.
      {"stage 2 of 4: training on 2480 guessed spaces (2 epochs)",
       "epoch: 0.5  learning rate: 0.001", 10, 30.0},
      {"stage 4 of 4: training it on all 6 labelled frames (4 epochs)",
       "Epoch: 3     learning rate: 0.001", 30, 10.0},
      {"stage 4 of 4: training it on all 6 labelled frames (4 epochs)", "Epoch: 4", 40, 0.0},
      // Past its budget (the trainer never runs over, a line may be late).
      {"stage 4 of 4: x (4 epochs)", "Epoch: 5", 50, 0.0},
      // Nothing to go by: no budget, no epoch yet, a stage that trains not,
      // a stage of several trainings whose epochs start again in each.
      {"stage 2 of 4: training", "Epoch: 1", 10, std::nullopt},
      {"stage 2 of 4: x (2 epochs)", "", 10, std::nullopt},
      {"stage 2 of 4: x (2 epochs)", "epoch: 0", 10, std::nullopt},
      {"stage 1 of 4: the guessers label the spaces of every frame in kept", "", 3, std::nullopt},
      {"stage 3 of 4: checking: 3 trainings, each on the labelled frames but one set, scored on "
       "that set with the model in force and the new (4 epochs each)",
       "Epoch: 2", 20, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " / " + c.progress);
    const std::optional<double> left = adaptation::seconds_left(c.stage, c.progress, c.seconds);
    ASSERT_EQ(left.has_value(), c.left.has_value());
    if (left) {
      EXPECT_NEAR(*left, *c.left, 1e-9);
    }
  }
}

// Three models label as one here (--ensemble): the page is told so until a
// model put in force takes their place.
TEST(Adaptation, ANewModelThatDoesNotReadNeverReplacesTheOneInForce) {
  const work_dir dir;
  write_untrained_model("LeNetTest.dat");
  const std::string in_force = read_file("LeNetTest.dat");
  stand_in s("true", 3);
  adaptation& a = s.a;
  const auto labelling = [&a] { return json::parse(a.status_json())["labelling_models"]; };
  EXPECT_THROW(a.use("new"), std::invalid_argument);  // none yet
  write_file("LeNetTest.dat.new", "not a model");
  EXPECT_THROW(a.use("new"), std::invalid_argument);
  EXPECT_EQ(read_file("LeNetTest.dat"), in_force);
  EXPECT_FALSE(a.take_model());
  EXPECT_EQ(labelling(), 3);

  write_untrained_model("LeNetTest.dat.new", 1);  // another model file
  const std::string trained = read_file("LeNetTest.dat.new");
  EXPECT_NE(a.use("new").find("the new model is in force"), std::string::npos);
  EXPECT_EQ(labelling(), 1);
  EXPECT_EQ(read_file("LeNetTest.dat"), trained);
  EXPECT_EQ(read_file("LeNetTest.dat.previous"), in_force);
  const std::optional<model_change> taken = a.take_model();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->file, "LeNetTest.dat");
  EXPECT_EQ(taken->why, "put in force from the setup page");
  EXPECT_FALSE(a.take_model());
  // A disk too small for the model: the one in force stays, whole.
  {
    const file_size_limit full_disk(1024);
    EXPECT_THROW(a.use("previous"), std::runtime_error);
  }
  EXPECT_EQ(read_file("LeNetTest.dat"), trained);
  EXPECT_FALSE(a.take_model());
  a.use("previous");
  EXPECT_EQ(read_file("LeNetTest.dat"), in_force);
  EXPECT_NE(json::parse(a.status_json())["last_use"].get<std::string>().find("model before"),
            std::string::npos);
}

// A camera that started on the shipped model: once a trained one is put in
// force, the next training starts from it and is scored against it, and
// the page's guesses follow the same record.
TEST(Adaptation, ANewModelWaitsWhereTheToolsLookForIt) {
  EXPECT_EQ(adaptation::new_model_for("LeNetTest.dat"), "LeNetTest.new.dat");
  EXPECT_EQ(adaptation::new_model_for("/var/lib/parking/north/LeNetTest.dat"),
            "/var/lib/parking/north/LeNetTest.new.dat");
  EXPECT_EQ(adaptation::new_model_for("model"), "model.new");
}

TEST(Adaptation, TheNextTrainingStartsFromTheModelNowInForce) {
  const work_dir dir;
  write_untrained_model("shipped.dat");
  stand_in s("echo \"stage 1 of 4: from $1\"", 1, false, "shipped.dat");
  s.a.start();
  EXPECT_EQ(wait_done(s.a)["stage"], "stage 1 of 4: from " + fs::absolute("shipped.dat").string());
  write_untrained_model("LeNetTest.dat.new", 1);
  s.a.use("new");
  EXPECT_EQ(s.in_force.now(), std::make_pair(std::string("LeNetTest.dat"), 1L));
  EXPECT_EQ(read_file("LeNetTest.dat.previous"), read_file("shipped.dat"));
  s.a.start();
  EXPECT_EQ(wait_done(s.a)["stage"],
            "stage 1 of 4: from " + fs::absolute("LeNetTest.dat").string());
}

// A camera of a group keeps its map and frames in its own folder while the
// process runs one above: its lists name frames from its folder, as
// parking_adapt reads them there, and its training runs there, on its map
// and with its own working folder.
TEST(MapSetup, ACameraOfAGroupLabelsAndTrainsInItsOwnFolder) {
  const work_dir dir;
  fs::create_directories("north/kept");
  write_file("north/parking_map.txt", format_parking_map({square(10, 10)}));
  cv::Mat frame(120, 160, CV_8UC3, cv::Scalar::all(90));
  const std::string name = frame_store::file_name("2026-05-01T12:00:00Z");
  cv::imwrite("north/kept/" + name, frame);
  map_setup north{"north/parking_map.txt",       "north/kept", {square(10, 10)},
                  std::vector<space_details>(1), "",           "north/LeNetTest.dat"};
  north.save_labels(R"({"frame": ")" + name + R"(", "labels": [1]})");
  EXPECT_EQ(read_file("north/labelled_frames.txt"), "kept/" + name + "\n");
  EXPECT_EQ(json::parse(north.frames_json())["frames"][1]["labelled"], true);

  model_in_force in_force("north/LeNetTest.dat");
  adaptation a({"/bin/sh", "-c", "echo \"stage 1 of 4: in $(pwd)\""}, "north/LeNetTest.dat",
               in_force, "north/LeNetTest.new.dat", false, 1, "north");
  a.start();
  EXPECT_EQ(wait_done(a)["stage"], "stage 1 of 4: in " + fs::absolute("north").string());
}

}  // namespace

namespace {

check_result a_check(const state_tally& current, const state_tally& next) {
  check_result r;
  r.frames = 6;
  r.current.pooled = current;
  r.next.pooled = next;
  r.current.sets = {current};
  r.next.sets = {next};
  r.verdict = advise(current, next);
  return r;
}

// Free right of free, occupied right of occupied.
state_tally tally(int free_right, int free, int occupied_right, int occupied) {
  state_tally t;
  t.free_right = free_right;
  t.free = free;
  t.occupied_right = occupied_right;
  t.occupied = occupied;
  return t;
}

// The rule that the page's advice and --adapt-swap auto share.
TEST(HeldOutCheck, AdvisedOnlyWhenBetterAndNoWorseOnEitherState) {
  const struct {
    state_tally current, next;
    bool use;
    const char* why;
  } cases[] = {
      {tally(150, 160, 160, 176), tally(158, 160, 170, 176), true, "advised: 18 more right"},
      {tally(150, 160, 160, 176), tally(150, 160, 161, 176), true, "advised: 1 more right"},
      // Fewer wrong in all, but cars forgotten: the page's old fault.
      {tally(120, 160, 170, 176), tally(160, 160, 150, 176), false, "it misses 20 more cars"},
      {tally(150, 160, 160, 176), tally(140, 160, 176, 176), false,
       "it calls 10 more free spaces occupied"},
      {tally(150, 160, 160, 176), tally(150, 160, 160, 176), false, "it is no better"},
      {tally(0, 0, 0, 0), tally(0, 0, 0, 0), false, "nothing held out"},
  };
  for (const auto& c : cases) {
    const advice a = advise(c.current, c.next);
    EXPECT_EQ(a.use, c.use) << c.why;
    EXPECT_NE(a.why.find(c.why), std::string::npos) << a.why;
  }
}

// Without a label: a training gone wrong agrees less with the guessers, or
// flickers; too few kept frames to hold any out is no check at all.
TEST(HeldOutCheck, WithoutALabelAdvisedOnlyWhenItAgreesMoreAndIsAsSteady) {
  const auto check = [](int crops, int agree_now, int agree_new, int flips_now, int flips_new) {
    unlabelled_check c;
    c.crops = crops;
    c.agree_current = agree_now;
    c.agree_new = agree_new;
    c.flips_current = flips_now;
    c.flips_new = flips_new;
    return advise(c);
  };
  EXPECT_TRUE(check(840, 816, 824, 374, 371).use);
  EXPECT_TRUE(check(840, 816, 817, 374, 374).use);
  EXPECT_FALSE(check(840, 816, 816, 374, 300).use);  // agrees no more often
  EXPECT_FALSE(check(840, 816, 830, 374, 375).use);  // flickers more
  const advice none = check(0, 0, 0, 0, 0);
  EXPECT_FALSE(none.use);
  EXPECT_NE(none.why.find("too few kept frames"), std::string::npos);
  EXPECT_NE(check(840, 816, 824, 374, 371).why.find("no label checked it"), std::string::npos);
}

TEST(HeldOutCheck, SetsHoldBusyAndQuietFramesAlike) {
  // Occupied spaces a frame: five quiet frames and one full one in time
  // order, as the old pick made them; then a run of rising counts.
  EXPECT_EQ(deal_frames({2, 0, 3, 1, 38, 2}, 3),
            (std::vector<std::vector<int>>{{1, 4}, {2, 3}, {0, 5}}));
  EXPECT_EQ(deal_frames({0, 1, 2, 3, 4, 5, 6}, 3),
            (std::vector<std::vector<int>>{{0, 5, 6}, {1, 4}, {2, 3}}));
  EXPECT_EQ(deal_frames({4, 1}, 6), (std::vector<std::vector<int>>{{1}, {0}}));  // one a frame
  EXPECT_TRUE(deal_frames({}, 3).empty());
}

TEST(HeldOutCheck, TheCheckLineReadsBackAndIsRefusedWhenBroken) {
  check_result r = a_check(tally(150, 160, 160, 176), tally(158, 160, 170, 176));
  r.current.sets = {tally(50, 53, 60, 60), tally(100, 107, 100, 116)};
  r.label_next = "label frames where space 4 is occupied: no labelled frame shows it so";
  r.unlabelled.crops = 840;
  r.unlabelled.flips_new = 371;
  const check_result back = parse_check_json(check_json(r));
  EXPECT_EQ(back.unlabelled.crops, 840);
  EXPECT_EQ(back.unlabelled.flips_new, 371);
  EXPECT_EQ(back.frames, 6);
  EXPECT_EQ(back.next.pooled.occupied_right, 170);
  EXPECT_EQ(back.current.sets.size(), 2u);
  EXPECT_EQ(back.current.sets[1].free, 107);
  EXPECT_TRUE(back.verdict.use);
  EXPECT_EQ(back.verdict.why, r.verdict.why);
  EXPECT_EQ(back.label_next, r.label_next);
  EXPECT_EQ(share_spread(r.current.sets, false), "0.93 to 0.94");
  EXPECT_EQ(share_spread(r.current.sets, true), "0.86 to 1.00");
  EXPECT_EQ(share_spread({tally(3, 3, 0, 0)}, true), "");
  for (const std::string& broken :
       {std::string("score current 1/2"), std::string("{\"frames\": 6}"),
        check_json(r).replace(check_json(r).find("\"free\":53"), 9, "\"free\":49")}) {
    EXPECT_THROW(parse_check_json(broken), std::runtime_error) << broken;
  }
}

TEST(Adaptation, PutInForceByItselfOnlyWhenTheCheckAdvisesIt) {
  const work_dir dir;
  write_untrained_model("LeNetTest.dat");
  const std::string in_force = read_file("LeNetTest.dat");
  write_untrained_model("LeNetTest.dat.new", 1);
  const std::string trained = read_file("LeNetTest.dat.new");
  // More right in all, but more cars missed; then better on both states.
  for (const bool better : {false, true}) {
    const check_result r = a_check(tally(150, 160, 170, 176),
                                   better ? tally(155, 160, 172, 176) : tally(160, 160, 168, 176));
    stand_in s("echo 'check " + check_json(r) + "'", 1, true);
    s.a.start();
    const json status = wait_done(s.a);
    EXPECT_EQ(status["state"], "done");
    EXPECT_EQ(status["check"]["advised"], better);
    EXPECT_EQ(status["check"]["new"]["occupied_right"], better ? 172 : 168);
    EXPECT_EQ(read_file("LeNetTest.dat"), better ? trained : in_force);
    EXPECT_EQ(s.a.take_model().has_value(), better);
  }
}

}  // namespace

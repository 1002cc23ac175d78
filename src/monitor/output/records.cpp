/*
 * Turns what the frame loop knows into text records: JSON event lines and CSV tables. Each event
 * starts from event_head and then gets the fields of its kind, so the shared fields come first and
 * look alike. The CSV side is split between a header and a row function that know nothing of each
 * other, so a column changed in one must change in the other. Only write_utilisation opens a file;
 * the others return a string and leave the writing to their caller. Spaces are counted from 0 in
 * the code and from 1 in the records.
 */
#include "monitor/output/records.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "monitor/output/line_file.h"
#include "monitor/output/space_fields.h"

json_object event_head(const char* kind, const frame_stamp& stamp) {
  json_object event;
  event.text("event", kind).text("time", stamp.time).whole("frame", stamp.frame);
  // The key is written either way, as null for a source without positions, so a reader finds the
  // same leading fields in the events built on this.
  if (stamp.position_s) {
    event.number("position_s", *stamp.position_s);
  } else {
    event.null("position_s");
  }
  return event;
}

std::string view_event(const char* kind, const frame_stamp& stamp, const view_offset& offset,
                       const std::string& reason) {
  json_object event = event_head(kind, stamp);
  // Without a match the offsets describe no view and are left out; the three scores below are
  // written in both cases, and show how near the match came.
  if (offset.matched) {
    event.number("dx", offset.dx, 1)
        .number("dy", offset.dy, 1)
        .number("angle_deg", offset.angle_deg, 2)
        .number("scale", offset.scale, 4)
        .number("largest_px", offset.largest_px, 1);
  }
  event.whole("inliers", offset.inliers)
      .number("likeness", offset.likeness, 3)
      .number("distinctness", offset.distinctness, 2);
  if (!reason.empty()) event.text("reason", reason);
  return event.str();
}

std::string change_event(const frame_stamp& stamp, const state_change& change,
                         const dwell_note& note, const held_states& held,
                         const space_details& details) {
  json_object event = event_head("change", stamp);
  event.whole("space", change.space + 1);
  // With false only the name and the categories are added, not the time limit or the position.
  add_space_details(event, details, false);
  event.text("state", state_name(change.state));
  // A space's first state has nothing before it, which is written as null rather than left out.
  if (change.previous) {
    event.text("previous", state_name(*change.previous));
  } else {
    event.null("previous");
  }
  event.text("since", note.since);
  // An empty text stands for no earlier time here and becomes null, so a reader never has to parse
  // "" as a time.
  if (note.previous_since.empty()) {
    event.null("previous_since");
  } else {
    event.text("previous_since", note.previous_since);
  }
  // Unlike the previous fields, this key is missing altogether when there is no value.
  if (note.occupied_s) event.number("occupied_s", *note.occupied_s, 1);
  // The counts are read from `held` as it is passed in, so the caller must have applied the
  // frame's changes to it first.
  return event.whole("free", held.count(space_state::free))
      .whole("occupied", held.count(space_state::occupied))
      .whole("unknown", held.count(space_state::unknown))
      .str();
}

std::string overstay_event(const frame_stamp& stamp, const overstay& over,
                           const space_details& details) {
  json_object event = event_head("overstay", stamp);
  event.whole("space", over.space + 1);
  add_space_details(event, details, false);
  // The state is a fixed text because an overstay is told only of an occupied space.
  return event.text("state", "occupied")
      .text("since", over.since)
      .number("occupied_s", over.occupied_s, 1)
      .number("allowed_s", over.allowed_s, 1)
      .str();
}

std::string states_header(int spaces) {
  std::string header = "frame,time,position_s,free,occupied,unknown";
  // The fixed columns come first, then one per space: 3 spaces add ",1,2,3", and 0 spaces add
  // nothing.
  for (int i = 1; i <= spaces; ++i) header += "," + std::to_string(i);
  return header;
}

// Frame 7 at time T and position 1.5 s, with space 1 occupied and space 2 free, gives
// "7,T,1.500,1,1,0,1,0": one free, one occupied, none unknown, then the two states.
std::string states_row(const frame_stamp& stamp, const held_states& held) {
  std::string row = std::to_string(stamp.frame) + "," + stamp.time + ",";
  // Without a position the field stays empty, but the comma after it is still written below, so
  // the later columns keep their places.
  if (stamp.position_s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *stamp.position_s);
    row += text;
  }
  row += "," + std::to_string(held.count(space_state::free)) + "," +
         std::to_string(held.count(space_state::occupied)) + "," +
         std::to_string(held.count(space_state::unknown));
  for (int i = 0; i < held.size(); ++i) {
    // The comma goes in before the state is looked at, so a space without a state still takes up
    // its column.
    row += ",";
    const auto& state = held.held(i);
    if (state)
      row += *state == space_state::occupied ? "1" : *state == space_state::free ? "0" : "?";
  }
  return row;
}

void write_utilisation(const std::string& path, const dwell_log& dwell) {
  line_file out(path);
  out.write_line("space,occupied_share,stays,mean_stay_s");
  // The numbers are formatted with a leading comma and the name is put in front: share 0.5, 3
  // stays and a mean of 120 s for space 1 give "1,0.5000,3,120.0".
  const auto row = [](const std::string& name, const space_use& use) {
    char text[96];
    std::snprintf(text, sizeof text, ",%.4f,%ld,%.1f", use.occupied_share, use.stays,
                  use.mean_stay_s);
    return name + text;
  };
  for (int i = 0; i < dwell.size(); ++i) out.write_line(row(std::to_string(i + 1), dwell.use(i)));
  out.write_line(row("lot", dwell.lot_use()));
}

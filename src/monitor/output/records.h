// The monitor's data records: an event line (JSON) per change of a space's
// held state and per other thing worth telling (the view moved, the frames
// cannot be trusted, a car overstays), and a CSV row of every space's held
// state per classified frame.
#pragma once

#include <optional>
#include <string>

#include "monitor/input/view_check.h"
#include "monitor/output/json.h"
#include "monitor/state/dwell.h"
#include "monitor/state/frame_stamp.h"
#include "monitor/state/hold.h"
#include "parking/space_details.h"

// {"event": KIND, "time": ..., "frame": ..., "position_s": ...}, to be
// completed with the kind's own fields.
json_object event_head(const char* kind, const frame_stamp& stamp);

// A view event ("view_adjusted", "view_lost"): dx, dy, angle_deg, scale,
// largest_px and inliers of the view found, or only the inliers when none
// was.
std::string view_event(const char* kind, const frame_stamp& stamp, const view_offset& offset,
                       const std::string& reason = "");

// "change": space (from 1), its name and categories when it has them,
// state, previous, since, previous_since, occupied_s when a car left, and
// the counts after the frame.
std::string change_event(const frame_stamp& stamp, const state_change& change,
                         const dwell_note& note, const held_states& held,
                         const space_details& details = {});

// "overstay": space, its name and categories, since, occupied_s, allowed_s.
std::string overstay_event(const frame_stamp& stamp, const overstay& over,
                           const space_details& details = {});

// frame,time,position_s,free,occupied,unknown,1,2,...,N
std::string states_header(int spaces);

// Held states as 1 (occupied), 0 (free), ? (unknown), or empty before a
// space's first state.
std::string states_row(const frame_stamp& stamp, const held_states& held);

// space,occupied_share,stays,mean_stay_s: one row per space, then "lot".
void write_utilisation(const std::string& path, const dwell_log& dwell);

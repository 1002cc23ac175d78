/*
 * Answers both lookups from one table, with the enumerator's number as the row index: `view_lost`
 * is 5 and reads the sixth row.
 */
#include "monitor/input/conditions.h"

namespace {

struct described {
  const char* name;
  const char* text;
};

// In the order of the enum.
const described conditions[] = {
    {"none", "the frames can be trusted"},
    {"source_lost", "the source delivers no frames"},
    {"frame_dark", "the frames are dark"},
    {"frame_bright", "the frames are blinded (near white)"},
    {"frame_frozen", "the frames are frozen (the same picture repeats)"},
    {"view_lost", "the camera's view no longer matches the map's"},
    {"frame_size", "a frame is not of the size of the first, which the map was checked against"},
};

}  // namespace

// The index is used as it comes, so every enumerator needs its row, at its own position.
const char* untrusted_name(untrusted why) { return conditions[static_cast<int>(why)].name; }

const char* untrusted_text(untrusted why) { return conditions[static_cast<int>(why)].text; }

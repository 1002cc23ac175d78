// Why the spaces cannot be read at the moment, if they cannot: each is an
// event kind, and while one holds every space is unknown.
#pragma once

enum class untrusted {
  none,
  source_lost,
  frame_dark,
  frame_bright,
  frame_frozen,
  view_lost,
  frame_size
};

// The event kind: "source_lost", "frame_dark", ...
const char* untrusted_name(untrusted why);

// What stderr says when it starts: "the frames are dark", ...
const char* untrusted_text(untrusted why);

/*
 * Turns a condition into one of two fixed strings, a short name and a phrase for people. Neither
 * switch has a default label, so a compiler that warns of unhandled enumerators can point out a
 * case left out.
 */
#include "monitor/conditions.h"

const char* untrusted_name(untrusted why) {
  switch (why) {
    case untrusted::none:
      break;
    case untrusted::source_lost:
      return "source_lost";
    case untrusted::frame_dark:
      return "frame_dark";
    case untrusted::frame_bright:
      return "frame_bright";
    case untrusted::frame_frozen:
      return "frame_frozen";
    case untrusted::view_lost:
      return "view_lost";
  }
  // Reached through `none`, and by any value that has no case above.
  return "none";
}

const char* untrusted_text(untrusted why) {
  switch (why) {
    case untrusted::none:
      break;
    case untrusted::source_lost:
      return "the source delivers no frames";
    case untrusted::frame_dark:
      return "the frames are dark";
    case untrusted::frame_bright:
      return "the frames are blinded (near white)";
    case untrusted::frame_frozen:
      return "the frames are frozen (the same picture repeats)";
    case untrusted::view_lost:
      return "the camera's view no longer matches the map's";
  }
  return "the frames can be trusted";
}

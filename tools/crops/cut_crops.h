// Cutting labelled training crops out of labelled frames, with the program's
// own patch extraction, so the network trains on exactly what it will see.
#pragma once

#include <string>

struct crop_counts {
  int full = 0;
  int empty = 0;
  int unlabelled = 0;
};

// Reads the frames listed in `list` and their labels from `labels` (the
// ground-truth format: one 0 or 1 per space, frames in list order, spaces in
// map order), both relative to `folder` like the frames they name, and saves
// each space's patch as OUT/full/ or OUT/empty/<frame>_s<NN>.png.
// Throws, naming the file, for a frame it cannot read or labels that do not
// match the frames; nothing is written before the labels have been checked.
// Without `labels` (empty), every patch goes to OUT/ itself, unlabelled
// (for guess_crops to label).
// With `colour`, the patches keep the frame's colours (the same warps, no
// gray): for measuring networks that read colour, not for the program.
crop_counts cut_crops(const std::string& folder, const std::string& list, const std::string& labels,
                      const std::string& out, bool colour = false);

// A crop's file name from its frame's or source crop's path: the stem, with
// any "full" in it broken up, since the program labels a crop by "full"
// anywhere in its path.
std::string crop_stem(const std::string& path);

// Throws unless `out` may hold crops: a folder named with "full" would make
// the program label every crop in it occupied.
void check_crop_folder(const std::string& out);

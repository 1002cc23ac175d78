// Crops labelled by a model instead of a person. Trained further on the
// answers it is surest of, each varied, a model moves toward a new camera's
// light and ground before anyone has labelled a frame of it.
#pragma once

#include <string>
#include <vector>

#include "classifier/network.h"

// Which crops to keep, given each crop's occupied margin: of the crops of
// each label (the margin's sign), the `share` whose margins lie farthest
// from 0. Their indices, in list order. `share` is in (0, 1].
std::vector<std::size_t> surest_share(const std::vector<float>& margins, double share);

struct guessed_crops {
  std::vector<std::string> paths;  // written, in list order
  int full = 0, empty = 0;
};

// Labels the crops of `crops` with `nets` (each crop's margins averaged
// over them), keeps the surest share of each label and writes them, gray,
// to OUT/full/ or OUT/empty/, each named by its place in the list and its
// own name. Throws naming a crop it cannot read or write, or an OUT whose
// name says "full".
guessed_crops guess_crops(std::vector<occupancy_net>& nets, const std::vector<std::string>& crops,
                          const std::string& out, double share);

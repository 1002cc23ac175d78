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

// Which models to trust on a camera none of them saw, with no label of it:
// the `count` whose labels (the margin's sign) agree most often with the
// mean margin of all the others, given each model's margins on the same
// crops (`margins[model][crop]`). Their indices, in order; every model when
// `count` is as many or more. Ties keep the earlier model.
std::vector<std::size_t> most_agreeing(const std::vector<std::vector<float>>& margins,
                                       std::size_t count);

struct guessed_crops {
  std::vector<std::string> paths;  // written, in list order
  int full = 0, empty = 0;
  std::vector<std::size_t> guessers;  // the indices of the nets that guessed
};

// Labels the crops of `crops` with the `agreeing` nets that agree most (see
// most_agreeing; 0 for all of them), each crop's margins averaged over
// them, keeps the surest share of each label and writes them, gray, to
// OUT/full/ or OUT/empty/, each named by its place in the list and its own
// name. Throws naming a crop it cannot read or write, or an OUT whose name
// says "full".
guessed_crops guess_crops(std::vector<occupancy_net>& nets, const std::vector<std::string>& crops,
                          const std::string& out, double share, std::size_t agreeing = 0);

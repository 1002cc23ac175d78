// Variations of a labelled crop, so a few labelled frames of a new camera
// count for more: other light (brightness, contrast, gamma), a softer or
// noisier sensor, and a space drawn a little off (small shifts and turns),
// mirrored left to right as a space looks the same either way.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// One variation of `crop` (gray or colour); the same seed gives the same one.
cv::Mat vary_crop(const cv::Mat& crop, std::uint64_t seed);

// `crop` in gray under a shadow cast over part of it: a tree's blotches or
// a building's straight edge, soft-edged, taking a third to two thirds of
// the light; the same seed gives the same one.
cv::Mat shade_crop(const cv::Mat& crop, std::uint64_t seed);

// Writes `copies` variations of every crop of the list below `folder`, each
// under its own path there (so "full" or "empty" stays in it), and returns
// their paths in list order. Throws naming a crop it cannot read or write.
std::vector<std::string> augment_crops(const std::vector<std::string>& crops,
                                       const std::string& folder, int copies, std::uint64_t seed,
                                       bool shadows_only = false);

// Which frames to label first: those the model is least sure of, spread
// over the frames' time, and which spaces of a frame it is unsure of.
#pragma once

#include <vector>

// A space whose label the model gives with less than four to one odds.
bool unsure(float occupied_margin);

// How unsure the model is of a frame, from its spaces' occupied margins
// (see occupied_margins): each space counts from 0 (certain) to 1 (a coin
// toss), so a frame of many borderline spaces comes first.
double frame_doubt(const std::vector<float>& occupied_margins);

// `n` of the frames whose doubts are given in time order: the frames cut
// into `n` stretches of equal length, the most doubtful of each (the
// earliest on a tie). Indices in time order; all of them when `n` is not
// below their number.
std::vector<int> pick_frames(const std::vector<double>& doubts, int n);

// The evaluation report: compares predicted labels with the ground truth,
// label by label, and prints the confusion counts and the accuracy.
#pragma once

#include <istream>

// Reads labels from `predictions` until one cannot be read, pairing each with
// the next label of `truth`, and prints "falsePositives", "falseNegatives",
// "truePositives", "trueNegatives" and "Accuracy" on standard output.
// Pairs with a label other than 0 or 1 count nowhere. Returns how many
// predictions had no ground-truth label; those are left out of the counts.
int evaluation(std::istream& predictions, std::istream& truth);

// Networks for the tests: one trained briefly on PKLot crops, and untrained
// ones as model files. Made here, in one file, because every file that
// makes a network or a trainer of its own compiles for a minute or more
// under the sanitizers.
#pragma once

#include <string>

#include "classifier/network.h"

// A network trained briefly on PKLot crops, for the tests that need real
// labels on real frames; trained once per test process. Needs the PKLot
// data (the caller skips without it).
occupancy_net& pklot_test_net();

// An untrained network, run once so that it holds its parameters: the same
// one on every call.
occupancy_net& untrained_test_net();

// That network's model file at `path`; `variant` 1 writes another file of
// the same network (one learning-rate multiplier differs), for tests that
// tell two models apart.
void write_untrained_model(const std::string& path, int variant = 0);

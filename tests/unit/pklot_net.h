// A network trained briefly on PKLot crops, for the tests that need real
// labels on real frames; trained once per test process.
#pragma once

#include "classifier/network.h"

// Needs the PKLot data (the caller skips without it).
occupancy_net& pklot_test_net();

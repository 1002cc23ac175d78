// Which spaces of a map saved while the monitor runs are the old map's: the
// same four corners keep their state and stay; a new or moved space starts
// afresh, unknown until it is read.
#pragma once

#include <optional>
#include <vector>

#include "parking/space.h"

// For each space of `after`, the index of the space of `before` with the
// very same corners, if any; each old space is carried to one new at most.
std::vector<std::optional<int>> carried_spaces(const std::vector<space>& before,
                                               const std::vector<space>& after);

// The ground-truth file, beside the map it pairs with: decimal labels
// separated by white space (one a line as written), 1 occupied, 0 free;
// frames in list order, spaces in map order.
#pragma once

#include <string>
#include <vector>

// Every label of the file. Throws, naming the file (as `what`) and the
// line, when it cannot be opened or holds anything but 0 and 1.
std::vector<int> read_ground_truth(const std::string& path, const std::string& what);

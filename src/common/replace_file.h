// Replacing a file so that a reader, a crash or a full disk never leaves it
// half written: the new bytes go to a file beside it, reach the disk, and
// only then take its name.
#pragma once

#include <string>

// Writes `bytes` as `path`. Throws, naming `what` and the path and why, when
// it cannot; the old file is then untouched and no temporary file is left.
void replace_file(const std::string& path, const std::string& bytes, const std::string& what);

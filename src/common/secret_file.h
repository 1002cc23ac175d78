// Reading a secret (a password, a token) from a file rather than the command
// line, where ps would show it.
#pragma once

#include <string>
#include <vector>

// The file's first line, without its line end. Throws naming `what` (the
// option that gave the file) and the path when it cannot be read or the line
// is empty; warns on stderr when other users can read the file.
std::string read_secret_file(const std::string& path, const std::string& what);

// Every line of the file, under the same rules: the first may not be empty.
std::vector<std::string> read_secret_lines(const std::string& path, const std::string& what);

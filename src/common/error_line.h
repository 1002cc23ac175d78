// How every program reports an error: one line, whatever the library's
// message looked like.
#pragma once

#include <string>

// Folds white space runs (line breaks included) into single blanks.
std::string one_line(const std::string& text);

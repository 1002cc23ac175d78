// Opening the text files the program only reads (path lists, ground truth),
// with an error that names the file when it cannot be opened.
#pragma once

#include <fstream>
#include <string>

std::ifstream open_input_file(const std::string& path, const std::string& what);

// Opening the text files the program only reads (path lists, ground truth),
// with an error that names the file when it cannot be opened.
#pragma once

#include <fstream>
#include <string>
#include <vector>

std::ifstream open_input_file(const std::string& path, const std::string& what);

// The paths a list file names, apart by white space, as the program reads
// its lists.
std::vector<std::string> read_path_list(const std::string& path, const std::string& what);

// `text` without the blanks, tabs and carriage returns at either end: a
// line of a text file as its reader takes it.
std::string trimmed(const std::string& text);

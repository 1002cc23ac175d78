// Opening the text files the program only reads (path lists, ground truth),
// with an error that names the file when it cannot be opened.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

std::ifstream open_input_file(const std::string& path, const std::string& what);

// The whole of a file as it is on disk; nothing when it cannot be opened
// or read to its end (errno then says why), so that a caller never takes a
// file cut short by a read error for the file.
std::optional<std::string> read_whole_file(const std::string& path);

// The paths a list file names, apart by white space, as the program reads
// its lists.
std::vector<std::string> read_path_list(const std::string& path, const std::string& what);

// `text` without the blanks, tabs and carriage returns at either end: a
// line of a text file as its reader takes it.
std::string trimmed(const std::string& text);

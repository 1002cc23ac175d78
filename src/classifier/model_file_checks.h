// Whether a model file can be read or written at a path, said in the
// project's words before any work starts. Part of the model file
// (model_file.cpp), in a header of its own for the many callers that only
// check a path: it needs no network (net_input.h says why that matters).
#pragma once

#include <string>

// Throws, naming the file, when a model could not be written at `path`
// (a folder of that name, a folder that does not allow the new file);
// run before training so a finished training is never lost to it.
void check_model_writable(const std::string& path);

// For the tools and the monitor, before reading a model: a model file that
// cannot be opened is an error that says so and why ("cannot read model
// file \"x.dat\": No such file or directory"), in the project's words
// rather than the library's.
void check_model_readable(const std::string& path);

// The general model that ships with the programs, for a camera whose own
// model has not been trained yet, and which model a program uses when the
// user names none.
#pragma once

#include <string>
#include <vector>

// The shipped model: beside the installed programs
// (<prefix>/share/parking_occupancy/models/general.dat), else in the source
// tree they were built from; "" when neither is there.
std::string shipped_model();

// The model to use when none is named: `local` (the working folder's own,
// which a training run writes) when it is there, else the shipped one,
// which is said on stderr as "PROGRAM: ..."; "" when neither is there.
std::string default_model(const std::string& program, const std::string& local = "LeNetTest.dat");

// The folder of the guessers that ship beside the shipped model (eight more
// runs of its training); "" when the shipped model is not there.
std::string shipped_guessers();

// The model files (*.dat) of a folder, in name order; a runtime_error
// naming `what` and the folder when it holds none.
std::vector<std::string> model_files_in(const std::string& folder, const std::string& what);

// The general model that ships with the programs, for a camera whose own
// model has not been trained yet, and which model a program uses when the
// user names none.
#pragma once

#include <string>

// The shipped model: beside the installed programs
// (<prefix>/share/parking_occupancy/models/general.dat), else in the source
// tree they were built from; "" when neither is there.
std::string shipped_model();

// The model to use when none is named: `local` (the working folder's own,
// which a training run writes) when it is there, else the shipped one,
// which is said on stderr as "PROGRAM: ..."; "" when neither is there.
std::string default_model(const std::string& program, const std::string& local = "LeNetTest.dat");

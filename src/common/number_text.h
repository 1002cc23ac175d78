// A number written with a fixed count of decimals, as printf's "%.Nf".
#pragma once

#include <string>

std::string fixed(double value, int decimals);

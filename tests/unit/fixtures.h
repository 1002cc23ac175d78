// Small inputs the tests build for themselves.
#pragma once

#include <sstream>
#include <string>

// A map of `records` axis-aligned 80 x 80 squares, 14 to a row, 90 pixels
// apart, each listed clockwise from its top-left corner.
inline std::string grid_map_text(int records) {
  std::ostringstream text;
  text << records << "\n";
  for (int i = 0; i < records; ++i) {
    const int x = 10 + (i % 14) * 90, y = 10 + (i / 14) * 90;
    text << "4->" << x << "," << y << ";" << x + 80 << "," << y << ";" << x + 80 << "," << y + 80
         << ";" << x << "," << y + 80 << ";\n";
  }
  return text.str();
}

#include "common/number_text.h"

#include <cstdio>

std::string fixed(double value, int decimals) {
  char text[400];  // the longest double at %.f is 309 digits
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

/*
 * Turns a double into text: 1e15 comes out as 1e+15.
 */
#include "kit/console.h"

#include <cstdio>

namespace nb {

std::string consoleNumber(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.14g", v);
  return b;
}

} // namespace nb

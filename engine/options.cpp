/*
 * Checks option text before it becomes a value: the two typed readers go through parseNumber and
 * write their result only after the range test, so a refusal leaves the caller's value alone.
 */
#include "engine/options.h"

#include <cmath>
#include <cstdlib>

namespace nb {

bool parseNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use: "12x" ends at the x and is refused, as are
  // "inf" and "nan".
  return end && *end == 0 && std::isfinite(v);
}

bool seedOption(const std::string& v, uint64_t& seed, std::string& err) {
  double num = 0;
  // Up to 2^53 a double holds every whole number exactly, so the cast below loses nothing.
  if (!parseNumber(v, num) || num < 0 || num > 9007199254740992.0 || num != std::floor(num)) {
    err = "--seed takes a whole number from 0 to 2^53";
    return false;
  }
  seed = uint64_t(num);
  return true;
}

bool epochOption(const std::string& v, double& epoch, std::string& err) {
  double num = 0;
  if (!parseNumber(v, num) || num < 0 || num > kMaxEpochOption) {
    err = "--epoch takes seconds since 1970, at most 100000000000";
    return false;
  }
  epoch = num;
  return true;
}

bool optionValue(int argc, char** argv, int& i, std::string& v, std::string& err) {
  std::string a = argv[i];
  if (i + 1 >= argc) {
    err = "option " + a + " needs a value";
    return false;
  }
  v = argv[++i];
  if (v.empty()) {
    err = "option " + a + " needs a value, not an empty one";
    return false;
  }
  return true;
}

}  // namespace nb

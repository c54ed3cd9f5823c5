// Command-line values that more than one backend takes, checked the same
// way everywhere: each refusal is one line that starts with the option.
#pragma once
#include <cstdint>
#include <string>

namespace nb {

// The largest wall clock reading an option or a script may give: about
// the year 5000.
constexpr double kMaxEpochOption = 1e11;

// `s` whole as a finite number (no trailing characters).
bool parseNumber(const std::string& s, double& v);
// --seed: a whole number from 0 to 2^53.
bool seedOption(const std::string& v, uint64_t& seed, std::string& err);
// --epoch: seconds since 1970, from 0 to kMaxEpochOption.
bool epochOption(const std::string& v, double& epoch, std::string& err);
// The value of option argv[i] (advancing i): refused when it is missing
// or empty (an empty folder name would mean the filesystem's root).
bool optionValue(int argc, char** argv, int& i, std::string& v, std::string& err);

}  // namespace nb

// Numbers as the console shows them: whole numbers without a fraction,
// others with up to 14 significant digits.
#pragma once
#include <string>

namespace nb {

std::string consoleNumber(double v);

} // namespace nb

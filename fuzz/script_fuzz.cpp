// The headless script reader: every line is taken or refused with a line
// number, and every number it hands on is within its bounds.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<nb::ScriptCommand> cmds;
  std::string err;
  if (!nb::parseScript(std::string(reinterpret_cast<const char*>(data), size), cmds, err)) {
    if (err.rfind("script line ", 0) != 0) __builtin_trap();
    return 0;
  }
  for (const nb::ScriptCommand& c : cmds)
    for (double v : c.num)
      if (!std::isfinite(v) || std::fabs(v) > 1e8) __builtin_trap();
  return 0;
}

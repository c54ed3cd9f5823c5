// Rectangle packing for sprite sheets: places frames of given sizes into a
// texture of fixed size, leaving a gutter of transparent pixels between them.
#pragma once

#include <optional>
#include <vector>

#include "tools/art/gfx.h"

namespace nb::art {

struct Size {
  int w = 0, h = 0;
};

// Positions (same order as sizes), or nothing when they do not fit. Tries a few
// placement orders and keeps the first that fits; always the same answer.
std::optional<std::vector<Rect>> pack(const std::vector<Size>& sizes, int texW, int texH, int gutter);

}  // namespace nb::art

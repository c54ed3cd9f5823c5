// The scenes' one shuffle, drawn from the engine's random generator.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace nb {

// Reseeds the random generator with `nowSeconds`, then shuffles `list` in
// place (Fisher-Yates from the last entry down): two shuffles within the same
// second give the same order.
void shuffle(Engine& e, int64_t nowSeconds, std::vector<int>& list);

} // namespace nb

/*
 * Swaps entries at random after reseeding; a list of fewer than two stays unchanged.
 */
#include "kit/shuffle.h"

#include <utility>

namespace nb {

void shuffle(Engine& e, int64_t nowSeconds, std::vector<int>& list) {
  e.rng.reseed((uint64_t)nowSeconds);
  for (int i = (int)list.size(); i >= 2; --i) {
    int j = e.random(1, i);
    std::swap(list[i - 1], list[j - 1]);
  }
}

} // namespace nb

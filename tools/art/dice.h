#pragma once
// The art's one source of chance: a seeded generator, so every build draws
// the same pictures.

#include <cstdint>
#include <random>

namespace nb::art {

struct Dice {
  std::mt19937 g;
  explicit Dice(uint32_t seed) : g(seed) {}
  // A number in [a, b).
  double operator()(double a, double b) { return a + (b - a) * (g() / 4294967296.0); }
};

} // namespace nb::art

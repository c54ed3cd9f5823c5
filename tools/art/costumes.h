// Nubik's costumes for the greeting card, drawn from her one model.
#pragma once

#include <functional>
#include <vector>

#include "tools/art/nubik.h"
#include "tools/art/sheet.h"

namespace nb::art {

// Each theme's frames lie on a 467 × 577 canvas (the cake's on 768 × 1024),
// with her drawn at kCostumeScale of her home size.
constexpr int kCostumeW = 467, kCostumeH = 577;
constexpr int kCakeW = 768, kCakeH = 1024;
constexpr double kCostumeScale = 0.74;

struct CostumeTheme {
  const char* name;  // sheet "imgs/auguri/<name>.png", descriptor "<name>"
  std::function<void(cairo_t*, const Pose&)> dress;  // null: no costume (the cake is drawn apart)
};

// The eleven themes in the order of the objects picker.
const std::vector<CostumeTheme>& costumeThemes();
// Frame k (0..10) of a theme: idle1 is frames 0..4, idle2 frames 5..10.
Pic costumePicture(const CostumeTheme& t, int frame);
Sheet buildCostumeSheet(const CostumeTheme& t);

}  // namespace nb::art

// Nubik dancing: her picture for the dance scene is 640 x 853, with her
// drawn from the one model at 0.78 of her home-screen size, her middle line
// on the picture's middle and her feet on line 714 (canvas y 730 when the
// dancer stands at (404, 442)).
#pragma once

#include <vector>

#include "tools/art/nubik.h"

namespace nb::art {

constexpr int kDanceW = 640, kDanceH = 853;
constexpr double kDanceScale = 0.78;
constexpr double kDanceFeet = 714;

struct DancePose {
  Pose pose;
  double lift = 0;  // px up (negative) off the floor, picture pixels
  double shift = 0; // px sideways, picture pixels
  double tilt = 0;  // degrees clockwise about the middle of her feet
  double turn = 1;  // horizontal scale of a spin: 1 facing us, −1 mirrored
};

// One 640 x 853 picture of her.
Pic dancePicture(const DancePose& d);
// The resting bounce (10 frames) and the six moves (14, 13, 10, 14, 11, 9).
std::vector<DancePose> baseDance();
std::vector<DancePose> danceMove(int n);
// The dance floor, in units of its 768 x 1064 picture.
void discoFloor(cairo_t* cr);

}  // namespace nb::art

// Where the home screen puts things, in canvas units of 768 × 1024, as far as
// the pictures must agree with it: Nubik's place, her touch zones and gift
// targets, the phone arm. The art lines her anatomy up with these.
#pragma once

#include <string>
#include <vector>

#include "tools/art/gfx.h"

namespace nb::art::stage {

constexpr double kW = 768, kH = 1024;
// Nubik's 720 × 960 picture is centred here, so picture = canvas − kPetOrigin.
const Pt kPet{384, 532};
const Pt kPetOrigin{384 - 360, 532 - 480};

inline Pt toPicture(Pt canvas) { return canvas - kPetOrigin; }
inline Pt toCanvas(Pt picture) { return picture + kPetOrigin; }

// An axis-aligned zone: centre and size in canvas units.
struct Zone {
  std::string name;
  Pt centre;
  double w, h;
  bool holds(Pt canvas) const {
    return canvas.x >= centre.x - w / 2 && canvas.x <= centre.x + w / 2 && canvas.y >= centre.y - h / 2 &&
           canvas.y <= centre.y + h / 2;
  }
};

// Touch zones over her, and the targets a fruit or a flower is dragged to.
inline std::vector<Zone> zones() {
  return {
      {"antenna right", {424, 182}, 130, 80},
      {"antenna left", {254, 192}, 130, 80},
      {"eyes", {344, 282}, 150, 70},
      {"belly", {339, 502}, 120, 200},
      {"fruit (mouth)", {334, 362}, 140, 50},
      {"flower (chest)", {334, 462}, 75, 90},
  };
}

// The phone arm: an untrimmed 222 × 130 picture centred at (100, 472) when it
// reaches in. The receiver it brings is handed over to Nubik there.
constexpr int kArmW = 222, kArmH = 130;
const Pt kArmAt{100, 472};
const Pt kArmReceiver{164, 65};  // receiver centre inside the arm picture
constexpr double kArmReceiverAngle = 0;
inline Pt armToCanvas(Pt f) { return {f.x - kArmW / 2.0 + kArmAt.x, f.y - kArmH / 2.0 + kArmAt.y}; }

}  // namespace nb::art::stage

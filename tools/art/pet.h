// Nubik's animations as poses of her model: the eight sheets the app loads at
// start-up, the sad heads laid over her idle frames and the talking figure.
#pragma once

#include <string>
#include <vector>

#include "tools/art/nubik.h"
#include "tools/art/sheet.h"

namespace nb::art {

struct PetFrame {
  std::string name;
  Pose pose;
};

struct PetSheet {
  std::string name;  // "idle" → "imgs/idle.png"
  int w = 0, h = 0;  // texture size
  std::vector<PetFrame> frames;
};

// The eight sheets, in the order risata, dito, antenne, idle, idle2,
// telefono, cibo, fiore.
std::vector<PetSheet> petSheets();
const PetSheet& petSheet(const std::vector<PetSheet>& all, const std::string& name);

// Sad heads: "idle_1_triste.NNN" over idle frame NNN, "idle_2_triste.NNN"
// over idle2 frame NNN; each pose is the idle pose with the sad face.
std::vector<PetFrame> sadHeads();
// The talking figure: her body in the rest pose, and the 13 mouth poses.
Pose talkBody();
std::vector<Pose> talkFaces();
// Box of a talking face in her picture (160 × 184 from line 177).
Rect talkFaceBox();

Sheet buildPetSheet(const PetSheet& s);
Sheet buildSadHeads();
Sheet buildTalk();

}  // namespace nb::art

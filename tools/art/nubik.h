// Nubik, drawn from one parametric model. Every picture of her (each frame of
// each animation, the sad heads, the talking face, help pages, later the
// games and the costumes) is a Pose of this model, so she is always the same
// character. Coordinates are pixels of her 720 × 960 picture, which the home
// screen draws centred at canvas (384, 532): picture = canvas − (24, 52).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "tools/art/gfx.h"

namespace nb::art {

constexpr int kPicW = 720, kPicH = 960;  // her untrimmed picture
constexpr double kCx = 318;              // her middle line at rest
constexpr double kGround = 706;          // lowest point of her feet

struct Eye {
  enum Style { Open, Happy /* ^ */, Squint /* > < */, Closed /* ‿ */ };
  Style style = Open;
  double open = 1;   // 1 open … 0 shut (lid down); below 0.12 drawn closed
  Pt look{};         // pupil direction, each component −1 … 1
  double size = 1;   // 1 = 44 × 54 px
  double lidTilt = 0;  // > 0: lid droops towards the outer corner (sad, sleepy)
};

struct Mouth {
  double open = 0.3;   // 0 a line … 1 wide open (about 34 px tall)
  double width = 1.2;  // 1 = 34 px
  double smile = 1;    // 1 smile, 0 flat, −1 frown
  double round = 0;    // 0 D shape … 1 O shape
  double chew = 0;     // > 0: closed wavy mouth with puffed cheeks
  bool teeth = false;
  bool tongueOut = false;
};

struct Arm {
  std::optional<Pt> hand;  // centre of the hand, picture pixels; none: at rest
  double bend = 0;   // elbow bulge, px (sign: to the arm's left of shoulder→hand)
  bool open = false; // open hand (fingers) instead of a round mitten
};

struct Heart {
  Pt at;
  double size = 24;
  double alpha = 1;
};

// Every parameter of a picture of Nubik. Defaults give her rest pose.
struct Pose {
  // Whole figure
  double dx = 0;        // sideways shift of everything, px
  double lean = 0;      // body tilt about her feet, degrees (+ clockwise)
  double squash = 0;    // > 0 body shorter and wider (laugh, chomp), < 0 taller
  double breath = 0;    // 0 … 1, body a little wider (breathing in)
  double footLiftL = 0, footLiftR = 0;  // px each foot rises off the ground (running)
  // Head (its top stays on her picture's line 177 unless moved here)
  double headDx = 0, headDy = 0;
  double headTilt = 0;  // degrees about the neck
  // Antennae: bend in degrees (+ clockwise), length factor, springy bow
  double antL = 0, antR = 0, antLen = 1, antBow = 0;
  // Face
  Eye eyeL, eyeR;       // L = viewer's left
  bool brows = false;
  double browL = 0, browR = 0;  // degrees, + inner end raised (worried)
  double browLift = 0;          // px up
  Mouth mouth;
  double blush = 0.6;   // 0 … 1
  bool sad = false;     // the sad face: drooping lids, worried brows, frown, a tear
  // Arms (hands default to the rest pose, see restHand)
  Arm armL, armR;
  // Props and effects
  bool receiver = false;  // the phone receiver, held at receiverAt, in front of her hand
  Pt receiverAt{};
  double receiverAngle = 0;
  std::vector<Heart> hearts;
  std::vector<Pt> sparkles;     // little twinkles around her
  std::vector<Pt> crumbs;
  double shake = 0;             // laugh lines beside her, 0 … 1
  bool tear = false;
  // Later additions (costumes, props) draw here, over everything.
  std::function<void(cairo_t*, const Pose&)> extra;
};

// Where her parts are in a pose (picture pixels).
struct Anatomy {
  Pt antTipL, antTipR;  // antenna balls' centres
  Pt eyeL, eyeR;
  Pt mouth;
  Pt chest;
  Pt belly;             // centre of her pale belly
  Pt handL, handR;
  Pt neck;              // head's bottom middle
  Pt headCentre;
  Rect head;            // the box a sad head or a talking face covers: 158 × 176 from line 177
};

Anatomy anatomy(const Pose& p);
Pt shoulder(const Pose& p, int side);  // side −1 viewer's left, +1 right
Pt restHand(const Pose& p, int side);  // where the hand hangs at rest
// A point given relative to her head's centre (turning with the head).
Pt onHead(const Pose& p, Pt local);

// Draws her into a picture of kPicW × kPicH (or a context transformed to it).
void drawNubik(cairo_t* cr, const Pose& p);
// A 720 × 960 picture of her.
Pic picture(const Pose& p);

// The phone receiver, upright at angle 0 (ear piece up), centred at c.
void drawReceiver(cairo_t* cr, Pt c, double angleDeg);

}  // namespace nb::art

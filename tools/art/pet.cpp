/*
 * Turns frame numbers into poses of Nubik and the poses into packed sprite sheets. Each animation
 * function starts every frame from a default Pose, changes what that moment needs and stores it
 * under its frame name. petSheets gathers these lists with their texture sizes, and sadHeads takes
 * the two idle lists again with the sad face switched on. The build functions draw the poses, trim
 * them and hand them to makeSheet. Helpers that place hands or the receiver read the pose as it
 * stands when called, so tilt, lean and squash are normally set before them.
 */
#include "tools/art/pet.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/art/stage.h"

namespace nb::art {

namespace {

// Pads to three digits, so ("idle", 1) gives "idle.001". The buffer holds seven characters and the
// terminator; snprintf cuts off anything longer.
std::string numbered(const std::string& base, int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return base + "." + buf;
}

// Smooth step for t from 0 to 1: it starts and ends with no speed. A third of the way gives 7/27,
// about 0.26, and two thirds about 0.74.
double ease(double t) { return t * t * (3 - 2 * t); }

Arm& arm(Pose& p, int side) { return side < 0 ? p.armL : p.armR; }
// Replaces the whole Arm, so a bend or open hand set earlier is lost unless passed again.
void hand(Pose& p, int side, Pt at, double bend = 0, bool open = false) {
  arm(p, side) = Arm{at, bend, open};
}
// Hand moved from its rest place by (dx, dy); dx counts outwards.
void handBy(Pose& p, int side, double dx, double dy, double bend = 0) {
  hand(p, side, restHand(p, side) + Pt{side * dx, dy}, bend);
}
void eyes(Pose& p, Eye::Style s, double open = 1) {
  p.eyeL.style = p.eyeR.style = s;
  p.eyeL.open = p.eyeR.open = open;
}
void look(Pose& p, Pt at) { p.eyeL.look = p.eyeR.look = at; }
void eyeSize(Pose& p, double k) { p.eyeL.size = p.eyeR.size = k; }
// Starts from a fresh Mouth, so teeth, tongueOut and chew go back to their defaults. Set those
// after assigning the result, as the laughing frames do.
Mouth mouth(double open, double smile = 1, double width = 1.2, double round = 0) {
  Mouth m;
  m.open = open;
  m.smile = smile;
  m.width = width;
  m.round = round;
  return m;
}
// Hands holding her belly.
Pt bellyHold(const Pose& p, int side) { return anatomy(p).belly + Pt{side * 52.0, 8}; }

// --- idle: breathing and a blink (1–7), looking around (8–14), a rest frame
std::vector<PetFrame> idle() {
  std::vector<PetFrame> out;
  const double blink[7] = {1, 1, 1, 0.45, 0.05, 0.55, 1};
  for (int k = 0; k < 7; ++k) {
    // b rises from 0 to 1 and falls back to 0, and the antennae go through one whole wave. Frames
    // 1 and 7 therefore hold the same pose and the breath joins up with itself.
    double t = k / 6.0, b = std::sin(kPi * t);
    Pose p;
    p.breath = b;
    p.antLen = 1 + 0.015 * b;
    p.antL = 3 * std::sin(2 * kPi * t);
    p.antR = 3 * std::sin(2 * kPi * t + 0.6);
    p.eyeL.open = p.eyeR.open = blink[k];
    handBy(p, -1, 3 * b, -3 * b);
    handBy(p, 1, 3 * b, -3 * b);
    out.push_back({numbered("idle", k + 1), p});
  }
  const double lookX[7] = {0, -0.7, -1, -0.4, 0.5, 1, 0.35};
  const double lookY[7] = {0, -0.1, 0.1, -0.2, -0.1, 0.1, 0};
  for (int k = 0; k < 7; ++k) {
    Pose p;
    look(p, {lookX[k], lookY[k]});
    p.headDx = 2 * lookX[k];
    p.antL = p.antR = 9 * lookX[k];
    p.antBow = -4 * lookX[k];
    if (k == 2) p.mouth = mouth(0.35, 0.3, 0.6, 1);
    if (k == 5) p.mouth = mouth(0.45, 1, 1.05);
    // handBy counts dx outwards, so opposite signs move both hands the same way on the picture. At
    // lookX −1 each hand goes 2 px left, together with the head.
    handBy(p, -1, -2 * lookX[k], 0);
    handBy(p, 1, 2 * lookX[k], 0);
    out.push_back({numbered("idle", k + 8), p});
  }
  Pose p;
  p.mouth = mouth(0.4);
  p.blush = 0.55;
  out.push_back({numbered("idle", 15), p});
  return out;
}

// --- idle2: a friendly wave with her right hand
std::vector<PetFrame> idle2() {
  std::vector<PetFrame> out;
  for (int k = 0; k < 16; ++k) {
    Pose p;
    double t = k / 15.0;
    Pt rest = restHand(p, 1);
    Pt up{kCx + 100, 292};
    // Up in frames k = 0 … 3 (0, 0.26, 0.74, 1), held while she waves, and down in reverse from k
    // = 12, so the last frame has the hand at rest again.
    double raise = k <= 3 ? ease(k / 3.0) : k >= 12 ? ease((15 - k) / 3.0) : 1;
    Pt h = lerp(rest, up, raise);
    // A quarter wave per frame: offsets 0, 9, 0, −9 px, twice over. It begins at 0, so the swing
    // joins the raised position without a jump.
    if (k >= 4 && k <= 11) h.x += 9 * std::sin((k - 4) * kPi / 2);
    hand(p, 1, h, -12 * raise, raise > 0.5);
    handBy(p, -1, 0, -2 * std::sin(kPi * t));
    p.headDx = 1.5 * std::sin(2 * kPi * t * 2);
    p.antL = 6 * std::sin(2 * kPi * t * 2);
    p.antR = 6 * std::sin(2 * kPi * t * 2 + 0.8);
    p.breath = 0.5 + 0.5 * std::sin(2 * kPi * t);
    if (k >= 2 && k <= 13) p.mouth = mouth(0.55, 1, 1.05);
    if (k == 13) p.eyeL.open = p.eyeR.open = 0.08;
    if (k == 14) p.eyeL.open = p.eyeR.open = 0.6;
    p.blush = 0.45 + 0.2 * raise;
    look(p, {0.25 * raise, -0.1 * raise});
    out.push_back({numbered("idle2", k + 1), p});
  }
  return out;
}

// --- risata: the belly laugh
std::vector<PetFrame> risata() {
  std::vector<PetFrame> out;
  // Names are listed because the numbers are not consecutive: the fifth frame is 011.
  const char* names[5] = {"risatina.001", "risatina.002", "risatina.003", "risatina.004", "risatina.011"};
  for (int k = 0; k < 5; ++k) {
    Pose p;
    switch (k) {
      case 0:
        eyeSize(p, 1.08);
        p.mouth = mouth(0.45, 0.5, 0.7, 1);
        p.antL = 12;
        p.antR = -12;
        break;
      case 1:
        eyes(p, Eye::Happy);
        p.mouth = mouth(0.6);
        p.squash = 0.02;
        p.blush = 0.7;
        break;
      case 2:
        eyes(p, Eye::Happy);
        p.mouth = mouth(0.85);
        p.mouth.teeth = true;
        p.squash = 0.04;
        p.headTilt = -4;
        p.lean = -1.5;
        p.shake = 0.6;
        p.antL = -10;
        p.antR = 10;
        p.blush = 0.8;
        break;
      case 3:
      case 4: {
        // The two strongest laughing frames rock to opposite sides: tilt −6 and lean −2.5 at k =
        // 3, then +6 and +2.5 at k = 4.
        int s = k == 3 ? -1 : 1;
        eyes(p, Eye::Happy);
        p.mouth = mouth(k == 3 ? 1.0 : 0.85);
        p.mouth.teeth = true;
        p.squash = k == 3 ? 0.06 : 0.035;
        p.headTilt = 6 * s;
        p.lean = 2.5 * s;
        p.shake = 1;
        p.antL = s < 0 ? -18 : -4;
        p.antR = s < 0 ? 6 : 18;
        p.blush = 0.95;
        p.tear = k == 3;
        break;
      }
    }
    double grip = k == 0 ? 0.4 : 1;
    // Comes after the switch because bellyHold asks for the belly of the finished pose, with its
    // squash and lean. In the startled first frame the hands have gone only 40 % of the way.
    for (int side : {-1, 1}) hand(p, side, lerp(restHand(p, side), bellyHold(p, side), grip), side * -6.0);
    out.push_back({names[k], p});
  }
  return out;
}

// --- dito: poked in the eye: startle, squeeze, rub, blink, better
std::vector<PetFrame> dito() {
  std::vector<PetFrame> out;
  const char* names[7] = {"dito_occhio.002", "dito_occhio.003", "dito_occhio.004", "dito_occhio.005",
                          "dito_occhio.007", "dito_occhio.008", "dito_occhio.009"};
  for (int k = 0; k < 7; ++k) {
    Pose p;
    // Taken before the switch, so a0 is the rest pose. The frames where the hand travels to or
    // from the eye aim at this fixed place; the rubbing frames ask anatomy again.
    Anatomy a0 = anatomy(p);
    switch (k) {
      case 0:
        eyeSize(p, 1.12);
        look(p, {0, -0.2});
        p.mouth = mouth(0.4, 0.3, 0.6, 1);
        p.brows = true;
        p.browL = p.browR = -6;
        p.browLift = 6;
        p.antL = 14;
        p.antR = -14;
        p.squash = -0.015;
        handBy(p, -1, 8, -20);
        handBy(p, 1, 8, -20);
        break;
      case 1:
        eyes(p, Eye::Squint);
        p.mouth = mouth(0.3, -0.7, 0.8);
        p.headTilt = -5;
        p.antL = -14;
        p.antR = 14;
        p.squash = 0.03;
        p.brows = true;
        p.browL = p.browR = 14;
        hand(p, -1, lerp(restHand(p, -1), a0.eyeL + Pt{-10, 30}, 0.6), 10);
        handBy(p, 1, 4, -10);
        break;
      case 2:
      case 3:
      case 4: {
        const Pt rub[3] = {{-6, 12}, {5, 6}, {-9, 15}};
        p.eyeL.style = Eye::Squint;
        p.eyeR.style = k == 2 ? Eye::Squint : Eye::Open;
        p.eyeR.open = k == 2 ? 1 : k == 3 ? 0.45 : 0.8;
        p.mouth = mouth(0.05, -0.4, 0.7);
        // Gives −1, 0 and 1 degrees for k = 2, 3, 4. It has to be set before the hand is placed
        // below, which follows the tilted eye.
        p.headTilt = -3 + k;
        p.brows = true;
        p.browL = 14;
        p.browR = 8;
        hand(p, -1, anatomy(p).eyeL + rub[k - 2], 16);
        break;
      }
      case 5:
        p.eyeL.open = 0.3;
        p.eyeL.lidTilt = 0.3;
        p.mouth = mouth(0.04, 0.2, 0.7);
        // Halfway from the eye back down to rest. The last frame sets no hand at all, which leaves
        // both arms in their rest place.
        hand(p, -1, lerp(a0.eyeL + Pt{-6, 40}, restHand(p, -1), 0.5), 8);
        break;
      case 6:
        p.eyeL.open = 0.8;
        p.mouth = mouth(0.2, 1, 0.9);
        p.blush = 0.6;
        look(p, {0.2, 0});
        break;
    }
    out.push_back({names[k], p});
  }
  return out;
}

// --- antenne: both antennae wiggle from one side to the other; she giggles
std::vector<PetFrame> antenne() {
  std::vector<PetFrame> out;
  const char* names[6] = {"antenne.002", "antenne.003", "antenne.004", "antenne.005", "antenne.006", "antenne.008"};
  for (int k = 0; k < 6; ++k) {
    Pose p;
    // Sweeps from −22 to 22 degrees, slow at both ends: about −17.4 at k = 1 and −6.5 at k = 2.
    // The right antenna, bow, glance and head tilt are all derived from a, so they stay in step.
    double u = k / 5.0, a = -22 + 44 * ease(u);
    p.antL = a;
    p.antR = a * 0.9 - 2;
    p.antBow = -a * 0.7;
    look(p, {a / 22 * 0.5, -0.9});
    if (k >= 2 && k <= 3) eyes(p, Eye::Happy);
    p.mouth = mouth(0.55, 1, 0.95);
    p.blush = 0.75;
    p.headTilt = a * 0.12;
    handBy(p, -1, 6, -16);
    handBy(p, 1, 6, -16);
    out.push_back({names[k], p});
  }
  return out;
}

// --- telefono: takes the receiver from the arm, listens, laughs, hangs up
std::vector<PetFrame> telefono() {
  std::vector<PetFrame> out;
  // The frame numbers have gaps, so k selects the pose while nums[k] only names it. The list must
  // stay as long as the loop below.
  const int nums[17] = {2, 3, 4, 5, 6, 8, 11, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24};
  // Where the stage's arm holds the receiver, converted from arm to canvas to picture coordinates.
  // Using the stage's own constants keeps her grip on the arm's receiver if that is moved.
  const Pt handoff = stage::toPicture(stage::armToCanvas(stage::kArmReceiver));
  const double handoffAngle = stage::kArmReceiverAngle;
  // The receiver at her left ear: ear piece at the head's side, mouth piece
  // towards her mouth.
  auto atEar = [](Pose& p) {
    // Call this after setting headTilt: the receiver's place, its angle and the hand are all
    // worked out from the head as it is now. It also replaces the left arm.
    p.receiver = true;
    p.receiverAt = onHead(p, {-66, 12});
    p.receiverAngle = -28 + p.headTilt;
    hand(p, -1, onHead(p, {-54, 20}), -18);
  };
  for (int k = 0; k < 17; ++k) {
    Pose p;
    switch (k) {
      case 0:  // the ring: she turns to the arm
        eyeSize(p, 1.06);
        look(p, {-1, 0});
        p.mouth = mouth(0.35, 0.4, 0.6, 1);
        p.antL = 10;
        p.antR = -10;
        p.lean = -2;
        break;
      case 1:
      case 2:
      case 3:
      case 4: {
        // 0.45, 0.85, 1 and 1 of the way, with the body leaning along from −4.25 to −7 degrees.
        // The last two frames share one pose, except that the receiver appears in her hand in the
        // second.
        double reach = k == 1 ? 0.45 : k == 2 ? 0.85 : 1;
        p.lean = -2 - 5 * reach;
        look(p, {-1, 0.2});
        p.mouth = mouth(0.3 + 0.1 * reach);
        p.blush = 0.55;
        Pt grip = handoff + Pt{10, 6};
        hand(p, -1, lerp(restHand(p, -1), grip, reach), 14 * reach);
        handBy(p, 1, -4, -4);
        if (k == 4) {
          p.receiver = true;
          p.receiverAt = handoff;
          p.receiverAngle = handoffAngle;
        }
        break;
      }
      case 5: {  // lifting the receiver
        p.lean = -3;
        look(p, {-0.3, -0.2});
        p.mouth = mouth(0.4);
        // A scratch pose, used only to learn where the receiver ends up at an untilted head. The
        // frame then shows it 55 % of the way there, in both place and angle.
        Pose ear;
        atEar(ear);
        p.receiver = true;
        p.receiverAt = lerp(handoff, ear.receiverAt, 0.55);
        p.receiverAngle = handoffAngle + (ear.receiverAngle - handoffAngle) * 0.55;
        hand(p, -1, p.receiverAt + Pt{10, 6}, -6);
        break;
      }
      case 6:  // at her ear: "hello!"
        p.mouth = mouth(0.55);
        look(p, {0.5, -0.4});
        atEar(p);
        break;
      case 7:
      case 8:
      case 9:
      case 10: {  // chatting on the phone
        // Mouth openings for k = 7 … 10, hence the index k − 7.
        const double o[4] = {0.6, 0.25, 0.7, 0.35};
        p.mouth = mouth(o[k - 7], 1, 1, k == 9 ? 1 : 0);
        p.headTilt = k % 2 ? 3 : -2;
        look(p, {0.6, -0.3});
        if (k == 9) p.eyeL.open = p.eyeR.open = 0.1;
        atEar(p);
        break;
      }
      case 11:
      case 12:  // listening
        p.headTilt = k == 11 ? 3 : 6;
        look(p, {0.7, k == 11 ? -0.6 : -0.4});
        p.mouth = k == 11 ? mouth(0.3, 0.3, 0.55, 1) : mouth(0.02);
        p.antR = -6;
        p.antL = k == 11 ? 2 : 6;
        atEar(p);
        handBy(p, 1, -6, -8);
        break;
      default: {  // laughing at what she hears
        // Odd and even frames rock to opposite sides, with the odd ones laughing harder. The left
        // hand keeps the receiver, so only the right one goes to the belly.
        int s = k % 2 ? -1 : 1;
        eyes(p, Eye::Happy);
        p.mouth = mouth(k % 2 ? 0.95 : 0.75);
        p.mouth.teeth = true;
        p.squash = k % 2 ? 0.05 : 0.03;
        p.lean = 1.5 * s;
        p.headTilt = 4 * s;
        p.shake = 0.9;
        p.blush = 0.9;
        p.antL = s < 0 ? -14 : -2;
        p.antR = s < 0 ? 2 : 14;
        atEar(p);
        hand(p, 1, bellyHold(p, 1), 6);
        break;
      }
    }
    out.push_back({numbered("telefono", nums[k]), p});
  }
  return out;
}

// --- cibo: mouth wide open, chomp, chew, swallow, yummy
std::vector<PetFrame> cibo() {
  std::vector<PetFrame> out;
  for (int k = 0; k < 11; ++k) {
    Pose p;
    Anatomy a = anatomy(p);
    // Here open is how far the hands have come from rest towards the mouth: 0 at rest, 1 there.
    // The target comes from a, the rest pose, so it stays still while the head bobs in chewing.
    auto nearMouth = [&](double open) {
      for (int side : {-1, 1}) hand(p, side, lerp(restHand(p, side), a.mouth + Pt{side * 38.0, 36}, open), -side * 10.0);
    };
    // Both hands shift the same way sideways, but one goes down as the other goes up: s = 1 moves
    // the left by (6, 4) and the right by (6, −4). s = 0 just holds the belly.
    auto rub = [&](double s) {
      for (int side : {-1, 1}) hand(p, side, bellyHold(p, side) + Pt{s * 6, -s * 4 * side}, side * -6.0);
    };
    switch (k) {
      case 0:
        eyeSize(p, 1.1);
        p.sparkles = {{kCx - 92, 205}, {kCx + 96, 220}};
        p.mouth = mouth(0.5, 0.6, 0.7, 1);
        p.antL = 5;
        p.antR = -5;
        nearMouth(0.4);
        break;
      case 1:
        look(p, {0, 0.5});
        p.mouth = mouth(1.0, 1, 1.1);
        p.squash = -0.01;
        nearMouth(0.9);
        break;
      case 2:
        eyes(p, Eye::Closed);
        p.mouth.chew = 1;
        p.squash = 0.04;
        p.crumbs = {{kCx - 26, 330}, {kCx + 30, 326}, {kCx + 8, 342}};
        nearMouth(1);
        p.blush = 0.6;
        break;
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8: {
        // Even k presses down with full cheeks, odd k lifts with smaller ones, which makes the
        // chewing beat.
        bool big = k % 2 == 0;
        eyes(p, Eye::Happy);
        p.mouth.chew = big ? 1 : 0.55;
        p.headDy = big ? 2 : -2;
        p.squash = big ? 0.02 : 0;
        p.blush = 0.65;
        if (k <= 4) {
          nearMouth(0.8);
          // The crumbs fall between the two frames, from y 350 and 362 at k = 3 to 370 and 386 at
          // k = 4.
          p.crumbs = {{kCx - 30, 350.0 + 20 * (k - 3)}, {kCx + 26, 362.0 + 24 * (k - 3)}};
        } else {
          rub(big ? 1 : -1);
        }
        break;
      }
      case 9:
        look(p, {0, -0.5});
        p.mouth = mouth(0.02, 0.6, 0.8);
        p.headDy = -2;
        eyeSize(p, 1.04);
        rub(0);
        break;
      case 10:
        eyes(p, Eye::Happy);
        p.mouth = mouth(0.02, 1, 1.1);
        p.mouth.tongueOut = true;
        p.blush = 0.9;
        p.hearts = {{{kCx + 92, 190}, 30, 1}};
        rub(1);
        break;
    }
    out.push_back({numbered("cibo", k + 1), p});
  }
  return out;
}

// --- fiore: takes the flower to her heart and blushes (played there and back)
std::vector<PetFrame> fiore() {
  std::vector<PetFrame> out;
  for (int k = 0; k < 8; ++k) {
    Pose p;
    Anatomy a = anatomy(p);
    Pt clasp[2] = {a.chest + Pt{-14, 22}, a.chest + Pt{14, 22}};
    double t = k == 0 ? 0 : k == 1 ? 0.5 : 1;
    for (int side : {-1, 1})
      hand(p, side, lerp(restHand(p, side), clasp[side > 0], t), -side * 26.0 * t);
    // Grows by 0.08 a frame; at k = 7 it would be 1.06, so it is held at 1.
    p.blush = std::min(1.0, 0.5 + k * 0.08);
    switch (k) {
      case 0:
        eyeSize(p, 1.08);
        look(p, {0, 0.5});
        p.mouth = mouth(0.35, 0.6, 0.7, 1);
        p.antL = 6;
        p.antR = -6;
        break;
      case 1:
      case 2:
        look(p, {0, 0.7});
        p.mouth = mouth(0.45);
        p.sparkles = {{kCx - 60, 392}, {kCx + 62, 404}};
        break;
      case 3:
        eyes(p, Eye::Happy);
        p.mouth = mouth(0.04);
        p.headTilt = 4;
        break;
      default: {
        eyes(p, Eye::Closed);
        p.mouth = mouth(k == 7 ? 0.3 : 0.04);
        p.headTilt = 5 + (k % 2) * 2;
        p.lean = (k % 2) ? 1 : -0.5;
        p.antBow = 8;
        p.antL = -4;
        p.antR = 4;
        // One more heart each frame, from one at k = 4 to four at k = 7. The newest starts at y
        // 250 and older ones are 22 px higher per frame, the first reaching 184. Side and size
        // depend on i alone, so a heart keeps them while rising.
        int n = k - 3;
        for (int i = 0; i < n; ++i) {
          double rise = (k - 4 - i) * 22.0;
          p.hearts.push_back({{kCx + (i % 2 ? -96.0 : 92.0) + i * 6, 250 - rise}, 22.0 + 4 * i, 1});
        }
        break;
      }
    }
    out.push_back({numbered("fiore", k + 1), p});
  }
  return out;
}

}  // namespace

std::vector<PetSheet> petSheets() {
  return {
      {"risata", 1024, 2048, risata()},  {"dito", 2048, 1024, dito()},       {"antenne", 1024, 2048, antenne()},
      {"idle", 2048, 2048, idle()},      {"idle2", 2048, 2048, idle2()},     {"telefono", 1024, 4096, telefono()},
      {"cibo", 1514, 1448, cibo()},      {"fiore", 1024, 2048, fiore()},
  };
}

// The result points into all, so the vector must outlive it; do not pass the result of petSheets()
// directly and keep the reference. An unknown name throws.
const PetSheet& petSheet(const std::vector<PetSheet>& all, const std::string& name) {
  for (const PetSheet& s : all)
    if (s.name == name) return s;
  throw std::runtime_error("no pet sheet " + name);
}

std::vector<PetFrame> sadHeads() {
  std::vector<PetFrame> out;
  auto all = petSheets();
  for (const auto& [sheet, prefix] : {std::pair{"idle", "idle_1_triste"}, std::pair{"idle2", "idle_2_triste"}}) {
    const PetSheet& s = petSheet(all, sheet);
    for (size_t i = 0; i < s.frames.size(); ++i) {
      Pose p = s.frames[i].pose;
      // All else in the idle pose stays, so each sad head sits and tilts like the idle frame it
      // came from. Numbering starts again at 1 for each sheet.
      p.sad = true;
      out.push_back({numbered(prefix, int(i) + 1), p});
    }
  }
  return out;
}

Pose talkBody() { return Pose{}; }

std::vector<Pose> talkFaces() {
  struct M {
    double open, width, round;
    bool teeth;
  };
  const M ms[13] = {{0.5, 1, 0, false},    {0.85, 1.05, 0, true}, {0.55, 0.8, 1, false}, {0.18, 1, 0, false},
                    {0.65, 1, 0, true},    {0.02, 1, 0, false},   {0.9, 1, 0, false},    {0.4, 0.7, 1, false},
                    {0.35, 1.2, 0, false}, {0.7, 1, 0, true},     {0.7, 0.85, 1, false}, {0.25, 0.9, 0, false},
                    {0.5, 0.95, 0, false}};
  std::vector<Pose> out;
  for (int k = 0; k < 13; ++k) {
    Pose p = talkBody();
    p.mouth = mouth(ms[k].open, 1, ms[k].width, ms[k].round);
    p.mouth.teeth = ms[k].teeth;
    // Below the 0.12 limit, so the ninth face is drawn with closed eyes and gives the talk a
    // blink.
    if (k == 8) p.eyeL.open = p.eyeR.open = 0.1;
    p.blush = 0.55;
    out.push_back(p);
  }
  return out;
}

// One box for all the faces, taken from the talking body's pose, so they all cover the same place
// on it. It begins at the head's top and reaches 8 px below the 176 px head box.
Rect talkFaceBox() {
  Anatomy a = anatomy(talkBody());
  return {int(std::lround(a.headCentre.x)) - 80, a.head.y, 160, 184};
}

Sheet buildPetSheet(const PetSheet& s) {
  std::vector<Frame> frames;
  for (const PetFrame& f : s.frames) frames.push_back(trimmed(f.name, picture(f.pose)));
  return makeSheet(s.name, s.w, s.h, std::move(frames));
}

Sheet buildSadHeads() {
  std::vector<Frame> frames;
  for (const PetFrame& f : sadHeads()) {
    Pic pic = picture(f.pose);
    // The box comes from each frame's own pose, so it follows a head that has moved.
    frames.push_back(trimmed(f.name, pic, anatomy(f.pose).head));
  }
  return makeSheet("idle_triste", 512, 2048, std::move(frames));
}

Sheet buildTalk() {
  std::vector<Frame> frames;
  Pic body = picture(talkBody());
  Rect b = body.alphaBox();
  // The box below has a fixed size, and a larger body would lose its edges, so this stops the
  // build instead.
  if (b.w > 250 || b.h > 718)
    throw std::runtime_error("talking body is " + std::to_string(b.w) + "x" + std::to_string(b.h) + ", over 250x718");
  // Centres the body in the box: a width of 240 leaves 5 px on each side. An odd remainder puts
  // the spare pixel on the right or at the bottom.
  Rect box{b.x - (250 - b.w) / 2, b.y - (718 - b.h) / 2, 250, 718};
  frames.push_back(trimmed("fisso", body, box));
  Rect face = talkFaceBox();
  auto faces = talkFaces();
  for (size_t i = 0; i < faces.size(); ++i) frames.push_back(trimmed(numbered("parla", int(i) + 1), picture(faces[i]), face));
  return makeSheet("parla", 1024, 1024, std::move(frames));
}

}  // namespace nb::art

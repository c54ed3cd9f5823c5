// The dance scene's pictures: the disco floor, the six move buttons, the
// start and stop faces of the toggle, the two messages, and Nubik's resting
// bounce and six dance moves as sheets of 640 x 853 pictures.
#include <cmath>
#include <cstdio>
#include <random>

#include "tools/art/catalog.h"
#include "tools/art/dance.h"
#include "tools/art/icons.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

// Computes the dance animations and draws the pictures around them. baseDance and danceMove turn a
// time t into lists of DancePose, shaped by this smooth step with its flat ends and by the sine in
// wave; dancePicture renders one pose, and danceSheet joins the pictures by index with the names
// from frameNames. moveButton takes its figure from the same poses, so a change to a move also
// changes its button. danceJobs wraps the sheets, the backdrop and the controls as separate jobs.
double ease(double t) { return t * t * (3 - 2 * t); }
// One full sine cycle while t goes from 0 to 1, so wave(0.25) is 1 and wave(0.75) is -1. Callers
// pass t * 2 for two cycles.
double wave(double t) { return std::sin(2 * kPi * t); }

// Returns a reference, so callers can assign the arm in place. A negative side means the left arm,
// and anything else the right.
Arm& arm(Pose& p, int side) { return side < 0 ? p.armL : p.armR; }
void hand(Pose& p, int side, Pt at, double bend = 0, bool open = false) { arm(p, side) = Arm{at, bend, open}; }
// Moves a hand away from its resting place. The sideways offset is multiplied by side, so a
// positive dx goes outwards for both hands; bend is not mirrored, and callers pass it with
// opposite signs.
void handBy(Pose& p, int side, double dx, double dy, double bend = 0, bool open = false) {
  hand(p, side, restHand(p, side) + Pt{side * dx, dy}, bend, open);
}
// Also sets how far the eyes are open, so a call without the last argument opens them fully again.
void eyes(Pose& p, Eye::Style s, double open = 1) {
  p.eyeL.style = p.eyeR.style = s;
  p.eyeL.open = p.eyeR.open = open;
}
void look(Pose& p, Pt at) { p.eyeL.look = p.eyeR.look = at; }
Mouth mouth(double open, double smile = 1, double width = 1.1, double round = 0) {
  Mouth m;
  m.open = open;
  m.smile = smile;
  m.width = width;
  m.round = round;
  return m;
}

}  // namespace

// --- the dancer ------------------------------------------------------------------

Pic dancePicture(const DancePose& d) {
  // The pose is drawn upright first and then moved as a finished image. Tilt, turn and lift
  // therefore act on the whole figure, whatever the pose does inside it.
  Pic pic = picture(d.pose);
  Pic out(kDanceW, kDanceH);
  Draw cr(out);
  const double k = kDanceScale;
  // Her middle line on the picture's middle, her feet on the floor line.
  cairo_translate(cr, kDanceW / 2.0 + d.shift, kDanceFeet + d.lift);
  // The transforms apply from the last to the first: her ground point goes to the origin, is
  // scaled, then turned, then set on the floor line. She thus leans about her feet and not about
  // the picture's corner.
  cairo_rotate(cr, d.tilt * kPi / 180);
  // The horizontal scale fakes a turn, and a negative value mirrors her. It must not be 0, because
  // cairo refuses a scale that cannot be undone and the context stops drawing; danceMove keeps it
  // at 0.18 or more in size.
  cairo_scale(cr, k * d.turn, k);
  cairo_translate(cr, -kCx, -kGround);
  cairo_set_source_surface(cr, pic.surface(), 0, 0);
  cairo_paint(cr);
  return out;
}

std::vector<DancePose> baseDance() {
  std::vector<DancePose> out;
  for (int i = 0; i < 10; ++i) {
    // Dividing by 10 leaves out t = 1, which would repeat the first frame, so the cycle loops
    // without a stall. The absolute value makes two bounces, touching down at frames 0 and 5.
    double t = i / 10.0, b = std::fabs(wave(t));  // two bounces per cycle
    DancePose d;
    Pose& p = d.pose;
    // She is squashed most when she is lowest: b is 0 there, which gives 0.035 and no lift, while
    // at b = 1 she is unsquashed and 10 higher.
    p.squash = 0.035 * (1 - b);
    p.headTilt = 4 * std::sin(2 * kPi * t);
    p.antL = 8 * std::sin(2 * kPi * t + 0.5);
    p.antR = 8 * std::sin(2 * kPi * t + 1.1);
    p.antBow = 4 * wave(t);
    p.mouth = mouth(0.45 + 0.15 * b);
    p.blush = 0.7;
    look(p, {0.3 * wave(t), -0.2});
    // Elbows out, hands swinging to the beat.
    handBy(p, -1, 16, -22 - 10 * b, 14);
    handBy(p, 1, 16, -22 - 10 * b, -14);
    d.lift = -10 * b;
    out.push_back(d);
  }
  return out;
}

std::vector<DancePose> danceMove(int n) {
  std::vector<DancePose> out;
  // These counts must equal the number of names that frameNames returns for the same move, since
  // danceSheet pairs them by index. n has to be from 1 to 6.
  const int counts[6] = {14, 13, 10, 14, 11, 9};
  int c = counts[n - 1];
  for (int i = 0; i < c; ++i) {
    // Unlike the resting bounce, this reaches t = 1 in the last frame, so a move ends in the pose
    // it started from.
    double t = i / double(c - 1);  // 0 … 1, both ends at rest
    double in = ease(std::min(1.0, t * 4)), outk = ease(std::min(1.0, (1 - t) * 4));
    // Fades the move in over the first quarter and out over the last. At t = 0.125 ease(0.5) gives
    // 0.5, between 0.25 and 0.75 it is 1, and at both ends 0.
    double amt = std::min(in, outk);  // into the move and back out of it
    DancePose d;
    Pose& p = d.pose;
    p.blush = 0.75;
    switch (n) {
      case 1: {  // the disco point: one arm points up and out, then the other
        double s = wave(t * 2);  // + her right arm (viewer's right), − her left
        for (int side : {-1, 1}) {
          // Only one arm can point at a time: for s = 0.8 the right arm gets 0.8 and the left
          // max(0, -0.8) = 0, which leaves it at the hip.
          double up = std::max(0.0, side * s);
          Pt hip = restHand(p, side) + Pt{side * 4.0, -46};
          Pt point = shoulder(p, side) + Pt{side * 112.0, -150};
          // The inner blend moves the hand from hip to pointing, and the outer one brings in the
          // whole gesture from rest. The elbow's bend changes sign once the arm is more than 0.3
          // up.
          hand(p, side, lerp(restHand(p, side), lerp(hip, point, up), amt), side * (up > 0.3 ? 10.0 : -30.0));
        }
        p.lean = 6 * s * amt;
        p.headTilt = 8 * s * amt;
        look(p, {0.9 * s * amt, -0.7 * std::fabs(s) * amt});
        p.mouth = mouth(0.35 + 0.45 * std::fabs(s) * amt, 1, 1, 0.3);
        p.antL = 12 * s * amt;
        p.antR = 12 * s * amt;
        // Her body shifts against the pointing arm, which balances the lean.
        d.shift = -10 * s * amt;
        break;
      }
      case 2: {  // the clap and slide: a step to each side, a clap at each step
        double side = std::sin(2 * kPi * t);
        // The fourth power keeps her hands apart until the slide is nearly at its end: a slide of
        // 0.5 gives a clap of 0.06, and 0.9 gives 0.66.
        double clap = std::pow(std::fabs(side), 4);  // hands meet at the far end of each slide
        d.shift = 56 * side * amt;
        p.lean = -4 * side * amt;
        // Read after the lean is set, so that the hands meet at the chest of the leaning pose.
        Pt chest = anatomy(p).chest;
        for (int s : {-1, 1}) {
          Pt apart = shoulder(p, s) + Pt{s * 70.0, -10};
          Pt meet = chest + Pt{s * 12.0, -6};
          // Two blends again: from apart to meeting by clap, then from rest by amt. The meeting
          // points are 12 on either side of the chest, so the hands touch without covering each
          // other.
          hand(p, s, lerp(restHand(p, s), lerp(apart, meet, clap), amt), s * 22.0, true);
        }
        eyes(p, clap > 0.5 && amt > 0.5 ? Eye::Happy : Eye::Open);
        look(p, {side * 0.8 * amt, 0});
        p.mouth = mouth(0.4 + 0.45 * clap * amt);
        p.antL = -10 * side * amt;
        p.antR = -10 * side * amt;
        p.antBow = 6 * side * amt;
        if (clap > 0.7 && amt > 0.5) p.sparkles = {{kCx - 40, 350}, {kCx + 40, 340}};
        break;
      }
      case 3: {  // the jump: crouch, up with arms in a V, land
        double crouch = 0, air = 0;
        // The crouch deepens until t = 0.25 and is released by 0.4. The rise begins at 0.3, so she
        // leaves the ground while her legs are still unfolding.
        if (t < 0.25) crouch = ease(t / 0.25);
        else if (t < 0.4) crouch = 1 - ease((t - 0.25) / 0.15);
        if (t >= 0.3 && t <= 0.8) air = std::sin(kPi * (t - 0.3) / 0.5);
        // A short dip on landing between 0.8 and 0.95. With ten frames only frame 8, at t = 0.89,
        // falls inside it, so a change of the count can lose it.
        double land = t > 0.8 && t < 0.95 ? std::sin(kPi * (t - 0.8) / 0.15) : 0;
        // Crouch and landing press her down, and flight stretches her by up to 0.04. This move
        // does without amt, because its three phases are already 0 at both ends.
        p.squash = 0.08 * crouch + 0.06 * land - 0.04 * air;
        d.lift = -120 * air;
        for (int s : {-1, 1}) {
          Pt v = shoulder(p, s) + Pt{s * 84.0, -110};
          hand(p, s, lerp(restHand(p, s) + Pt{s * 10.0, 10 * crouch}, v, air), s * -12.0, air > 0.4);
        }
        // The face changes in one step, not gradually: in the air it laughs with closed, happy
        // eyes, and on the ground it looks down with the crouch.
        if (air > 0.3) {
          eyes(p, Eye::Happy);
          p.mouth = mouth(0.9);
          p.mouth.teeth = true;
          p.antL = -16 * air;
          p.antR = 16 * air;
          p.antBow = 8;
        } else {
          p.mouth = mouth(0.35, 0.8, 0.9);
          look(p, {0, 0.4 * crouch});
          p.antL = 10 * (crouch + land);
          p.antR = -10 * (crouch + land);
        }
        break;
      }
      case 4: {  // the twist: hips one way, shoulders and fists the other
        double s = wave(t * 2);
        p.lean = 3 * s * amt;
        d.tilt = 11 * s * amt;
        // The head turns against the tilt of the whole picture. At full twist that is 11 - 14 = -3
        // degrees, so her head stays nearly upright while her body swings.
        p.headTilt = -14 * s * amt;
        p.squash = 0.05 * amt * std::fabs(s);
        d.shift = -14 * s * amt;
        for (int side : {-1, 1}) {
          // Both fists move to the side opposite the tilt, while one rises and the other drops. At
          // s = 1 and amt = 1 the left fist is at (-86, 26) from the chest and the right one at
          // (-6, 54).
          Pt fist = anatomy(p).chest + Pt{side * 40.0 - s * 46 * amt, 40 + side * s * 14 * amt};
          hand(p, side, lerp(restHand(p, side), fist, amt), side * 26.0);
        }
        eyes(p, amt > 0.5 ? Eye::Squint : Eye::Open);
        // Comes after the call to eyes, which sets both: the left eye is then happy and the right
        // one squints, giving a wink.
        p.eyeL.style = amt > 0.5 ? Eye::Happy : Eye::Open;
        p.mouth = mouth(0.5 * amt + 0.2, 1, 1.2);
        p.mouth.teeth = amt > 0.5;
        p.antL = 14 * s * amt;
        p.antR = 14 * s * amt;
        p.antBow = -10 * s * amt;
        break;
      }
      case 5: {  // the spin: a whole turn on the spot, arms out
        // Holds her still for the first and last tenth and maps the time between to 0 to 1.
        double turnT = std::clamp((t - 0.1) / 0.8, 0.0, 1.0);
        // The width goes from 1 through 0 to -1 and back to 1, which shows her mirrored halfway
        // through the turn.
        d.turn = std::cos(2 * kPi * ease(turnT));
        // Near the quarter turns she would shrink to a line, so the width is held at 0.18 with its
        // sign kept: 0.05 becomes 0.18 and -0.05 becomes -0.18.
        if (std::fabs(d.turn) < 0.18) d.turn = d.turn < 0 ? -0.18 : 0.18;
        double spread = std::sin(kPi * turnT);
        for (int s : {-1, 1}) {
          Pt outH = shoulder(p, s) + Pt{s * 104.0, -34};
          // The arms start to open before the turn does. At t = 0.1 spread is still 0, but amt is
          // 0.35, so they are already 0.14 of the way out.
          hand(p, s, lerp(restHand(p, s), outH, std::max(spread, amt * 0.4)), s * 8.0, true);
        }
        eyes(p, spread > 0.3 ? Eye::Closed : Eye::Happy);
        p.mouth = mouth(0.55, 1, 1, 0.6);
        p.antL = 20 * spread;
        p.antR = 20 * spread;
        p.antBow = -10 * spread;
        d.lift = -14 * spread;
        if (t > 0.85) p.sparkles = {{kCx - 120, 300}, {kCx + 118, 260}, {kCx + 100, 520}};
        break;
      }
      case 6: {  // the arm wave: arms out to the sides, a wave running through them
        double w = wave(t * 2);
        for (int s : {-1, 1}) {
          // The wave enters with opposite signs on the two sides, so one hand rises as the other
          // sinks. At w = 1 the right hand is 82 above its shoulder and the left 10 below.
          Pt outH = shoulder(p, s) + Pt{s * 118.0, -36 - 46 * w * s};
          hand(p, s, lerp(restHand(p, s), outH, amt), s * -14.0 * w, true);
        }
        p.lean = -3 * w * amt;
        p.headTilt = 7 * w * amt;
        p.mouth = mouth(0.55 * amt + 0.15, 1, 1.1);
        eyes(p, std::fabs(w) > 0.7 && amt > 0.5 ? Eye::Happy : Eye::Open);
        look(p, {0.7 * w * amt, -0.2});
        p.antL = 14 * w * amt;
        p.antR = 14 * w * amt;
        p.antBow = -8 * w * amt;
        d.lift = -6 * std::fabs(w) * amt;
        break;
      }
    }
    out.push_back(d);
  }
  return out;
}

namespace {

std::string num3(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

// The frame names of each sheet, in order.
std::vector<std::string> frameNames(int move) {
  // The numbers have gaps and the separator varies, a dot for the base and moves 1, 4, 5 and 6 but
  // an underscore for 2 and 3. The names are therefore spelled out per sheet and cannot be derived
  // from the frame's index.
  std::vector<std::string> v;
  switch (move) {
    case 0:
      for (int i = 1; i <= 10; ++i) v.push_back("base." + num3(i));
      break;
    case 1:
      for (int k : {22, 24, 26, 28, 30, 32}) v.push_back("dance1." + num3(k));
      for (int k = 34; k <= 41; ++k) v.push_back("dance1." + num3(k));
      break;
    case 2:
      for (int k : {52, 54, 56, 57, 58, 60, 61, 62, 64, 65, 66, 68, 70}) v.push_back("dance2_" + num3(k));
      break;
    case 3:
      for (int k = 82; k <= 86; ++k) v.push_back("dance3_" + num3(k));
      for (int k = 88; k <= 92; ++k) v.push_back("dance3_" + num3(k));
      break;
    case 4:
      for (int k = 111; k <= 124; ++k) v.push_back("dance4." + num3(k));
      break;
    case 5:
      for (int k = 132; k <= 142; ++k) v.push_back("dance5." + num3(k));
      break;
    case 6:
      for (int k = 152; k <= 160; ++k) v.push_back("dance6." + num3(k));
      break;
  }
  return v;
}

Sheet danceSheet(int move) {
  const char* names[7] = {"base_dance", "dance_1", "dance_2", "dance_3", "dance_4", "dance_5", "dance_6"};
  const int tw[7] = {1024, 2048, 2048, 1024, 1024, 1024, 1024};
  std::vector<DancePose> poses = move == 0 ? baseDance() : danceMove(move);
  std::vector<std::string> fn = frameNames(move);
  std::vector<Frame> frames;
  // The names are read without a bounds check, so frameNames must supply at least as many as there
  // are poses.
  for (size_t i = 0; i < poses.size(); ++i) frames.push_back(trimmed(fn[i], dancePicture(poses[i])));
  return makeSheet(names[move], tw[move], 2048, std::move(frames));
}

// --- the floor -----------------------------------------------------------------

}  // namespace

void discoFloor(cairo_t* cr) {
  const double W = 768, H = 1064, horizon = 560;
  // The room: deep violet, lighter in the middle.
  vgrad(cr, 0, hex(0x2b1a5e), horizon, hex(0x5a2f8f));
  cairo_rectangle(cr, 0, 0, W, horizon);
  cairo_fill(cr);
  // Light beams from the ball.
  Pt ball{384, 66};
  const Rgba beams[6] = {pal::red, pal::sun, pal::purple, hex(0x35d0e0), pal::green, pal::blue};
  for (int i = 0; i < 6; ++i) {
    // The beams fan out downwards from 32 to 148 degrees, evenly about the vertical at 90. Each is
    // 0.14 radians wide and fades to nothing 900 away, before its far edge at about 1200.
    double a = kPi * (0.18 + 0.128 * i);
    cairo_move_to(cr, ball.x, ball.y);
    cairo_line_to(cr, ball.x + std::cos(a - 0.07) * 1200, ball.y + std::sin(a - 0.07) * 1200);
    cairo_line_to(cr, ball.x + std::cos(a + 0.07) * 1200, ball.y + std::sin(a + 0.07) * 1200);
    cairo_close_path(cr);
    rgrad(cr, ball, 900, alpha(beams[i], 0.32), alpha(beams[i], 0));
    cairo_fill(cr);
  }
  // Stars on the walls.
  std::mt19937 g(5);
  // Scales the raw generator by hand, dividing by 2 to the 32nd to get 0 up to but not including
  // 1. The standard fixes the output of mt19937 but not that of its distributions, so this keeps
  // the numbers alike across libraries.
  auto rnd = [&](double a, double b) { return a + (b - a) * (g() / 4294967296.0); };
  for (int i = 0; i < 40; ++i) {
    sparklePath(cr, {rnd(10, 758), rnd(140, horizon - 20)}, rnd(3, 8));
    set(cr, alpha(pal::white, rnd(0.3, 0.8)));
    cairo_fill(cr);
  }
  // The floor: glowing tiles in perspective.
  const Rgba tiles[6] = {hex(0xff5a7a), hex(0xffd23c), hex(0xc77dff), hex(0x3fd8e8), hex(0x6fe06a), hex(0x4a9cff)};
  const int cols = 8, rows = 7;
  auto at = [&](double u, double v) {  // u 0..1 across, v 0..1 from the horizon down
    // Rows grow taller towards the viewer. The first of the seven is about 50 high and the last
    // about 94, which gives the depth without a real projection.
    double y = horizon + (H - horizon) * v * v * 0.35 + (H - horizon) * v * 0.65;
    double spread = 0.78 + 0.75 * v;
    // The floor is about 839 wide at the horizon and 1645 at the bottom, so it overhangs the
    // picture of 768 on both sides and leaves no bare edge.
    return Pt{W / 2 + (u - 0.5) * W * spread * 1.4, y};
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      double u0 = c / double(cols), u1 = (c + 1) / double(cols), v0 = r / double(rows), v1 = (r + 1) / double(rows);
      // Neighbouring tiles compute their shared corners from the same fractions, so they meet
      // exactly. The corners are listed round the tile; another order would make a crossed shape.
      Pt a = at(u0, v0), b = at(u1, v0), cc = at(u1, v1), d = at(u0, v1);
      cairo_move_to(cr, a.x, a.y);
      cairo_line_to(cr, b.x, b.y);
      cairo_line_to(cr, cc.x, cc.y);
      cairo_line_to(cr, d.x, d.y);
      cairo_close_path(cr);
      // One column on shifts the colour by 5 and one row on by 3, neither a multiple of 6, so
      // tiles that share an edge never share a colour. The lit ones alternate like a chessboard.
      Rgba t = tiles[(r * 3 + c * 5) % 6];
      bool lit = (r + c) % 2 == 0;
      set(cr, lit ? mix(tone(t, -0.12), hex(0x2b1a5e), 0.25) : mix(tone(t, -0.6), hex(0x2b1a5e), 0.4));
      cairo_fill_preserve(cr);
      strokeWith(cr, hex(0x1c1040), 3);
    }
  // The spot she dances in.
  cairo_save(cr);
  cairo_translate(cr, 404, 760);
  // Flattens the round glow of 230 to about 64 in height, so it lies on the floor like a pool of
  // light.
  cairo_scale(cr, 1, 0.28);
  glow(cr, {0, 0}, 230, alpha(hex(0xfff3c0), 0.75));
  cairo_restore(cr);
  // The disco ball on its string.
  cairo_move_to(cr, ball.x, 0);
  cairo_line_to(cr, ball.x, ball.y - 40);
  strokeWith(cr, hex(0xc9c2e0), 3);
  glow(cr, ball, 90, alpha(pal::white, 0.5));
  circle(cr, ball, 42);
  rgrad(cr, ball + Pt{-12, -14}, 56, hex(0xffffff), hex(0x8d86b5));
  cairo_fill_preserve(cr);
  cairo_save(cr);
  // Uses up the circle left by the preserved fill and cuts the grid at the ball's edge, since the
  // lines reach 50 and the ball only 42.
  cairo_clip(cr);
  for (int i = -5; i <= 5; ++i) {
    cairo_move_to(cr, ball.x - 50, ball.y + i * 9);
    cairo_line_to(cr, ball.x + 50, ball.y + i * 9);
    cairo_move_to(cr, ball.x + i * 9 * (1 - std::fabs(i) * 0.04), ball.y - 50);
    cairo_line_to(cr, ball.x + i * 9 * (1 - std::fabs(i) * 0.04), ball.y + 50);
  }
  // All the grid lines go into one stroke, so the half-transparent colour is laid down once and
  // does not darken where they cross.
  strokeWith(cr, alpha(hex(0x5b5384), 0.6), 1.5);
  cairo_restore(cr);
  // The rim is drawn again outside the clip, which would have cut off its outer half, and it
  // covers the ends of the grid lines.
  circle(cr, ball, 42);
  strokeWith(cr, hex(0x5b5384), 3);
  sparklePath(cr, ball + Pt{-16, -18}, 12);
  set(cr, pal::white);
  cairo_fill(cr);
  // A darker band for the toggle, the moves left and the time bar.
  vgrad(cr, 820, alpha(hex(0x140a30), 0), 960, alpha(hex(0x140a30), 0.75));
  cairo_rectangle(cr, 0, 820, W, 244);
  cairo_fill(cr);
}

namespace {

// --- the buttons ---------------------------------------------------------------

// A pale tile with Nubik in the pose of the move, in greys: the scene tints
// the whole picture with the button's colour.
Pic moveButton(int n) {
  const double S = 167;
  Pic p(167, 167);
  Draw cr(p);
  roundRect(cr, 5, 5, S - 10, S - 10, 28);
  rgrad(cr, {S * 0.38, S * 0.3}, S * 0.8, hex(0xffffff), hex(0xc8c8c8));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x8a8a8a), 5);
  roundRect(cr, 14, 14, S - 28, S - 28, 22);
  strokeWith(cr, alpha(pal::white, 0.9), 3);
  // Her key pose of the move, in greys.
  std::vector<DancePose> m = danceMove(n);
  // Takes a frame from near the middle of the move. For the jump that is frame 5 at t = 0.56,
  // almost the highest point.
  DancePose d = m[m.size() / 2 - (n == 3 ? 0 : 1)];
  if (n == 1) d = m[3];
  // Near the middle of the spin she is narrow or mirrored. Frame 2 has a width of about 0.96 with
  // the arms already opening, so she can be recognised.
  if (n == 5) d = m[2];
  Pic fig = dancePicture(d);
  Rect b = fig.alphaBox();
  Pic grey(b.w, b.h);
  {
    Pic c = fig.crop(b);
    for (int y = 0; y < b.h; ++y) {
      const uint32_t* s = c.row(y);
      uint32_t* o = grey.row(y);
      for (int x = 0; x < b.w; ++x) {
        uint32_t px = s[x];
        uint32_t a = px >> 24, r = (px >> 16) & 255, g2 = (px >> 8) & 255, bl = px & 255;
        // Brightness weighted 30, 59 and 11 per cent. The line that follows squeezes it, so an
        // opaque black becomes 102 and an opaque white 187. The minimum with alpha is needed
        // because cairo's pixels are premultiplied and no channel may exceed alpha.
        uint32_t l = (r * 30 + g2 * 59 + bl * 11) / 100;
        // Lighter greys: the tint is the colour, the figure its shading.
        l = std::min<uint32_t>(a, l / 3 + a * 2 / 5);
        o[x] = (a << 24) | (l << 16) | (l << 8) | l;
      }
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before the surface is used
  // as a source.
  cairo_surface_mark_dirty(grey.surface());
  // The smaller factor wins, so the figure fits 122 by 128 without distortion, whichever side is
  // the longer.
  double k = std::min(122.0 / b.w, 128.0 / b.h);
  paint(cr, grey, S / 2 - b.w * k / 2, S / 2 - b.h * k / 2 + 2, k);
  // The move's number in a corner.
  text(cr, std::to_string(n), 30, {S - 30, S - 18}, hex(0xffffff), hex(0x6a6a6a), 3);
  return p;
}

Pic toggleFace(bool start) {
  Pic p(200, 104);
  Draw cr(p);
  Rgba c = start ? pal::green : pal::red;
  // The shadow has the same shape as the face, 2 to the right and 4 lower. A radius of 44 is half
  // the height of 88, which makes the ends fully round.
  roundRect(cr, 6, 8, 188, 88, 44);
  set(cr, alpha(hex(0x140a30), 0.45));
  cairo_fill(cr);
  roundRect(cr, 4, 4, 188, 88, 44);
  vgrad(cr, 4, tone(c, 0.3), 92, tone(c, -0.2));
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(c, -0.5), 4);
  roundRect(cr, 14, 10, 168, 30, 15);
  set(cr, alpha(pal::white, 0.3));
  cairo_fill(cr);
  // Symbol disc on the left.
  Pt s{50, 48};
  circle(cr, s, 28);
  fillKeep(cr, pal::white);
  strokeWith(cr, tone(c, -0.5), 3);
  if (start) {
    // The triangle reaches 9 to the left but 15 to the right of the disc's centre. Its centre of
    // mass is then only 1 off, so it looks centred.
    cairo_move_to(cr, s.x - 9, s.y - 14);
    cairo_line_to(cr, s.x + 15, s.y);
    cairo_line_to(cr, s.x - 9, s.y + 14);
    cairo_close_path(cr);
  } else {
    roundRect(cr, s.x - 12, s.y - 12, 24, 24, 4);
  }
  set(cr, tone(c, -0.35));
  cairo_fill(cr);
  text(cr, start ? "START" : "STOP", 32, {128, 60}, pal::white, tone(c, -0.55), 3);
  return p;
}

Pic banner(const std::string& words, int w, int h, bool clock) {
  Pic p(w, h);
  Draw cr(p);
  double size = h * 0.72;
  double x = clock ? w / 2.0 + 36 : w / 2.0;
  double tw = textWidth(cr, words, size);
  // Shrinks the text in steps of 2 until it fits, measuring again after each step. The clock
  // reserves 96 of the width, and plain banners keep 20.
  while (tw > w - (clock ? 96 : 20)) {
    size -= 2;
    tw = textWidth(cr, words, size);
  }
  text(cr, words, size, {x, h * 0.76}, pal::sun, pal::ink, 6);
  if (clock) {
    // Placed from the final text width, 44 left of the words, so the radius of 34 leaves a gap of
    // 10. With the widest text allowed in a banner of 491 the clock's centre is at 40, still
    // inside the picture.
    Pt c{x - tw / 2 - 44, h / 2.0};
    circle(cr, c, 34);
    fillKeep(cr, pal::white);
    strokeWith(cr, pal::ink, 5);
    cairo_move_to(cr, c.x, c.y);
    cairo_line_to(cr, c.x, c.y - 22);
    cairo_move_to(cr, c.x, c.y);
    cairo_line_to(cr, c.x + 15, c.y + 6);
    strokeWith(cr, pal::red, 5);
  } else {
    for (int s : {-1, 1}) {
      starPath(cr, {w / 2.0 + s * (tw / 2 + 2), h * 0.2}, 14, 6);
      fillKeep(cr, pal::white);
      strokeWith(cr, pal::ink, 2);
    }
  }
  return p;
}

// A picture multiplied by a colour, as the scene tints its buttons.
Pic tinted(const Pic& src, const int c[3]) {
  Pic out(src.w(), src.h());
  for (int y = 0; y < src.h(); ++y) {
    const uint32_t* s = src.row(y);
    uint32_t* o = out.row(y);
    for (int x = 0; x < src.w(); ++x) {
      uint32_t px = s[x], a = px >> 24;
      // A factor of 255 keeps a channel and 0 removes it; 200 times 130 / 255 gives 101, rounded
      // down. Channels can only shrink while alpha stays, so the pixels remain valid premultiplied
      // ones.
      uint32_t r = ((px >> 16) & 255) * uint32_t(c[0]) / 255, g = ((px >> 8) & 255) * uint32_t(c[1]) / 255,
               b = (px & 255) * uint32_t(c[2]) / 255;
      o[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(out.surface());
  return out;
}

// The review picture of the controls: each button dim and lit (with the
// scene's tints and white outline), the toggle's two faces, the messages.
void controlsGallery(const Out& o) {
  const int dim[6][3] = {{130, 30, 30}, {167, 146, 9}, {90, 9, 167}, {15, 115, 122}, {14, 95, 6}, {13, 60, 125}};
  const int lit[6][3] = {{255, 0, 0}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {0, 255, 0}, {1, 120, 240}};
  Pic g(1180, 760);
  Draw cr(g);
  set(cr, hex(0x2b1a5e));
  cairo_paint(cr);
  for (int n = 1; n <= 6; ++n) {
    Pic b = moveButton(n);
    double x = 20 + (n - 1) * 190;
    paint(cr, tinted(b, dim[n - 1]), x, 40);
    paint(cr, tinted(b, lit[n - 1]), x, 230);
    roundRect(cr, x + 5, 235, 157, 157, 28); // the lit outline follows the tile
    strokeWith(cr, pal::white, 3);
    text(cr, std::to_string(n) + " dim / lit", 18, {x + 83, 28}, pal::white);
  }
  paint(cr, toggleFace(true), 20, 430);
  paint(cr, toggleFace(false), 240, 430);
  paint(cr, banner("WELL DONE!", 495, 96, false), 480, 420);
  paint(cr, banner("TIME'S UP!", 491, 100, true), 480, 540);
  writePng(g, o.galleryPath("dance_controls.png"), true);
}

}  // namespace

std::vector<Job> danceJobs() {
  std::vector<Job> out;
  for (int m = 0; m <= 6; ++m) {
    const char* names[7] = {"base_dance", "dance_1", "dance_2", "dance_3", "dance_4", "dance_5", "dance_6"};
    // Captures m by value, because the job runs after this loop has ended and a reference would
    // then point to nothing.
    out.push_back({names[m], [m](const Out& o) { save(danceSheet(m), o); }});
  }
  out.push_back({"bg_dance", [](const Out& o) {
                   Pic p(768, 1064);
                   {
                     // The inner block ends the drawing context before the picture is written out.
                     Draw cr(p);
                     discoFloor(cr);
                   }
                   writeJpg(p, o.path("imgs/bg_dance.jpg"), 90);
                 }});
  out.push_back({"dance_buttons", [](const Out& o) {
                   for (int n = 1; n <= 6; ++n)
                     writePng(moveButton(n), o.path("imgs/dance/lettera_" + std::to_string(n) + ".png"));
                   writePng(toggleFace(true), o.path("imgs/dance/game.png"));
                   writePng(toggleFace(false), o.path("imgs/dance/stopgame.png"));
                   writePng(banner("WELL DONE!", 495, 96, false), o.path("imgs/dance/WellDone.png"));
                   writePng(banner("TIME'S UP!", 491, 100, true), o.path("imgs/dance/TimeExpired.png"));
                   // The review picture is made only when a gallery folder is given. It draws the
                   // controls afresh, so it does not depend on the files written above.
                   if (!o.gallery.empty()) controlsGallery(o);
                 }});
  return out;
}

}  // namespace nb::art

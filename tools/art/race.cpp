// The race's pictures: the gym with its treadmill, the moving belt, Nubik
// running (18 frames of one stride that loops, and standing still), the
// wall monitor behind the displays, the help strip, the record banner and
// the score plate. The record banner and the score plate serve the
// toilet-roll game too.
#include <cmath>
#include <cstdio>
#include <random>

#include "tools/art/catalog.h"
#include "tools/art/icons.h"
#include "tools/art/nubik.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

std::string numbered(const std::string& base, int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return base + "." + buf;
}

// The runner's picture (640 × 853, shown centred at canvas (384, 562)) puts
// her feet on the belt at canvas y ≈ 763.
constexpr int kRunW = 640, kRunH = 853;
constexpr double kRunK = 0.8;
// Her feet stay where the model at 8/9 would put them; the smaller figure
// keeps her antennae clear of the monitor.
constexpr double kRunDx = 318 * (8.0 / 9.0 - kRunK), kRunDy = 706 * (8.0 / 9.0 - kRunK);
// The belt, in canvas units: its back edge, front edge and half widths.
// Deep enough that her feet stay on it when a tall screen shrinks her
// towards her centre (canvas y 703 … 763).
constexpr double kBeltBack = 694, kBeltFront = 796, kBeltHalfBack = 150, kBeltHalfFront = 196;

// One stride in 18 frames: each foot lifts in turn, the arms swing against
// the feet, the body bobs twice per stride and the antennae bounce after it.
Pose runPose(int k) {
  double t = k / 18.0, w = 2 * kPi * t;
  Pose p;
  double s = std::sin(w);
  p.footLiftL = 44 * std::max(0.0, s);
  p.footLiftR = 44 * std::max(0.0, -s);
  p.squash = 0.03 * std::cos(2 * w);
  p.lean = 2.5 * s;
  p.headTilt = -2 * s;
  p.antL = -8 * std::sin(2 * w + 0.8) - 4;
  p.antR = -8 * std::sin(2 * w + 0.8) + 4;
  p.antBow = 5 * std::cos(2 * w);
  for (int side : {-1, 1}) {
    Pt rest = restHand(p, side);
    // A hand comes up and in while the foot on its side is down.
    double swing = side < 0 ? -s : s;
    Arm& a = side < 0 ? p.armL : p.armR;
    a.hand = rest + Pt{side * (14 - 22 * swing), -40 - 46 * swing};
    a.bend = side * (10 + 8 * swing);
  }
  p.mouth.open = 0.55 + 0.1 * std::cos(2 * w);
  p.mouth.smile = 1;
  p.mouth.width = 1.1;
  p.eyeL.style = p.eyeR.style = Eye::Open;
  p.eyeL.look = p.eyeR.look = {0, -0.2};
  p.blush = 0.9;
  return p;
}

// Her picture for the runner's sheet, the whole figure bobbing with the stride.
Pic runPicture(const Pose& p, double bob) {
  Pic pic(kRunW, kRunH);
  Draw cr(pic);
  cairo_translate(cr, kRunDx, kRunDy - bob);
  cairo_scale(cr, kRunK, kRunK);
  drawNubik(cr, p);
  return pic;
}

Sheet runSheet() {
  std::vector<Frame> f;
  for (int k = 0; k < 18; ++k) {
    double bob = 14 * std::fabs(std::cos(2 * kPi * k / 18.0));
    f.push_back(trimmed(numbered("corsa", k + 1), runPicture(runPose(k), bob)));
  }
  f.push_back(trimmed("nubik_ferma", runPicture(Pose{}, 0)));
  return makeSheet("run", 2048, 4096, std::move(f));
}

// The belt's trapezoid at canvas coordinates, with stripes that move towards
// the viewer by a third of their spacing per frame.
void beltPath(cairo_t* cr) {
  cairo_move_to(cr, 384 - kBeltHalfBack, kBeltBack);
  cairo_line_to(cr, 384 + kBeltHalfBack, kBeltBack);
  cairo_line_to(cr, 384 + kBeltHalfFront, kBeltFront);
  cairo_line_to(cr, 384 - kBeltHalfFront, kBeltFront);
  cairo_close_path(cr);
}

Pic beltPicture(int frame) {
  // Untrimmed 768 × 1024, centred on canvas (384, 532): picture = canvas − (0, 20).
  Pic pic(768, 1024);
  Draw cr(pic);
  cairo_translate(cr, 0, -20);
  beltPath(cr);
  vgrad(cr, kBeltBack, hex(0x3b3550), kBeltFront, hex(0x57506f));
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip(cr);
  // Stripes in perspective: evenly spaced along the belt, closer at the back.
  const int n = 6;
  for (int i = -1; i <= n; ++i) {
    double u = (i + frame / 3.0) / n;  // 0 back … 1 front
    if (u < 0 || u > 1) continue;
    double y = kBeltBack + (kBeltFront - kBeltBack) * (u * u * 0.35 + u * 0.65);
    double half = kBeltHalfBack + (kBeltHalfFront - kBeltHalfBack) * (y - kBeltBack) / (kBeltFront - kBeltBack);
    cairo_rectangle(cr, 384 - half, y - 2 - 2 * u, 2 * half, 4 + 4 * u);
    set(cr, alpha(hex(0x8a84a8), 0.55));
    cairo_fill(cr);
  }
  cairo_restore(cr);
  strokeWith(cr, hex(0x2a2440), 4);
  // The front roller.
  roundRect(cr, 384 - kBeltHalfFront - 6, kBeltFront - 4, 2 * kBeltHalfFront + 12, 18, 9);
  vgrad(cr, kBeltFront - 4, hex(0xc9c4dc), kBeltFront + 14, hex(0x7d7799));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x2a2440), 3);
  return pic;
}

Sheet beltSheet() {
  std::vector<Frame> f;
  const int names[3] = {1, 5, 9};
  for (int i = 0; i < 3; ++i) f.push_back(trimmed(numbered("scorrimento", names[i]), beltPicture(i)));
  return makeSheet("nastro", 2048, 128, std::move(f));
}

// A poster with a gold cup over the left wall.
void trophyPoster(cairo_t* cr) {
  roundRect(cr, 40, 420, 150, 190, 14);
  fillKeep(cr, pal::cream);
  strokeWith(cr, pal::blueDark, 5);
  icon::star(cr, {115, 470}, 60);
  cairo_move_to(cr, 80, 520);
  cairo_line_to(cr, 150, 520);
  cairo_curve_to(cr, 150, 570, 80, 570, 80, 520);
  fillKeep(cr, pal::sun);
  strokeWith(cr, pal::sunDark, 3);
  cairo_rectangle(cr, 105, 560, 20, 22);
  fillKeep(cr, pal::sun);
  strokeWith(cr, pal::sunDark, 3);
  roundRect(cr, 88, 580, 54, 14, 5);
  fillKeep(cr, pal::sunDark);
}

// The gym: a bright wall with a window, the treadmill's deck and rails
// around the belt, a floor in perspective, the cup's poster (unless
// `poster` is false). 768 × 1064, canvas y = picture y − 20.
void gym(cairo_t* cr, double k, bool poster = true) {
  const double W = 768, H = 1064, floorY = 760;
  cairo_save(cr);
  cairo_scale(cr, k, k);
  vgrad(cr, 0, hex(0xd8f1ff), floorY, hex(0xb6e1f7));
  cairo_rectangle(cr, 0, 0, W, floorY);
  cairo_fill(cr);
  for (int i = 0; i < 12; ++i) {
    cairo_rectangle(cr, i * 70 + 10, 0, 30, floorY);
    set(cr, alpha(pal::white, 0.18));
    cairo_fill(cr);
  }
  // A window on the right with a sunny park.
  const double wx = 470, wy = 110, ww = 250, wh = 260;
  cairo_save(cr);
  roundRect(cr, wx, wy, ww, wh, 24);
  cairo_clip(cr);
  vgrad(cr, wy, hex(0x7cc8f2), wy + wh, hex(0xe6f7ff));
  cairo_paint(cr);
  circle(cr, {wx + 190, wy + 70}, 32);
  fillKeep(cr, hex(0xffe27a));
  strokeWith(cr, alpha(pal::sunDark, 0.5), 3);
  for (int r = 0; r < 2; ++r) {
    cairo_new_path(cr);
    cairo_move_to(cr, wx - 10, wy + wh + 10);
    for (int i = 0; i <= 6; ++i)
      cairo_line_to(cr, wx - 10 + i * (ww + 20) / 6.0, wy + 170 + r * 40 - 22 * std::sin(i * 1.4 + r * 2.0));
    cairo_line_to(cr, wx + ww + 10, wy + wh + 10);
    cairo_close_path(cr);
    set(cr, r ? hex(0x6cc54f) : hex(0xa9dcb0));
    cairo_fill(cr);
  }
  cairo_restore(cr);
  roundRect(cr, wx, wy, ww, wh, 24);
  strokeWith(cr, pal::white, 16);
  cairo_move_to(cr, wx + ww / 2, wy);
  cairo_line_to(cr, wx + ww / 2, wy + wh);
  strokeWith(cr, pal::white, 10);
  // Bunting like the home screen's, in sporty colours.
  cairo_move_to(cr, 0, 30);
  cairo_curve_to(cr, 250, 90, 520, 90, 768, 30);
  strokeWith(cr, alpha(pal::woodDark, 0.7), 3);
  const Rgba flags[4] = {pal::blue, pal::sun, pal::red, pal::green};
  for (int i = 0; i < 12; ++i) {
    double t = (i + 0.5) / 12, x = 768 * t, y = 30 + 60 * 4 * t * (1 - t) * 0.98;
    cairo_move_to(cr, x - 18, y - 2);
    cairo_line_to(cr, x + 18, y - 2);
    cairo_line_to(cr, x, y + 32);
    cairo_close_path(cr);
    fillKeep(cr, flags[i % 4]);
    strokeWith(cr, alpha(pal::ink, 0.35), 2);
  }
  if (poster) trophyPoster(cr);

  // Skirting and floor.
  cairo_rectangle(cr, 0, floorY - 20, W, 22);
  vgrad(cr, floorY - 20, hex(0xffffff), floorY, hex(0xd6e6ee));
  cairo_fill(cr);
  vgrad(cr, floorY, hex(0x9fd4c7), H, hex(0x6aae9e));
  cairo_rectangle(cr, 0, floorY, W, H - floorY);
  cairo_fill(cr);
  for (int i = -10; i <= 10; ++i) {
    cairo_move_to(cr, 384 + i * 40, floorY);
    cairo_line_to(cr, 384 + i * 110, H);
  }
  strokeWith(cr, alpha(hex(0x3f7f70), 0.25), 2);

  // The treadmill around the belt (canvas y + 20 in this picture).
  cairo_translate(cr, 0, 20);
  // Shadow.
  cairo_save(cr);
  cairo_translate(cr, 384, kBeltFront + 30);
  cairo_scale(cr, 1, 0.18);
  glow(cr, {0, 0}, 300, alpha(hex(0x1e3b3a), 0.5));
  cairo_restore(cr);
  // The deck: a rounded box a little larger than the belt.
  cairo_move_to(cr, 384 - kBeltHalfBack - 26, kBeltBack - 12);
  cairo_line_to(cr, 384 + kBeltHalfBack + 26, kBeltBack - 12);
  cairo_line_to(cr, 384 + kBeltHalfFront + 34, kBeltFront + 8);
  cairo_line_to(cr, 384 + kBeltHalfFront + 34, kBeltFront + 40);
  cairo_line_to(cr, 384 - kBeltHalfFront - 34, kBeltFront + 40);
  cairo_line_to(cr, 384 - kBeltHalfFront - 34, kBeltFront + 8);
  cairo_close_path(cr);
  vgrad(cr, kBeltBack - 12, hex(0x6f8fe8), kBeltFront + 40, hex(0x2c5fb0));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x1c3d7a), 4);
  // Side rails from the deck's back corners up to hand height.
  for (int side : {-1, 1}) {
    double x0 = 384 + side * (kBeltHalfBack + 14), x1 = 384 + side * (kBeltHalfBack + 50);
    cairo_move_to(cr, x0, kBeltBack - 8);
    cairo_curve_to(cr, x0 + side * 10, 640, x1, 560, x1, 520);
    cairo_line_to(cr, x1 - side * 10, 470);
    strokeWith(cr, hex(0x1c3d7a), 18);
    cairo_move_to(cr, x0, kBeltBack - 8);
    cairo_curve_to(cr, x0 + side * 10, 640, x1, 560, x1, 520);
    cairo_line_to(cr, x1 - side * 10, 470);
    strokeWith(cr, hex(0xc9d3f0), 10);
    circle(cr, {x1 - side * 10, 470}, 12);
    fillKeep(cr, pal::red);
    strokeWith(cr, pal::redDark, 3);
  }
  cairo_restore(cr);
}

// The cup's poster alone, and the gym without it, cut to its box (x 36 … 194,
// y 416 … 614 of the gym's picture); k times as many pixels.
Pic trophyPart(double k, bool poster) {
  Pic p(int(158 * k), int(198 * k));
  Draw cr(p);
  cairo_translate(cr, -36 * k, -416 * k);
  if (poster) {
    cairo_scale(cr, k, k);
    trophyPoster(cr);
  } else {
    gym(cr, k, false);
  }
  return p;
}

// The wall monitor the seconds and metres are written on: 408 × 190,
// centred at canvas (245, 190); the digits stand on its dark screen.
Pic monitor() {
  Pic p(408, 190);
  Draw cr(p);
  roundRect(cr, 4, 4, 400, 182, 26);
  vgrad(cr, 4, hex(0x6f8fe8), 186, hex(0x2c5fb0));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x1c3d7a), 5);
  roundRect(cr, 20, 18, 368, 154, 16);
  vgrad(cr, 18, hex(0x1d2a48), 172, hex(0x2d3f63));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x0e1528), 3);
  // A faint gloss across the top of the screen.
  cairo_move_to(cr, 30, 28);
  cairo_line_to(cr, 378, 28);
  cairo_line_to(cr, 378, 60);
  cairo_curve_to(cr, 260, 74, 140, 52, 30, 80);
  cairo_close_path(cr);
  set(cr, alpha(pal::white, 0.08));
  cairo_fill(cr);
  // A divider between the seconds and the metres.
  cairo_move_to(cr, 36, 95);
  cairo_line_to(cr, 372, 95);
  strokeWith(cr, alpha(pal::sky, 0.35), 2);
  return p;
}

// The help strip: a finger swiping sideways, with arrows both ways.
Pic helpStrip() {
  Pic p(702, 135);
  Draw cr(p);
  roundRect(cr, 4, 4, 694, 127, 40);
  fillKeep(cr, alpha(pal::cream, 0.94));
  strokeWith(cr, pal::blueDark, 5);
  for (int side : {-1, 1}) {
    double x = 351 + side * 230;
    cairo_move_to(cr, 351 + side * 120, 67);
    cairo_line_to(cr, x, 67);
    strokeWith(cr, pal::orange, 12);
    cairo_move_to(cr, x + side * 26, 67);
    cairo_line_to(cr, x - side * 4, 42);
    cairo_line_to(cr, x - side * 4, 92);
    cairo_close_path(cr);
    fillKeep(cr, pal::orange);
    strokeWith(cr, pal::sunDark, 3);
  }
  text(cr, "SWIPE!", 40, {351, 80}, pal::blue, pal::white, 5);
  icon::finger(cr, {351 + 95, 40}, 80);
  return p;
}

}  // namespace

// The banner over a new best score, 648 × 151.
Pic recordBanner() {
  Pic p(648, 151);
  Draw cr(p);
  // A ribbon with folded ends.
  for (int side : {-1, 1}) {
    double x = 324 + side * 270;
    cairo_move_to(cr, x, 40);
    cairo_line_to(cr, x + side * 50, 40);
    cairo_line_to(cr, x + side * 30, 80);
    cairo_line_to(cr, x + side * 50, 120);
    cairo_line_to(cr, x, 120);
    cairo_close_path(cr);
    fillKeep(cr, pal::redDark);
    strokeWith(cr, tone(pal::redDark, -0.3), 3);
  }
  roundRect(cr, 54, 22, 540, 106, 30);
  vgrad(cr, 22, tone(pal::red, 0.2), 128, pal::red);
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::redDark, 5);
  for (int side : {-1, 1}) icon::star(cr, {324 + side * 235.0, 75}, 56);
  text(cr, "NEW RECORD!", 58, {324, 97}, pal::sun, pal::ink, 6);
  return p;
}

// The score plate, 318 × 105: a gold plaque the score is written under.
Pic scorePlate() {
  Pic p(318, 105);
  Draw cr(p);
  roundRect(cr, 4, 4, 310, 97, 30);
  vgrad(cr, 4, tone(pal::sun, 0.3), 101, pal::sunDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(pal::sunDark, -0.35), 5);
  roundRect(cr, 16, 14, 286, 77, 22);
  strokeWith(cr, alpha(pal::white, 0.6), 3);
  text(cr, "SCORE", 52, {159, 72}, pal::white, pal::ink, 5);
  return p;
}

std::vector<Job> raceJobs() {
  return {
      {"background_corsa",
       [](const Out& o) {
         for (int k : {1, 2}) {
           Pic p(768 * k, 1064 * k);
           {
             Draw cr(p);
             gym(cr, k);
           }
           writeJpg(p, o.path(k == 1 ? "imgs/background_corsa.jpg" : "imgs/background_corsa@2x.jpg"), 90);
         }
       }},
      {"trophy_poster",
       [](const Out& o) {
         for (int k : {1, 2}) {
           const std::string twin = k == 1 ? "" : "@2x";
           writePng(trophyPart(k, true), o.path("imgs/trophy_poster" + twin + ".png"));
           writePng(trophyPart(k, false), o.path("imgs/trophy_poster_wall" + twin + ".png"), true);
         }
       }},
      {"run", [](const Out& o) { save(runSheet(), o); }},
      {"nastro", [](const Out& o) { save(beltSheet(), o); }},
      {"schermo", [](const Out& o) { writePng(monitor(), o.path("imgs/schermo.png")); }},
      {"corsa_help", [](const Out& o) { writePng(helpStrip(), o.path("imgs/corsa_help.png")); }},
      {"newRecord", [](const Out& o) { writePng(recordBanner(), o.path("imgs/newRecord.png")); }},
      {"score", [](const Out& o) { writePng(scorePlate(), o.path("imgs/score.png")); }},
  };
}

}  // namespace nb::art

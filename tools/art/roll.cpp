// The toilet-roll game's pictures: the bathroom, the roll in its nine
// thinning stages (two frames each, for spinning), the hanging paper in 29
// frames that scroll one pattern period, and Nubik beside it: her body as one
// picture and her head as a 15-frame laughing animation laid over it.
#include <cmath>
#include <cstdio>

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

// Canvas places (768 × 1024). The roll's axis and length; the paper strip
// hangs from its front at x 152 … 360 from y 357 down.
const Pt kAxis{256, 372};
constexpr double kRollX0 = 146, kRollX1 = 366;
double rollRadius(int stage) { return stage >= 10 ? 24 : 80 - (stage - 1) * 5.0; }
// The roll and the paper pictures are 640 × 853, centred at (384, 618) and (384, 615).
const Pt kRollOrigin{384 - 320, 618 - 426.5};
const Pt kPaperOrigin{384 - 320, 615 - 426.5};
const Rect kStrip{88, 168, 208, 685};  // the paper's box in its picture

// Nubik beside the roll: her model at scale kM, her middle line at canvas
// x 574 and her feet at y 910.
constexpr double kM = 0.78;
void toCanvasFromModel(cairo_t* cr) {
  cairo_translate(cr, 574 - 318 * kM, 910 - 706 * kM);
  cairo_scale(cr, kM, kM);
}

const Rgba paper = hex(0xfffdf7), paperShade = hex(0xe9e2d6), tube = hex(0xc99a62), tubeDark = hex(0x8a6238);

Pic rollPicture(int stage, int frame) {
  Pic pic(640, 853);
  Draw cr(pic);
  cairo_translate(cr, -kRollOrigin.x, -kRollOrigin.y);
  double R = rollRadius(stage), capRx = 0.28 * R;
  double A = kAxis.y;
  if (stage < 10) {
    // The paper wound round the tube, a little bigger than its end cap.
    cairo_new_path(cr);
    cairo_move_to(cr, kRollX0, A - R);
    cairo_line_to(cr, kRollX1, A - R);
    cairo_line_to(cr, kRollX1, A + R);
    cairo_line_to(cr, kRollX0, A + R);
    cairo_curve_to(cr, kRollX0 - capRx * 1.3, A + R, kRollX0 - capRx * 1.3, A - R, kRollX0, A - R);
    cairo_close_path(cr);
    vgrad(cr, A - R, paperShade, A + R, hex(0xcfc6b8));
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    // Light along the top of the cylinder.
    cairo_rectangle(cr, kRollX0 - 40, A - R * 0.85, kRollX1 - kRollX0 + 40, R * 0.9);
    vgrad(cr, A - R * 0.85, alpha(paper, 0.95), A + R * 0.05, alpha(paper, 0));
    cairo_fill(cr);
    // Rows of quilted dots that turn with the roll: the two frames of a
    // stage are half a row apart.
    for (int j = 0; j < 12; ++j) {
      double phi = (j + (frame == 2 ? 0.5 : 0)) * kPi / 6;
      if (phi <= 0.05 || phi >= kPi - 0.05) continue;
      double y = A - R * std::cos(phi), squash = std::sin(phi);
      for (double x = kRollX0 + 14; x < kRollX1 - 6; x += 26) {
        ellipse(cr, {x + (j % 2) * 13, y}, 5, 4 * squash);
        set(cr, alpha(hex(0xb9ad9c), 0.55 * squash));
        cairo_fill(cr);
      }
    }
    cairo_restore(cr);
    strokeWith(cr, hex(0x9c8f7e), 3);
    // The end cap with the paper's rings.
    ellipse(cr, {kRollX1, A}, capRx, R);
    fillKeep(cr, paper);
    strokeWith(cr, hex(0x9c8f7e), 3);
    for (double r = 30; r < R - 4; r += 9) {
      ellipse(cr, {kRollX1, A}, 0.28 * r, r);
      strokeWith(cr, alpha(hex(0xb9ad9c), 0.6), 1.5);
    }
  }
  // The cardboard tube and the holder's rod inside it.
  if (stage >= 10) {
    cairo_rectangle(cr, kRollX0, A - R, kRollX1 - kRollX0, 2 * R);
    vgrad(cr, A - R, tone(tube, 0.2), A + R, tubeDark);
    cairo_fill_preserve(cr);
    strokeWith(cr, tone(tubeDark, -0.3), 3);
    for (double x = kRollX0 + (frame == 2 ? 20 : 0); x < kRollX1; x += 40) {
      cairo_move_to(cr, x, A - R);
      cairo_line_to(cr, x + 24, A + R);
    }
    strokeWith(cr, alpha(tubeDark, 0.5), 2);
  }
  ellipse(cr, {kRollX1, A}, 0.28 * 24, 24);
  fillKeep(cr, tube);
  strokeWith(cr, tubeDark, 2.5);
  ellipse(cr, {kRollX1, A}, 0.28 * 16, 16);
  fillKeep(cr, hex(0x5a3f24));
  circle(cr, {kRollX1 + 1, A}, 5);
  fillKeep(cr, hex(0xd9dde8));
  strokeWith(cr, hex(0x7d8296), 1.5);
  return pic;
}

Sheet rollSheet() {
  std::vector<Frame> f;
  for (int i = 0; i < 20; ++i) {
    int stage = i / 2 + 1, frame = i % 2 + 1;
    f.push_back(trimmed(numbered("rotolo", i), rollPicture(stage, frame)));
  }
  return makeSheet("rotolo", 1024, 1024, std::move(f));
}

// Paper frame k: the strip's pattern moved down by k × 4 px; 28 frames make
// one period of 112 px, so frame 28 looks like frame 0.
Pic paperPicture(int k) {
  Pic pic(640, 853);
  Draw cr(pic);
  const double x0 = kStrip.x, y0 = kStrip.y, w = kStrip.w, h = kStrip.h;
  cairo_rectangle(cr, x0, y0, w, h);
  set(cr, paper);
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip(cr);
  // Soft shade along both edges and where the sheet leaves the roll.
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x0 + w, 0);
  cairo_pattern_add_color_stop_rgba(g, 0, 0.75, 0.7, 0.62, 0.45);
  cairo_pattern_add_color_stop_rgba(g, 0.12, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.88, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(g, 1, 0.75, 0.7, 0.62, 0.45);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
  cairo_paint(cr);
  const double period = 112, shift = 4.0 * k;
  for (double y = y0 - period + std::fmod(shift, period); y < y0 + h; y += period) {
    // Perforation: a dotted line across the sheet.
    for (double x = x0 + 6; x < x0 + w; x += 12) {
      cairo_rectangle(cr, x, y, 6, 2.5);
      set(cr, alpha(hex(0xa99b86), 0.7));
      cairo_fill(cr);
    }
    // Quilted hearts between two perforations.
    for (int i = 0; i < 3; ++i) {
      heartPath(cr, {x0 + 38 + i * 66.0, y + period / 2}, 20);
      set(cr, alpha(pal::pink, 0.7));
      cairo_fill(cr);
    }
    for (int i = 0; i < 4; ++i) {
      circle(cr, {x0 + 6 + i * 66.0, y + period / 2 - 26}, 3);
      circle(cr, {x0 + 6 + i * 66.0, y + period / 2 + 26}, 3);
      set(cr, alpha(hex(0xc7bcac), 0.7));
      cairo_fill(cr);
    }
  }
  vgrad(cr, y0, alpha(hex(0x8f826e), 0.45), y0 + 34, alpha(hex(0x8f826e), 0));
  cairo_rectangle(cr, x0, y0, w, 34);
  cairo_fill(cr);
  cairo_restore(cr);
  return pic;
}

Sheet paperSheet() {
  std::vector<Frame> f;
  for (int k = 0; k <= 28; ++k) f.push_back(trimmed(numbered("carta", k), paperPicture(k), kStrip));
  return makeSheet("carta", 2048, 4096, std::move(f));
}

// Her pose beside the roll: cheerful, looking at the paper.
Pose besidePose() {
  Pose p;
  p.eyeL.look = p.eyeR.look = {-0.7, 0.2};
  p.mouth.open = 0.45;
  p.blush = 0.8;
  p.armL.hand = restHand(p, -1) + Pt{-30, -40};
  p.armL.bend = -14;
  return p;
}

// The head's laugh, frame i of 20 (the sheet keeps 15 of them).
Pose headPose(int i) {
  double t = i / 19.0, e = std::sin(kPi * t);
  Pose p = besidePose();
  p.headTilt = 9 * std::sin(4 * kPi * t) * e;
  p.antL = -10 * e + 6 * std::sin(6 * kPi * t);
  p.antR = 10 * e + 6 * std::sin(6 * kPi * t + 1);
  p.antBow = 6 * e;
  p.mouth.open = 0.45 + 0.5 * e;
  p.mouth.teeth = e > 0.5;
  if (e > 0.45) {
    p.eyeL.style = p.eyeR.style = Eye::Happy;
  } else {
    p.eyeL.look = p.eyeR.look = {-0.7 * (1 - e * 2), 0.2};
  }
  p.blush = 0.8 + 0.2 * e;
  return p;
}

// Everything of her above the neck (the head sprite) or below it (the body).
void clipHead(cairo_t* cr, const Pose& p, bool head) {
  double neck = anatomy(p).neck.y + 14;
  if (head) cairo_rectangle(cr, -400, -400, 1600, neck + 400);
  else cairo_rectangle(cr, -400, neck - 16, 1600, 1600);
  cairo_clip(cr);
}

Pic headPicture(const Pose& p) {
  // 576 × 768, shown at 0.9 centred at canvas (422, 534).
  Pic pic(576, 768);
  Draw cr(pic);
  cairo_translate(cr, 288, 384);
  cairo_scale(cr, 1 / 0.9, 1 / 0.9);
  cairo_translate(cr, -422, -534);
  toCanvasFromModel(cr);
  clipHead(cr, p, true);
  drawNubik(cr, p);
  return pic;
}

Sheet headSheet() {
  const int kept[15] = {0, 1, 2, 3, 5, 8, 9, 10, 12, 13, 14, 16, 17, 18, 19};
  // Every frame is cut by one box, so the head stays in place frame to frame.
  Rect box{};
  std::vector<Pic> pics;
  for (int i : kept) {
    pics.push_back(headPicture(headPose(i)));
    Rect b = pics.back().alphaBox();
    if (box.empty()) box = b;
    int x0 = std::min(box.x, b.x), y0 = std::min(box.y, b.y);
    box = {x0, y0, std::max(box.right(), b.right()) - x0, std::max(box.bottom(), b.bottom()) - y0};
  }
  std::vector<Frame> f;
  for (size_t n = 0; n < pics.size(); ++n) f.push_back(trimmed(numbered("nubik", kept[n]), pics[n], box));
  return makeSheet("testa", 1024, 2048, std::move(f));
}

Pic bodyPicture() {
  // 252 × 512, centred at canvas (574, 692).
  Pic pic(252, 512);
  Draw cr(pic);
  cairo_translate(cr, -(574 - 126), -(692 - 256));
  // Her shadow goes with her on every screen (her feet at canvas y 910).
  cairo_save(cr);
  cairo_translate(cr, 574, 916);
  cairo_scale(cr, 1, 0.2);
  glow(cr, {0, 0}, 118, alpha(hex(0x3a4a48), 0.45));
  cairo_restore(cr);
  toCanvasFromModel(cr);
  Pose p = besidePose();
  clipHead(cr, p, false);
  drawNubik(cr, p);
  return pic;
}

// The bathroom: mint tiles, a dark panel behind the displays, the roll's
// holder on the wall, a towel, a little plant, a tiled floor.
void bathroom(cairo_t* cr, double k) {
  const double W = 768, H = 1064, floorY = 900;
  cairo_save(cr);
  cairo_scale(cr, k, k);
  vgrad(cr, 0, hex(0xc8f0e8), floorY, hex(0xa6e0d6));
  cairo_rectangle(cr, 0, 0, W, floorY);
  cairo_fill(cr);
  for (double y = 0; y < floorY; y += 64)
    for (double x = 0; x < W; x += 64) {
      roundRect(cr, x + 3, y + 3, 58, 58, 8);
      set(cr, alpha(pal::white, 0.22));
      cairo_fill(cr);
    }
  // A wave border of darker tiles at hand height.
  cairo_rectangle(cr, 0, 600, W, 40);
  set(cr, hex(0x5fc2b5));
  cairo_fill(cr);
  for (double x = 0; x < W; x += 64) {
    circle(cr, {x + 32, 620}, 10);
    set(cr, alpha(pal::white, 0.5));
    cairo_fill(cr);
  }
  // The panel the seconds and metres are written on (canvas y 10 … 200).
  roundRect(cr, 112, 30, 500, 190, 24);
  vgrad(cr, 30, hex(0x2c5fb0), 220, hex(0x1d2a48));
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::white, 6);
  // The holder on the wall: a plate and an arm reaching to the roll's axis.
  const double ay = kAxis.y + 20;
  roundRect(cr, kRollX1 + 10, ay - 46, 30, 92, 12);
  vgrad(cr, ay - 46, hex(0xf4f6fb), ay + 46, hex(0x9aa0b4));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x6d7387), 3);
  // A towel on a rail, right.
  roundRect(cr, 560, 240, 180, 12, 6);
  fillKeep(cr, hex(0xd9dde8));
  strokeWith(cr, hex(0x6d7387), 2);
  roundRect(cr, 590, 246, 120, 200, 16);
  fillKeep(cr, pal::pink);
  strokeWith(cr, hex(0xd9789a), 3);
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, 590, 400 + i * 12, 120, 5);
    set(cr, alpha(pal::white, 0.7));
    cairo_fill(cr);
  }
  // A plant in a pot, left low.
  for (int i = 0; i < 5; ++i) {
    double a = kPi * (0.15 + 0.175 * i);
    cairo_save(cr);
    cairo_translate(cr, 70, 780);
    cairo_rotate(cr, -a + kPi / 2);
    ellipse(cr, {0, -50}, 16, 52);
    fillKeep(cr, pal::green);
    strokeWith(cr, pal::greenDark, 3);
    cairo_restore(cr);
  }
  roundRect(cr, 34, 770, 72, 70, 14);
  fillKeep(cr, pal::orange);
  strokeWith(cr, pal::sunDark, 3);
  // Floor.
  vgrad(cr, floorY, hex(0xf6efe4), H, hex(0xdccfbd));
  cairo_rectangle(cr, 0, floorY, W, H - floorY);
  cairo_fill(cr);
  for (double x = -400; x < W + 400; x += 80) {
    cairo_move_to(cr, 384 + (x - 384) * 0.6, floorY);
    cairo_line_to(cr, x, H);
  }
  for (double y = floorY + 40; y < H; y += 55) {
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, W, y);
  }
  strokeWith(cr, alpha(hex(0xb5a58e), 0.4), 2);
  cairo_restore(cr);
}

}  // namespace

std::vector<Job> rollJobs() {
  return {
      {"background_rotolo",
       [](const Out& o) {
         for (int k : {1, 2}) {
           Pic p(768 * k, 1064 * k);
           {
             Draw cr(p);
             bathroom(cr, k);
           }
           writeJpg(p, o.path(k == 1 ? "imgs/background_rotolo.jpg" : "imgs/background_rotolo@2x.jpg"), 90);
         }
       }},
      {"rotolo", [](const Out& o) { save(rollSheet(), o); }},
      {"carta", [](const Out& o) { save(paperSheet(), o); }},
      {"testa", [](const Out& o) { save(headSheet(), o); }},
      {"corpo_rotolo", [](const Out& o) { writePng(bodyPicture(), o.path("imgs/corpo_rotolo.png")); }},
  };
}

}  // namespace nb::art

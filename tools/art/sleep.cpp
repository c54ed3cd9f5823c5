// The sleep scene's pictures: the bedroom at night and Nubik asleep, tucked
// under her quilt with her night cap on.
#include <cmath>
#include <random>

#include "tools/art/dice.h"
#include "tools/art/catalog.h"
#include "tools/art/icons.h"
#include "tools/art/nubik.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

// Her picture is 449 × 606 centred on the canvas; her model is drawn at kS.
constexpr double kS = 0.7;
const Pt kModelAt{224.5 - 318 * kS, 96 - 177 * kS};

Pose asleep() {
  Pose p;
  p.eyeL.style = p.eyeR.style = Eye::Closed;
  p.headTilt = -8;
  p.antL = -16;
  p.antR = 8;
  p.antBow = -8;
  p.mouth.open = 0.12;
  p.mouth.round = 1;
  p.mouth.width = 0.6;
  p.blush = 0.9;
  p.breath = 0.5;
  p.armL.hand = anatomy(p).belly + Pt{-40, 30};
  p.armR.hand = anatomy(p).belly + Pt{40, 30};
  return p;
}

Pic sleeping() {
  Pic pic(449, 606);
  Draw cr(pic);
  Pose p = asleep();
  cairo_save(cr);
  cairo_translate(cr, kModelAt.x, kModelAt.y);
  cairo_scale(cr, kS, kS);
  drawNubik(cr, p);
  // The night cap over her head, its bobble hanging to one side.
  Anatomy a = anatomy(p);
  Pt top = onHead(p, {0, -96});
  cairo_new_path(cr);
  Pt l = onHead(p, {-80, -58}), r = onHead(p, {80, -58}), tip = onHead(p, {126, -160});
  cairo_move_to(cr, l.x, l.y);
  cairo_curve_to(cr, l.x, top.y - 60, tip.x - 60, tip.y, tip.x, tip.y);
  cairo_curve_to(cr, tip.x - 10, tip.y + 60, r.x + 10, r.y - 40, r.x, r.y);
  cairo_close_path(cr);
  fillKeep(cr, pal::purple);
  strokeWith(cr, pal::purpleDark, 6);
  cairo_move_to(cr, l.x, l.y);
  cairo_line_to(cr, r.x, r.y);
  strokeWith(cr, pal::white, 22);
  circle(cr, tip, 20);
  fillKeep(cr, pal::white);
  strokeWith(cr, pal::grey, 4);
  (void)a;
  cairo_restore(cr);
  // The quilt over her from the belly down.
  double qy = 350;
  cairo_new_path(cr);
  cairo_move_to(cr, 14, qy + 20);
  cairo_curve_to(cr, 120, qy - 14, 330, qy - 14, 435, qy + 20);
  cairo_line_to(cr, 445, 600);
  cairo_line_to(cr, 4, 600);
  cairo_close_path(cr);
  vgrad(cr, qy, hex(0xffb3c7), 600, hex(0xf48fb1));
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  for (double x = 40; x < 449; x += 70)
    for (double y = qy + 40; y < 606; y += 70) {
      heartPath(cr, {x + (int(y / 70) % 2) * 35, y}, 18);
      set(cr, alpha(pal::white, 0.55));
      cairo_fill(cr);
    }
  cairo_restore(cr);
  strokeWith(cr, hex(0xd9789a), 5);
  // Zzz.
  const double zs[3] = {34, 28, 22};
  for (int i = 0; i < 3; ++i) text(cr, "Z", zs[i], {350 + i * 30.0, 200 - i * 34.0}, pal::white, pal::blueDark, 4);
  return pic;
}

// A night light on the little table, left of the bed.
void nightLight(cairo_t* cr) {
  roundRect(cr, 20, 640, 90, 150, 10);
  fillKeep(cr, pal::wood);
  strokeWith(cr, pal::woodDark, 3);
  glow(cr, {65, 590}, 80, alpha(hex(0xffe6a0), 0.45));
  cairo_move_to(cr, 35, 620);
  cairo_line_to(cr, 95, 620);
  cairo_line_to(cr, 80, 560);
  cairo_line_to(cr, 50, 560);
  cairo_close_path(cr);
  fillKeep(cr, hex(0xffe6a0));
  strokeWith(cr, pal::sunDark, 3);
  roundRect(cr, 58, 620, 14, 22, 4);
  fillKeep(cr, pal::woodDark);
}

// The bedroom at night: deep blue wall with little stars, a window with the
// moon, the bed Nubik sleeps in, a night light (unless `light` is false).
// 768 × 1064, canvas y + 20.
void bedroom(cairo_t* cr, double k, bool light = true) {
  const double W = 768, H = 1064, floorY = 840;
  cairo_save(cr);
  cairo_scale(cr, k, k);
  vgrad(cr, 0, hex(0x1d2a5a), floorY, hex(0x34407a));
  cairo_rectangle(cr, 0, 0, W, floorY);
  cairo_fill(cr);
  Dice d(5);
  for (int i = 0; i < 40; ++i) {
    starPath(cr, {d(10, W - 10), d(10, floorY - 200)}, d(4, 8), d(2, 3.5));
    set(cr, alpha(hex(0xfff1b0), d(0.25, 0.6)));
    cairo_fill(cr);
  }
  // The window with the moon.
  const double wx = 460, wy = 100, ww = 240, wh = 230;
  cairo_save(cr);
  roundRect(cr, wx, wy, ww, wh, 24);
  cairo_clip(cr);
  vgrad(cr, wy, hex(0x0c1438), wy + wh, hex(0x2a3a78));
  cairo_paint(cr);
  glow(cr, {wx + 150, wy + 90}, 90, alpha(hex(0xfff3c0), 0.5));
  // A crescent: the moon's disc less a disc beside it.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_save(cr);
  cairo_new_path(cr);
  circle(cr, {wx + 150, wy + 90}, 44);
  cairo_clip(cr);
  cairo_new_path(cr);
  circle(cr, {wx + 150, wy + 90}, 44);
  cairo_new_sub_path(cr);
  circle(cr, {wx + 172, wy + 76}, 40);
  set(cr, hex(0xfff1b0));
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (int i = 0; i < 8; ++i) {
    sparklePath(cr, {wx + d(20, ww - 20), wy + d(20, wh - 20)}, d(4, 8));
    set(cr, pal::white);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  roundRect(cr, wx, wy, ww, wh, 24);
  strokeWith(cr, hex(0xb7c2ef), 14);
  cairo_move_to(cr, wx + ww / 2, wy);
  cairo_line_to(cr, wx + ww / 2, wy + wh);
  strokeWith(cr, hex(0xb7c2ef), 9);
  // Floor.
  vgrad(cr, floorY, hex(0x5a4a7a), H, hex(0x3e3260));
  cairo_rectangle(cr, 0, floorY, W, H - floorY);
  cairo_fill(cr);
  // The bed: headboard behind her head, the mattress and its legs.
  roundRect(cr, 130, 300, 508, 300, 120);
  vgrad(cr, 300, hex(0xb58ae0), 600, hex(0x7a5ab8));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x4e3a82), 6);
  for (int i = 0; i < 3; ++i) {
    circle(cr, {254 + i * 130.0, 380}, 12);
    set(cr, alpha(pal::white, 0.5));
    cairo_fill(cr);
  }
  ellipse(cr, {384, 400}, 170, 60);  // the pillow
  fillKeep(cr, hex(0xeef0ff));
  strokeWith(cr, hex(0xa6acd6), 4);
  roundRect(cr, 100, 700, 568, 150, 40);
  vgrad(cr, 700, hex(0xf48fb1), 850, hex(0xc9607f));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x8e3a58), 5);
  for (int s : {-1, 1}) {
    roundRect(cr, 384 + s * 250 - 18, 840, 36, 70, 10);
    fillKeep(cr, pal::wood);
    strokeWith(cr, pal::woodDark, 3);
  }
  if (light) nightLight(cr);
  cairo_restore(cr);
}

// The night light alone, and the bedroom without it, cut to its box (x 0 … 150,
// y 500 … 800 of the bedroom's picture); k times as many pixels.
Pic nightLightPart(double k, bool light) {
  Pic p(int(150 * k), int(300 * k));
  Draw cr(p);
  cairo_translate(cr, 0, -500 * k);
  if (light) {
    cairo_scale(cr, k, k);
    nightLight(cr);
  } else {
    bedroom(cr, k, false);
  }
  return p;
}

}  // namespace

std::vector<Job> sleepJobs() {
  return {
      {"background_dorme",
       [](const Out& o) {
         for (int k : {1, 2}) {
           Pic p(768 * k, 1064 * k);
           {
             Draw cr(p);
             bedroom(cr, k);
           }
           writeJpg(p, o.path(k == 1 ? "imgs/background_dorme.jpg" : "imgs/background_dorme@2x.jpg"), 90);
         }
       }},
      {"night_light",
       [](const Out& o) {
         for (int k : {1, 2}) {
           const std::string twin = k == 1 ? "" : "@2x";
           writePng(nightLightPart(k, true), o.path("imgs/night_light" + twin + ".png"));
           writePng(nightLightPart(k, false), o.path("imgs/night_light_wall" + twin + ".png"), true);
         }
       }},
      {"dorme_sola", [](const Out& o) { writePng(sleeping(), o.path("imgs/dorme_sola.png")); }},
  };
}

}  // namespace nb::art

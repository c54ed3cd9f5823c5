// The home screen's pictures: the room behind Nubik, the button bar, the back
// key, the jigsaw icon and the unlock message.
#include <cmath>
#include <random>

#include "tools/art/dice.h"
#include "tools/art/catalog.h"
#include "tools/art/icons.h"
#include "tools/art/nubik.h"
#include "tools/art/palette.h"
#include "tools/art/stage.h"

namespace nb::art {

namespace {

// A small deterministic generator for scattering details.
// --- the room ----------------------------------------------------------------
// Drawn in units of the 768 × 1064 picture; k scales it for the "@2x" twin.
// The picture is centred on the canvas, so canvas y = picture y − 20.
void room(cairo_t* cr, double k) {
  // The wall covers y 0 to 700 and the floor the 364 units below it. Later shapes hide earlier
  // ones, so the painting order, from wall and window through curtains and floor to the rug and
  // the light, is also the depth order. The scale stays on until the last restore, so no
  // coordinate below needs k.
  const double W = 768, H = 1064, floorY = 700;
  cairo_save(cr);
  cairo_scale(cr, k, k);
  // Wall: warm peach, lighter towards the window.
  vgrad(cr, 0, hex(0xffe3c4), floorY, hex(0xffcf9f));
  cairo_rectangle(cr, 0, 0, W, floorY);
  cairo_fill(cr);
  // Wallpaper: soft vertical stripes and little hearts.
  for (int i = 0; i < 13; ++i) {
    cairo_rectangle(cr, i * 64 + 20, 0, 24, floorY);
    set(cr, alpha(pal::white, 0.16));
    cairo_fill(cr);
  }
  Dice d(7);
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 12; ++i) {
      // Odd rows shift by 32, half the column step, which staggers the pattern. Even rows fall
      // between the stripes, and odd rows sit on them: in row 1 the first heart is at x 96, the
      // middle of the stripe from 84 to 108.
      Pt c{i * 64 + 64.0 + (j % 2) * 32, j * 80 + 40.0};
      heartPath(cr, c, 12);
      set(cr, alpha(hex(0xf7a98a), 0.35));
      cairo_fill(cr);
    }

  // Window behind Nubik, with the hills outside for depth.
  const double wx = 170, wy = 150, ww = 400, wh = 360;
  // The clip keeps sky, sun, hills and tree inside the rounded pane, so they may overrun it
  // freely. It is undone by the restore after the tree; without that, the frame, curtains and
  // everything later would be cut off at the pane.
  cairo_save(cr);
  roundRect(cr, wx, wy, ww, wh, 28);
  cairo_clip(cr);
  vgrad(cr, wy, hex(0x7cc8f2), wy + wh, hex(0xdff4fd));
  cairo_paint(cr);
  glow(cr, {wx + 310, wy + 80}, 110, alpha(hex(0xfff6c8), 0.9));
  circle(cr, {wx + 310, wy + 80}, 38);
  fillKeep(cr, hex(0xffe27a));
  strokeWith(cr, alpha(pal::sunDark, 0.5), 3);
  // Each cloud is four overlapping circles placed relative to its first one. Offsets and radii are
  // both multiplied by s, so the second cloud keeps the shape at 0.7 of the size.
  for (auto [cx, cy, s] : {std::tuple{wx + 90.0, wy + 70.0, 1.0}, {wx + 230.0, wy + 120.0, 0.7}}) {
    for (auto [dx, dy, r] : {std::tuple{0.0, 0.0, 26.0}, {28.0, -10.0, 30.0}, {58.0, 2.0, 22.0}, {26.0, 10.0, 24.0}}) {
      circle(cr, {cx + dx * s, cy + dy * s}, r * s);
      set(cr, alpha(pal::white, 0.95));
      cairo_fill(cr);
    }
  }
  // Three rows of hills, paler with distance.
  const Rgba hills[3] = {hex(0xa9dcb0), hex(0x86cc7c), hex(0x5fb85a)};
  for (int r = 0; r < 3; ++r) {
    // The rows have base lines at y 380, 425 and 470 and are painted far to near, so each covers
    // the foot of the one behind. The r terms shift the waves so that the rows don't run parallel.
    // Points start and end 10 units outside the pane to hide the side edges behind the clip.
    double base = wy + 230 + r * 45;
    cairo_new_path(cr);
    cairo_move_to(cr, wx - 10, wy + wh + 10);
    for (int i = 0; i <= 8; ++i) {
      double x = wx - 10 + i * (ww + 20) / 8.0;
      double y = base - 30 * std::sin(i * 1.3 + r * 2.1) - 12 * std::cos(i * 2.7 + r);
      cairo_line_to(cr, x, y);
    }
    cairo_line_to(cr, wx + ww + 10, wy + wh + 10);
    cairo_close_path(cr);
    set(cr, hills[r]);
    cairo_fill(cr);
  }
  // A tree on the nearest hill.
  roundRect(cr, wx + 66, wy + 250, 12, 46, 5);
  set(cr, pal::woodDark);
  cairo_fill(cr);
  for (auto [dx, dy, r] : {std::tuple{72.0, 236.0, 30.0}, {54.0, 250.0, 22.0}, {92.0, 252.0, 22.0}}) {
    circle(cr, {wx + dx, wy + dy}, r);
    set(cr, hex(0x3f9f4a));
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // Frame and cross bars.
  roundRect(cr, wx, wy, ww, wh, 28);
  // The stroke is centred on the pane's edge, 9 units to either side, so it covers the rim of the
  // clipped view. The thin brown line that follows is drawn 9 units out, right on the outer edge
  // of this frame.
  strokeWith(cr, hex(0xffffff), 18);
  roundRect(cr, wx - 9, wy - 9, ww + 18, wh + 18, 34);
  strokeWith(cr, alpha(pal::woodDark, 0.45), 3);
  cairo_move_to(cr, wx + ww / 2, wy);
  cairo_line_to(cr, wx + ww / 2, wy + wh);
  cairo_move_to(cr, wx, wy + wh * 0.45);
  cairo_line_to(cr, wx + ww, wy + wh * 0.45);
  strokeWith(cr, hex(0xffffff), 12);
  // Sill.
  roundRect(cr, wx - 30, wy + wh + 2, ww + 60, 22, 10);
  fillKeep(cr, hex(0xfffaf2));
  strokeWith(cr, alpha(pal::woodDark, 0.5), 3);
  // Curtains.
  for (int side : {-1, 1}) {
    // One piece of code draws both curtains: x0 is the outer edge and subtracting side times a
    // distance moves towards the middle. On the left x0 is 110 and the top inner corner 220; on
    // the right they are 630 and 520.
    double x0 = side < 0 ? wx - 60 : wx + ww + 60;
    cairo_new_path(cr);
    cairo_move_to(cr, x0, wy - 30);
    cairo_line_to(cr, x0 - side * 110, wy - 30);
    cairo_curve_to(cr, x0 - side * 80, wy + 120, x0 - side * 40, wy + 170, x0 - side * 60, wy + wh + 60);
    cairo_line_to(cr, x0, wy + wh + 60);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(x0 - side * 110, 0, x0, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.55, 0.55);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.97, 0.42, 0.45);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.85, 0.32, 0.38);
    cairo_set_source(cr, g);
    // The context holds its own reference to the pattern once it is the source, so dropping ours
    // here is fine and avoids a leak. The fill afterwards still uses it.
    cairo_pattern_destroy(g);
    cairo_fill_preserve(cr);
    strokeWith(cr, alpha(pal::redDark, 0.6), 3);
    for (int f = 1; f < 4; ++f) {
      // Folds start at the quarter points of the top edge, at x 137.5, 165 and 192.5 on the left,
      // and lean back towards the outer edge on their way down.
      double fx = x0 - side * 110 * f / 4.0;
      cairo_move_to(cr, fx, wy - 24);
      cairo_curve_to(cr, fx + side * 8, wy + 150, fx + side * 16, wy + 260, fx + side * 6, wy + wh + 56);
    }
    strokeWith(cr, alpha(pal::redDark, 0.25), 3);
    // Tie-back.
    roundRect(cr, x0 - side * 66 - 14, wy + 180, 28, 16, 8);
    fillKeep(cr, pal::sun);
    strokeWith(cr, pal::sunDark, 2);
  }
  // The rail spans y 108 to 122 and is painted after the curtains, so it hides their straight top
  // edges at y 120.
  roundRect(cr, wx - 90, wy - 42, ww + 180, 14, 7);
  fillKeep(cr, pal::wood);
  strokeWith(cr, pal::woodDark, 3);

  // Bunting across the top of the wall.
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 40);
  cairo_curve_to(cr, 250, 110, 520, 110, 768, 40);
  strokeWith(cr, alpha(pal::woodDark, 0.7), 3);
  const Rgba flags[5] = {pal::red, pal::sun, pal::green, pal::blue, pal::purple};
  for (int i = 0; i < 13; ++i) {
    // The half step centres the row: the first flag is at x 29.5 and the last at 738.5, equally
    // far from the two sides. Colours repeat after five flags.
    double t = (i + 0.5) / 13;
    double x = 768 * t, y = 40 + 70 * 4 * t * (1 - t) * 0.98;
    cairo_new_path(cr);
    cairo_move_to(cr, x - 20, y - 2);
    cairo_line_to(cr, x + 20, y - 2);
    cairo_line_to(cr, x, y + 36);
    cairo_close_path(cr);
    fillKeep(cr, flags[i % 5]);
    strokeWith(cr, alpha(pal::ink, 0.35), 2);
  }

  // Skirting board.
  cairo_rectangle(cr, 0, floorY - 24, W, 26);
  vgrad(cr, floorY - 24, hex(0xfff6ea), floorY, hex(0xf1d9bd));
  cairo_fill(cr);
  // Wooden floor in perspective towards a point behind Nubik.
  vgrad(cr, floorY, hex(0xe0a56c), H, hex(0xb97442));
  cairo_rectangle(cr, 0, floorY, W, H - floorY);
  cairo_fill(cr);
  Pt vp{384, 300};
  for (int i = -12; i <= 12; ++i) {
    double xb = 384 + i * 90;
    // Boards are spaced 90 apart at the bottom edge, and t pulls them towards the vanishing point
    // at the floor line. Here t is 400 / 764, about 0.52, so the board ending at x 474 starts near
    // 431. The loop runs well past the picture's sides because outer boards still cross the far
    // part of the floor: i = 8 ends at x 1104 but starts near 761.
    double t = (floorY - vp.y) / (H - vp.y);
    cairo_move_to(cr, vp.x + (xb - vp.x) * t, floorY);
    cairo_line_to(cr, xb, H);
  }
  strokeWith(cr, alpha(pal::woodDark, 0.35), 2.5);
  // The gap grows before it is added, so the cross lines spread out towards the viewer: about y
  // 730, 768, 818, 880 and 961.
  for (double y = floorY + 30, gap = 30; y < H; gap *= 1.28, y += gap) {
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, W, y);
  }
  strokeWith(cr, alpha(pal::woodDark, 0.18), 2);

  // The rug she stands on (her feet at canvas y ≈ 758 → picture 778).
  Pt rug{stage::kPet.x - 42, 792};
  // Ellipses go from largest to smallest; each leaves a ring of the one before it visible.
  // Reversing the order would leave just the biggest.
  for (auto [rx, ry, c] : {std::tuple{270.0, 78.0, hex(0xff9fb8)}, {228.0, 62.0, hex(0xfff1e0)},
                           {184.0, 48.0, hex(0x9be3e8)}, {134.0, 33.0, hex(0xfff1e0)}}) {
    ellipse(cr, rug, rx, ry);
    fillKeep(cr, c);
    strokeWith(cr, alpha(pal::ink, 0.15), 2);
  }
  // Her soft shadow.
  cairo_save(cr);
  cairo_translate(cr, stage::kPet.x - 42 + 0, 778);
  // Squashing the y axis turns the round glow into a flat one, 140 wide to each side but only
  // about 31 high. The translate has to come first, or 778 would be scaled too.
  cairo_scale(cr, 1, 0.22);
  glow(cr, {0, 0}, 140, alpha(hex(0x5a3a2a), 0.4));
  cairo_restore(cr);

  // Warm light from the window and a gentle vignette.
  cairo_new_path(cr);
  // The light starts narrower than the window, x 210 to 530 at y 510, and widens to 30 to 710 at y
  // 1000, where its alpha reaches 0 and no lower edge shows.
  cairo_move_to(cr, wx + 40, wy + wh);
  cairo_line_to(cr, wx + ww - 40, wy + wh);
  cairo_line_to(cr, wx + ww + 140, floorY + 300);
  cairo_line_to(cr, wx - 140, floorY + 300);
  cairo_close_path(cr);
  vgrad(cr, wy + wh, alpha(hex(0xfff3c8), 0.32), floorY + 300, alpha(hex(0xfff3c8), 0));
  cairo_fill(cr);
  // The vignette is clear within about 372 units of its centre and darkens outwards. The outer
  // radius of about 830 lies beyond the farthest corner, some 700 away, so the corners get an
  // alpha near 0.2 rather than the full 0.28.
  cairo_pattern_t* v = cairo_pattern_create_radial(W / 2, H * 0.45, H * 0.35, W / 2, H * 0.45, H * 0.78);
  cairo_pattern_add_color_stop_rgba(v, 0, 0.3, 0.15, 0.1, 0);
  cairo_pattern_add_color_stop_rgba(v, 1, 0.3, 0.15, 0.1, 0.28);
  cairo_set_source(cr, v);
  cairo_pattern_destroy(v);
  cairo_paint(cr);
  cairo_restore(cr);
}

// --- the button bar -------------------------------------------------------------

// Frame of a need meter: a ring round the 70 × 70 window where the red square
// and the green bar show through (window at x 20–90, y 34–104), and a badge.
Pic meterFrame(void (*badge)(cairo_t*, Pt, double), Rgba ring) {
  Pic p(126, 138);
  Draw cr(p);
  cairo_new_path(cr);
  roundRect(cr, 8, 22, 94, 94, 22);
  roundRect(cr, 20, 34, 70, 70, 6);
  // With the even-odd rule the inner rectangle becomes a hole, whatever direction the two outlines
  // run in. The rule stays set on this context, so the badge is filled under it as well.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  vgrad(cr, 22, tone(ring, 0.3), 116, tone(ring, -0.15));
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(ring, -0.5), 3);
  roundRect(cr, 12, 26, 86, 86, 19);
  strokeWith(cr, alpha(pal::white, 0.45), 2);
  // Badge top right.
  Pt c{100, 28};
  circle(cr, c, 25);
  fillKeep(cr, pal::white);
  strokeWith(cr, tone(ring, -0.5), 3);
  badge(cr, c, 36);
  return p;
}

Pic roundKey(int w, int h, double r, Rgba ring, void (*sym)(cairo_t*, Pt, double), double symSize) {
  // The centre sits 2 pixels high to leave room for the shadow that icon::button puts lower. For
  // the 108 high key with radius 49 the centre is at y 52 and the shadow reaches about 107.9.
  Pic p(w, h);
  Draw cr(p);
  Pt c{w / 2.0, h / 2.0 - 2};
  icon::button(cr, c, r, ring);
  sym(cr, c, symSize);
  return p;
}

// Kept apart from roundKey because icon::phone also takes a colour and doesn't fit that function's
// symbol pointer.
Pic phoneKey(int w, int h) {
  Pic p(w, h);
  Draw cr(p);
  Pt c{w / 2.0, h / 2.0 - 2};
  icon::button(cr, c, 49, pal::green);
  icon::phone(cr, c, 62, pal::red);
  return p;
}

Pic backPic() {
  Pic p(105, 62);
  Draw cr(p);
  icon::backArrow(cr, 0, 0, 105, 62);
  return p;
}

Sheet buttonSheet() {
  std::vector<Frame> f;
  // Positions are fixed by hand, so a changed picture size means moving its neighbours. The upper
  // row is 138 high, the height of a meter, and the keys start below it; the largest of them, 108
  // high, end at the sheet's 246.
  auto at = [&](Frame fr, double x, double y) {
    fr.at = Pt{x, y};
    f.push_back(std::move(fr));
  };
  at(plain("_0000_back", backPic()), 621, 0);
  {
    Pic p(85, 67);
    Draw cr(p);
    icon::camera(cr, {42.5, 36}, 76);
    at(plain("_0001_cam", std::move(p)), 726, 0);
  }
  at(plain("_0002_bar_salute", meterFrame(icon::heart, pal::red)), 0, 0);
  at(plain("_0003_bar_felice", meterFrame(icon::smiley, pal::sun)), 126, 0);
  at(plain("_0004_bar_energia", meterFrame(icon::bolt, pal::blue)), 252, 0);
  at(plain("_0005_bar_fame", meterFrame(icon::cutlery, pal::orange)), 378, 0);
  at(plain("_0006_icon_telefono", phoneKey(107, 108)), 0, 138);
  at(plain("_0007_icon_mic", roundKey(107, 108, 49, pal::red, icon::mic, 66)), 107, 138);
  at(plain("_0008_icon_run", roundKey(107, 108, 49, pal::blue, icon::run, 70)), 214, 138);
  at(plain("_0009_icon_cleaning", roundKey(107, 108, 49, pal::sky, icon::cleaning, 66)), 321, 138);
  {
    Pic p(117, 105);
    Draw cr(p);
    icon::button(cr, {52, 50}, 48, pal::pink);
    // The roll is set 4 pixels left of the button's centre because its paper tail sticks out to
    // the right.
    icon::toiletRoll(cr, {48, 50}, 70);
    at(plain("_0010_carta", std::move(p)), 504, 0);
  }
  at(plain("_0011_icon_mela", roundKey(102, 102, 47, pal::green, icon::apple, 62)), 428, 138);
  at(plain("_0012_icon_flower", roundKey(102, 102, 47, pal::purple, icon::flower, 64)), 530, 138);
  at(plain("_0013_icon_music", roundKey(102, 102, 47, pal::orange, icon::music, 62)), 632, 138);
  at(plain("_0014_icon_lampadina", roundKey(102, 102, 47, pal::blueDark, icon::bulb, 62)), 734, 138);
  return makeSheet("pulsanti_tarpo", 841, 246, std::move(f));
}

// --- jigsaw icon and unlock message -------------------------------------------

Pic puzzleIcon() {
  // The counter circle (radius 28 × 0.9) sits on the middle of this picture.
  Pic p(140, 175);
  Draw cr(p);
  // The piece sits below the middle to leave room for the star, which is painted second and so
  // lies on top where they meet.
  icon::puzzle(cr, {70, 96}, 118, pal::purple);
  icon::star(cr, {70, 24}, 40);
  return p;
}

Pic unlocked() {
  Pic p(768, 1024);
  Draw cr(p);
  set(cr, alpha(hex(0x2a1f4f), 0.72));
  cairo_paint(cr);
  Pt c{384, 470};
  // Sun burst.
  for (int i = 0; i < 16; ++i) {
    // Rays start every π/8 and are π/16 wide, so rays and gaps are equal. They share one path and
    // one fill; the gradient fades out at 420, before the tips at 520, so the burst has no hard
    // end.
    double a0 = i * kPi / 8, a1 = a0 + kPi / 16;
    cairo_move_to(cr, c.x, c.y);
    cairo_line_to(cr, c.x + std::cos(a0) * 520, c.y + std::sin(a0) * 520);
    cairo_line_to(cr, c.x + std::cos(a1) * 520, c.y + std::sin(a1) * 520);
    cairo_close_path(cr);
  }
  rgrad(cr, c, 420, alpha(pal::sun, 0.55), alpha(pal::sun, 0));
  cairo_fill(cr);
  glow(cr, c, 260, alpha(hex(0xfff3c0), 0.7));
  icon::puzzle(cr, c, 300, pal::orange);
  icon::star(cr, c + Pt{0, -10}, 110);
  Dice d(11);
  for (int i = 0; i < 14; ++i) {
    // Steps are about 0.45 radians and the jitter at most 0.3, so sparkles stay in order around
    // the piece. The seed is fixed, and angle, distance and size are drawn in that order; adding
    // or swapping a draw changes the picture.
    double a = i * 2 * kPi / 14 + d(0, 0.3), r = d(200, 300);
    sparklePath(cr, c + Pt{std::cos(a) * r, std::sin(a) * r}, d(10, 22));
    set(cr, i % 2 ? pal::white : pal::sun);
    cairo_fill(cr);
  }
  text(cr, "NEW", 92, {384, 190}, pal::sun, pal::ink, 7);
  text(cr, "PUZZLE!", 92, {384, 770}, pal::sun, pal::ink, 7);
  icon::finger(cr, {560, 870}, 110);
  return p;
}

}  // namespace

// Nothing is painted when the list is built; each entry carries a function that paints and writes
// its output when called with an Out.
std::vector<Job> homeJobs() {
  return {
      {"background_1",
       [](const Out& o) {
         for (int k : {1, 2}) {
           Pic p(768 * k, 1064 * k);
           {
             // The inner block ends the Draw before writeJpg reads the picture. The larger size is
             // painted afresh at k = 2, not enlarged, so its edges stay sharp.
             Draw cr(p);
             room(cr, k);
           }
           writeJpg(p, o.path(k == 1 ? "imgs/background_1.jpg" : "imgs/background_1@2x.jpg"), 90);
         }
       }},
      {"pulsanti_tarpo", [](const Out& o) { save(buttonSheet(), o); }},
      {"_back", [](const Out& o) { writePng(backPic(), o.path("imgs/_back.png")); }},
      {"icon_puzzle", [](const Out& o) { writePng(puzzleIcon(), o.path("imgs/icon_puzzle.png")); }},
      {"unlocked", [](const Out& o) { writePng(unlocked(), o.path("imgs/unlocked.png")); }},
  };
}

}  // namespace nb::art

// The greeting card's pictures: the screen background, the ten posters, the
// icon sheet, the two picker sheets, the play button and Nubik's eleven
// costume sheets.
#include <cmath>
#include <random>

#include "tools/art/dice.h"
#include "tools/art/catalog.h"
#include "tools/art/costumes.h"
#include "tools/art/icons.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

// Every poster coordinate is in these units, whatever size comes out: posterPic scales the context
// first. At k = 2 the picture is 1536 by 1154 pixels while poster() still draws on 768 by 577.
constexpr int kPW = 768, kPH = 577; // a poster

// Three full diameters at 0, 60 and 120 degrees make the six arms. They are collected in one path,
// so a single stroke at the end draws the whole flake.
void snowflake(cairo_t* cr, Pt c, double r, Rgba col, double w = 3) {
  for (int k = 0; k < 3; ++k) {
    double a = k * kPi / 3;
    cairo_move_to(cr, c.x - r * std::cos(a), c.y - r * std::sin(a));
    cairo_line_to(cr, c.x + r * std::cos(a), c.y + r * std::sin(a));
  }
  strokeWith(cr, col, w);
}

// Builds a closed shape from the bottom left corner, along a sine curve sampled every 8 units, to
// the bottom right corner. Since 768 divides by 8, the last sample falls exactly on the right
// edge. y is the middle height of the ridge, and a larger y is lower on the poster. One wave is
// about 817 units long, so a poster shows a little less than one; phase decides which part.
void hills(cairo_t* cr, double y, double amp, double phase, Rgba a, Rgba b) {
  cairo_new_path(cr);
  cairo_move_to(cr, 0, kPH);
  for (int x = 0; x <= kPW; x += 8) cairo_line_to(cr, x, y + amp * std::sin(x / 130.0 + phase));
  cairo_line_to(cr, kPW, kPH);
  cairo_close_path(cr);
  // The gradient starts at the highest possible crest, y - amp, so the ridge gets colour a at its
  // peaks and reaches b at the bottom edge.
  vgrad(cr, y - amp, a, kPH, b);
  cairo_fill(cr);
}

// c is the middle of the body, not of the whole balloon. With r = 50 the body ends 60 below c,
// where the string starts, and the string runs on to 160 below. Its sideways sway of 10 to 12
// units is fixed and does not grow with r.
void balloon(cairo_t* cr, Pt c, double r, Rgba col) {
  cairo_move_to(cr, c.x, c.y + r * 1.2);
  cairo_curve_to(cr, c.x - 10, c.y + r * 1.8, c.x + 12, c.y + r * 2.4, c.x, c.y + r * 3.2);
  strokeWith(cr, hex(0x8a7a9a), 2);
  ellipse(cr, c, r, r * 1.2);
  rgrad(cr, c + Pt{-r * 0.3, -r * 0.4}, r * 1.5, tone(col, 0.35), tone(col, -0.2));
  // The preserving fill keeps the ellipse in the context, so the next stroke can outline the same
  // path.
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(col, -0.5), 2.5);
  ellipse(cr, c + Pt{-r * 0.35, -r * 0.45}, r * 0.2, r * 0.3);
  set(cr, alpha(pal::white, 0.6));
  cairo_fill(cr);
}

// The three lobes are painted left to right, each covering part of the one before, which gives the
// ribs. Stem and eyes come after them so that no lobe hides them.
void pumpkinSmall(cairo_t* cr, Pt c, double r) {
  for (int i = -1; i <= 1; ++i) {
    ellipse(cr, c + Pt{i * r * 0.45, 0}, r * 0.6, r * 0.8);
    rgrad(cr, c + Pt{i * r * 0.45 - r * 0.2, -r * 0.3}, r, hex(0xffa040), hex(0xd95d0a));
    cairo_fill_preserve(cr);
    strokeWith(cr, hex(0x7a3208), 3);
  }
  // The stem spans 1.05 r to 0.7 r above the centre and so overlaps the lobes, whose tops are at
  // 0.8 r. Its width of 10 is fixed, whatever r is.
  roundRect(cr, c.x - 5, c.y - r * 1.05, 10, r * 0.35, 3);
  set(cr, pal::greenDark);
  cairo_fill(cr);
  // s mirrors one triangle to the left and right of the middle.
  for (int s : {-1, 1}) {
    cairo_move_to(cr, c.x + s * r * 0.35, c.y - r * 0.25);
    cairo_line_to(cr, c.x + s * r * 0.15, c.y - r * 0.05);
    cairo_line_to(cr, c.x + s * r * 0.5, c.y - r * 0.02);
    cairo_close_path(cr);
    set(cr, hex(0x3a1a05));
    cairo_fill(cr);
  }
}

// base is the foot of the tree and h its nominal height; the top tier ends slightly higher, at
// 1.04 h. Trunk, tiers, star and baubles are painted in that order, each over the last.
void tree(cairo_t* cr, Pt base, double h) {
  roundRect(cr, base.x - h * 0.06, base.y - h * 0.12, h * 0.12, h * 0.14, 4);
  set(cr, pal::woodDark);
  cairo_fill(cr);
  for (int k = 0; k < 3; ++k) {
    // Tiers rise by 0.26 h but are 0.42 h tall, so each overlaps the one below. Their half widths
    // shrink from 0.42 h to 0.32 h and 0.22 h: for h = 360 that is about 151, 115 and 79.
    double y0 = base.y - h * 0.1 - k * h * 0.26, w = h * (0.42 - k * 0.1);
    cairo_move_to(cr, base.x - w, y0);
    cairo_line_to(cr, base.x + w, y0);
    cairo_line_to(cr, base.x, y0 - h * 0.42);
    cairo_close_path(cr);
    outlined(cr, hex(0x3fa34d), hex(0x1f5f2a), 3);
  }
  starPath(cr, {base.x, base.y - h * 0.98}, h * 0.09, h * 0.04);
  outlined(cr, pal::sun, pal::sunDark, 2);
  // The seed is the tree's x position, so a tree in the same place starts from the same seed on
  // every run and at every output size.
  Dice d(int(base.x));
  for (int i = 0; i < 9; ++i) {
    // t is how far up the bauble hangs, and w is the sideways room at that height. At t = 0.1 w is
    // about 0.35 h, at t = 0.85 about 0.11 h. The further factor 0.8 on the offset keeps baubles
    // away from the slanted edges.
    double t = d(0.1, 0.85), y = base.y - h * 0.12 - t * h * 0.75, w = h * 0.38 * (1 - t * 0.85);
    circle(cr, {base.x + d(-w, w) * 0.8, y}, h * 0.03);
    set(cr, i % 3 == 0 ? pal::red : i % 3 == 1 ? pal::sun : pal::blue);
    cairo_fill(cr);
  }
}

// The box reaches from s / 2 above c to 0.3 s below it, so c lies under the lid and not in the
// middle. For s = 60 at y = 500 it spans 470 to 518, with the bow loops above that.
void gift(cairo_t* cr, Pt c, double s, Rgba col) {
  roundRect(cr, c.x - s / 2, c.y - s / 2, s, s * 0.8, 4);
  outlined(cr, col, tone(col, -0.5), 2.5);
  cairo_rectangle(cr, c.x - s * 0.08, c.y - s / 2, s * 0.16, s * 0.8);
  set(cr, pal::sun);
  cairo_fill(cr);
  for (int sd : {-1, 1}) {
    ellipse(cr, c + Pt{sd * s * 0.18, -s * 0.56}, s * 0.18, s * 0.1);
    outlined(cr, pal::sun, pal::sunDark, 2);
  }
}

// --- the ten posters --------------------------------------------------------

void poster(cairo_t* cr, const std::string& name) {
  // The seed comes from the name alone: "neve" gives 4 * 131 + 110 = 634. The size plays no part,
  // so the thumbnail, the normal and the doubled poster share one seed. The pictures draw from d
  // in sequence, so adding or removing a draw shifts the random values after it in that branch. A
  // name that matches no branch leaves the picture untouched.
  Dice d(uint32_t(name.size() * 131 + name[0]));
  if (name == "neutral") {
    vgrad(cr, 0, hex(0xfffaf0), kPH, hex(0xfbeedd));
    cairo_paint(cr);
    roundRect(cr, 18, 18, kPW - 36, kPH - 36, 26);
    strokeWith(cr, hex(0xf0c8a0), 6);
    roundRect(cr, 32, 32, kPW - 64, kPH - 64, 20);
    strokeWith(cr, alpha(hex(0xf0c8a0), 0.6), 2);
    // The hearts sit 60 units in from each edge: 768 - 60 = 708 and 577 - 60 = 517. A change of
    // the poster size needs new numbers here.
    for (Pt c : {Pt{60, 60}, Pt{708, 60}, Pt{60, 517}, Pt{708, 517}}) {
      heartPath(cr, c, 26);
      set(cr, pal::pink);
      cairo_fill(cr);
    }
  } else if (name == "befana1") {
    // Epiphany night: stars, a moon, the witch flying by on her broom, stockings.
    vgrad(cr, 0, hex(0x1d1b4f), kPH, hex(0x4a3a8a));
    cairo_paint(cr);
    // Stars stay in the top 70 percent, down to about y = 404, above the ridge that peaks at 450.
    // They are painted before the moon, which covers those behind it.
    for (int i = 0; i < 60; ++i) {
      circle(cr, {d(0, kPW), d(0, kPH * 0.7)}, d(1, 3));
      set(cr, alpha(pal::white, d(0.5, 1)));
      cairo_fill(cr);
    }
    circle(cr, {620, 110}, 64);
    set(cr, hex(0xfff2b0));
    cairo_fill(cr);
    // A second disc in a night colour, moved up and to the right, covers most of the yellow one
    // and leaves a crescent open at the lower left.
    circle(cr, {648, 92}, 56);
    set(cr, hex(0x2a2660));
    cairo_fill(cr);
    cairo_move_to(cr, 150, 150);
    cairo_line_to(cr, 300, 110);
    strokeWith(cr, hex(0x2a1a10), 6);
    ellipse(cr, {250, 108}, 26, 18);
    set(cr, hex(0x2a1a10));
    cairo_fill(cr);
    cairo_move_to(cr, 236, 92);
    cairo_line_to(cr, 262, 40);
    cairo_line_to(cr, 272, 96);
    cairo_close_path(cr);
    // No colour is set for the hat: the source is still the dark brown of the body ellipse above.
    // A colour change put between the two would recolour the hat.
    cairo_fill(cr);
    hills(cr, 470, 20, 1, hex(0x6a5aa0), hex(0x3a2a70));
    cairo_move_to(cr, 0, 200);
    cairo_curve_to(cr, 250, 250, 520, 250, kPW, 200);
    strokeWith(cr, hex(0xc9a86a), 3);
    const Rgba cols[4] = {pal::red, pal::green, pal::sun, pal::pink};
    for (int i = 0; i < 4; ++i) {
      double x = 120 + i * 170, y = 215 + 30 * std::sin(i * 1.3 + 0.8);
      cairo_new_path(cr);
      cairo_move_to(cr, x - 22, y);
      cairo_line_to(cr, x + 22, y);
      cairo_line_to(cr, x + 22, y + 90);
      cairo_curve_to(cr, x + 60, y + 92, x + 64, y + 130, x + 30, y + 132);
      cairo_line_to(cr, x - 10, y + 132);
      cairo_curve_to(cr, x - 30, y + 132, x - 22, y + 100, x - 22, y + 90);
      cairo_close_path(cr);
      outlined(cr, cols[i], tone(cols[i], -0.5), 3);
      // The white cuff is 56 wide against 44 for the leg and is painted last, so it hides the
      // stocking's top edge.
      roundRect(cr, x - 28, y - 4, 56, 24, 8);
      outlined(cr, pal::white, hex(0x9aa3b5), 2);
    }
  } else if (name == "estate") {
    // Summer beach: sun, sea, sand, a parasol.
    vgrad(cr, 0, hex(0x5cc6f2), 300, hex(0xc8efff));
    cairo_paint(cr);
    // The halo is painted first so that the solid sun lies on top of it.
    glow(cr, {640, 100}, 120, alpha(pal::sun, 0.6));
    circle(cr, {640, 100}, 56);
    outlined(cr, pal::sun, pal::sunDark, 3);
    for (int i = 0; i < 3; ++i) {
      // The .0 makes the sums doubles. Inside braces C++ refuses to turn a non-constant int into a
      // double, so a plain 60 would not compile.
      ellipse(cr, {150 + i * 60.0, 90 + i * 10.0}, 60, 22);
      set(cr, alpha(pal::white, 0.9));
      cairo_fill(cr);
    }
    // The sea begins at y = 300, exactly where the sky gradient ends; the two numbers have to move
    // together to keep the horizon.
    cairo_rectangle(cr, 0, 300, kPW, 120);
    vgrad(cr, 300, hex(0x2f9fd6), 420, hex(0x68c8e8));
    cairo_fill(cr);
    // The random y runs from 320 to 400, which keeps the streaks inside the sea band of 300 to
    // 420.
    for (int i = 0; i < 8; ++i) {
      cairo_move_to(cr, d(0, kPW), d(320, 400));
      cairo_rel_line_to(cr, 40, 0);
      strokeWith(cr, alpha(pal::white, 0.7), 3);
    }
    hills(cr, 420, 12, 0.5, hex(0xffe6a8), hex(0xf2c878));
    cairo_move_to(cr, 150, 540);
    cairo_line_to(cr, 190, 330);
    strokeWith(cr, hex(0x8a6a4a), 6);
    // The pole is already painted, so the canopy covers its upper end at (190, 330). Closing the
    // path draws the straight lower rim from (310, 330) back to (70, 350).
    cairo_new_path(cr);
    cairo_move_to(cr, 70, 350);
    cairo_curve_to(cr, 110, 240, 280, 250, 310, 330);
    cairo_close_path(cr);
    outlined(cr, pal::red, pal::redDark, 3);
    cairo_move_to(cr, 130, 320);
    cairo_curve_to(cr, 160, 260, 210, 262, 230, 318);
    strokeWith(cr, pal::white, 10);
    for (int i = 0; i < 5; ++i) {
      starPath(cr, {520 + i * 50.0, 520 + (i % 2) * 16.0}, 16, 7, d(0, 70));
      outlined(cr, pal::orange, hex(0xb86a1a), 2);
    }
  } else if (name == "pasqua") {
    // Easter meadow with painted eggs and flowers.
    vgrad(cr, 0, hex(0xbfe6ff), kPH, hex(0xeaf8ff));
    cairo_paint(cr);
    hills(cr, 360, 24, 0, hex(0x9ee07a), hex(0x5fb34a));
    hills(cr, 440, 18, 2, hex(0x7ccf5a), hex(0x4a9a3a));
    const Rgba cols[6] = {pal::pink, pal::sun, pal::sky, pal::purple, pal::orange, pal::green};
    // Seven eggs share six colours, so i % 6 gives the last one the first colour again. Their
    // centres run from x = 70 to x = 700.
    for (int i = 0; i < 7; ++i) {
      Pt c{70 + i * 105.0, 480 + 26 * std::sin(i * 2.1)};
      ellipse(cr, c, 30, 40);
      outlined(cr, cols[i % 6], tone(cols[i % 6], -0.5), 3);
      cairo_move_to(cr, c.x - 28, c.y);
      // Nine points 7 apart cover 56 units, from 28 left of the centre to 28 right of it. That
      // stays within the egg, whose half width is 30, so the zigzag does not stick out.
      for (int k = 0; k <= 8; ++k) cairo_line_to(cr, c.x - 28 + k * 7, c.y + (k % 2 ? -7 : 7));
      strokeWith(cr, pal::white, 4);
    }
    for (int i = 0; i < 14; ++i) {
      Pt c{d(20, 748), d(380, 560)};
      // 1.2566 is a fifth of a full turn in radians, so the five petals are evenly spaced. The
      // yellow centre is painted after them to cover where they meet.
      for (int k = 0; k < 5; ++k) {
        circle(cr, c + Pt{7 * std::cos(k * 1.2566), 7 * std::sin(k * 1.2566)}, 5);
        set(cr, i % 2 ? pal::white : pal::pink);
        cairo_fill(cr);
      }
      circle(cr, c, 4);
      set(cr, pal::sun);
      cairo_fill(cr);
    }
  } else if (name == "halloween") {
    // A purple night, the full moon, bats and pumpkins.
    vgrad(cr, 0, hex(0x2a1446), kPH, hex(0x6a2f6a));
    cairo_paint(cr);
    glow(cr, {560, 150}, 160, alpha(hex(0xffe7a0), 0.5));
    circle(cr, {560, 150}, 90);
    set(cr, hex(0xfff0b8));
    cairo_fill(cr);
    for (int i = 0; i < 4; ++i) {
      Pt c{140 + i * 110.0, 90 + (i % 2) * 50.0};
      // Each bat is one closed path that starts and ends at c: out to the left wing tip at -50,
      // back under the body through the scallops, out to the right tip at +50 and home. The right
      // half repeats the left with mirrored x offsets, so a change to one wing needs the same on
      // the other.
      cairo_new_path(cr);
      cairo_move_to(cr, c.x, c.y);
      cairo_curve_to(cr, c.x - 20, c.y - 20, c.x - 40, c.y - 10, c.x - 50, c.y);
      cairo_curve_to(cr, c.x - 40, c.y, c.x - 30, c.y + 6, c.x - 24, c.y + 12);
      cairo_curve_to(cr, c.x - 16, c.y + 4, c.x - 8, c.y + 6, c.x, c.y + 12);
      cairo_curve_to(cr, c.x + 8, c.y + 6, c.x + 16, c.y + 4, c.x + 24, c.y + 12);
      cairo_curve_to(cr, c.x + 30, c.y + 6, c.x + 40, c.y, c.x + 50, c.y);
      cairo_curve_to(cr, c.x + 40, c.y - 10, c.x + 20, c.y - 20, c.x, c.y);
      set(cr, hex(0x140a20));
      cairo_fill(cr);
    }
    // Hills come after the moon and bats and before the pumpkins, so the pumpkins stand on the
    // ground in front.
    hills(cr, 440, 16, 1.5, hex(0x3a1f3a), hex(0x1a0f1a));
    for (int i = 0; i < 4; ++i) pumpkinSmall(cr, {100 + i * 190.0, 500 + (i % 2) * 20.0}, 46);
  } else if (name == "natale") {
    // Christmas: a decorated tree, presents, falling snow.
    vgrad(cr, 0, hex(0x1f4a7a), kPH, hex(0x4a7ab0));
    cairo_paint(cr);
    hills(cr, 450, 14, 0, hex(0xffffff), hex(0xdfeaf6));
    tree(cr, {560, 500}, 360);
    // The presents follow the tree so that they stand in front of it, and the snow comes last so
    // that it falls over everything.
    gift(cr, {470, 500}, 60, pal::red);
    gift(cr, {650, 505}, 50, pal::blue);
    gift(cr, {700, 500}, 40, pal::green);
    for (int i = 0; i < 50; ++i) {
      circle(cr, {d(0, kPW), d(0, kPH)}, d(2, 5));
      set(cr, alpha(pal::white, 0.85));
      cairo_fill(cr);
    }
  } else if (name == "neve") {
    // Snowy hills, a snowman, snowflakes.
    vgrad(cr, 0, hex(0xa8d8f5), kPH, hex(0xe6f4ff));
    cairo_paint(cr);
    hills(cr, 380, 30, 0.4, hex(0xffffff), hex(0xd6e6f4));
    hills(cr, 460, 20, 2.2, hex(0xf6fbff), hex(0xcfe0f0));
    // s is the middle of the body, and the rest of the snowman is placed from it. Moving s moves
    // the whole figure.
    Pt s{620, 470};
    circle(cr, s, 60);
    outlined(cr, pal::white, hex(0x8aa0ba), 3);
    // The head is 90 above the body while the radii add up to 100, so the two circles overlap by
    // 10. The scarf further down, 58 to 44 above s, covers that joint.
    circle(cr, s + Pt{0, -90}, 40);
    outlined(cr, pal::white, hex(0x8aa0ba), 3);
    for (int k : {-1, 1}) {
      circle(cr, s + Pt{k * 13.0, -98}, 5);
      set(cr, pal::ink);
      cairo_fill(cr);
    }
    cairo_move_to(cr, s.x, s.y - 88);
    cairo_line_to(cr, s.x + 30, s.y - 82);
    cairo_line_to(cr, s.x, s.y - 78);
    cairo_close_path(cr);
    set(cr, pal::orange);
    cairo_fill(cr);
    roundRect(cr, s.x - 40, s.y - 58, 80, 14, 6);
    set(cr, pal::red);
    cairo_fill(cr);
    for (int i = 0; i < 26; ++i) snowflake(cr, {d(0, kPW), d(0, 360)}, d(6, 14), pal::white, 2.5);
  } else if (name == "cuori") {
    // Hearts on pink.
    rgrad(cr, {384, 288}, 500, hex(0xffe0ea), hex(0xffa8c0));
    cairo_paint(cr);
    // Hearts may overlap and run off the edges. At 75 percent opacity the earlier ones shine
    // through the later ones.
    for (int i = 0; i < 36; ++i) {
      Pt c{d(0, kPW), d(0, kPH)};
      double s = d(30, 90);
      heartPath(cr, c, s);
      Rgba col = i % 3 == 0 ? hex(0xff6b7d) : i % 3 == 1 ? hex(0xffffff) : hex(0xff8fb0);
      set(cr, alpha(col, 0.75));
      cairo_fill(cr);
    }
  } else if (name == "carnevale") {
    // Carnival: streamers and confetti on violet, two masks.
    vgrad(cr, 0, hex(0x7a4ad0), kPH, hex(0xd06ab0));
    cairo_paint(cr);
    const Rgba cols[5] = {pal::red, pal::sun, pal::green, pal::sky, pal::pink};
    for (int i = 0; i < 8; ++i) {
      cairo_move_to(cr, i * 110.0, -10);
      // The streamer starts above the top edge and its last point is at 11 * 55 = 605, below the
      // bottom at 577, so neither end shows. Adding i to the angle gives each one a different
      // wave.
      for (int k = 1; k < 12; ++k) cairo_line_to(cr, i * 110.0 + 26 * std::sin(k * 1.1 + i), k * 55.0);
      strokeWith(cr, cols[i % 5], 6);
    }
    for (int i = 0; i < 140; ++i) {
      // Each piece is moved and turned in a saved state. Without the restore the moves and turns
      // would add up from piece to piece. Half a turn is range enough, because a rectangle looks
      // the same after 180 degrees.
      cairo_save(cr);
      cairo_translate(cr, d(0, kPW), d(0, kPH));
      cairo_rotate(cr, d(0, kPi));
      cairo_rectangle(cr, -6, -3, 12, 6);
      set(cr, cols[i % 5]);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    for (int s : {-1, 1}) {
      Pt c{384 + s * 260.0, 470};
      // The mask and its two eyes are filled as one path. Under the even-odd rule a point inside
      // both the mask and an eye counts twice and stays unpainted, which cuts the holes. The rule
      // belongs to the context, so it is set back afterwards for later fills.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      ellipse(cr, c, 70, 30);
      ellipse(cr, c + Pt{-30, 0}, 18, 12);
      ellipse(cr, c + Pt{30, 0}, 18, 12);
      set(cr, s < 0 ? pal::sun : pal::sky);
      cairo_fill(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
  } else if (name == "compleanno") {
    // Birthday: bunting and balloons.
    vgrad(cr, 0, hex(0xfff4d8), kPH, hex(0xffe0b8));
    cairo_paint(cr);
    const Rgba cols[5] = {pal::red, pal::sun, pal::green, pal::blue, pal::purple};
    cairo_move_to(cr, 0, 40);
    cairo_curve_to(cr, 250, 110, 520, 110, kPW, 40);
    strokeWith(cr, hex(0x8a6a4a), 3);
    for (int i = 0; i < 11; ++i) {
      // The flags follow a sine arch of their own, from 40 down to 103 in the middle. It is not
      // calculated from the curve of the string above, so if one changes, the other must be
      // adjusted by hand.
      double x = 30 + i * 70, y = 40 + 70 * std::sin(kPi * x / kPW) * 0.9;
      cairo_move_to(cr, x - 24, y);
      cairo_line_to(cr, x + 24, y);
      cairo_line_to(cr, x, y + 50);
      cairo_close_path(cr);
      outlined(cr, cols[i % 5], tone(cols[i % 5], -0.45), 2);
    }
    balloon(cr, {90, 260}, 50, pal::red);
    balloon(cr, {180, 200}, 44, pal::blue);
    balloon(cr, {600, 230}, 50, pal::sun);
    balloon(cr, {690, 290}, 44, pal::green);
    // Confetti is painted last and so also falls in front of the balloons.
    for (int i = 0; i < 60; ++i) {
      circle(cr, {d(0, kPW), d(120, kPH)}, d(3, 6));
      set(cr, alpha(cols[i % 5], 0.8));
      cairo_fill(cr);
    }
  }
}

// Renders the poster afresh at k times its size, so large versions stay sharp. Sizes are cut down
// to whole pixels: k = 0.3 gives 230 by 173 from 230.4 by 173.1.
Pic posterPic(const std::string& name, double k = 1) {
  Pic p(int(kPW * k), int(kPH * k));
  Draw cr(p);
  cairo_scale(cr, k, k);
  poster(cr, name);
  return p;
}

// These names choose the branch in poster() and also form the output file names. A new name needs
// a branch there and an entry at the same index in kPosterFrames, and the loops that count to 10
// must grow too.
const char* const kPosters[10] = {"neutral", "befana1", "estate", "pasqua", "halloween",
                                  "natale", "neve", "cuori", "carnevale", "compleanno"};
// Matched to kPosters by index. The numbers inside the names skip 0001, so they cannot be used as
// an index.
const char* const kPosterFrames[10] = {"back_0000_nessun-fondale", "back_0002_befana1", "back_0003_estate",
                                       "back_0004_pasqua", "back_0005_halloween", "back_0006_natale",
                                       "back_0007_neve", "back_0008_cuori", "back_0009_carnevale",
                                       "back_0010_compleanno"};
// Matched by index to costumeThemes(), which must therefore have at least eleven entries in this
// order. The numbering inside the names skips 0004.
const char* const kObjectFrames[11] = {
    "oggetti_0000_nessun-oggetto", "oggetti_0001_uovo",        "oggetti_0002_zucca.001",
    "oggetti_0003_strega.001",     "oggetti_0005_natale.001",  "oggetti_0006_laurea.001",
    "oggetti_0007_inverno.001",    "oggetti_0008_estate.001",  "oggetti_0009_cuore.001",
    "oggetti_0010_carnevale.001",  "oggetti_0011_torta.001"};

// --- the screen behind the card ---------------------------------------------

Pic screenBack(int k = 1) {
  // k changes only the pixel count: drawing stays in units of 768 by 1064. With the fixed seed
  // below, the normal and the doubled background start from the same sequence.
  Pic p(768 * k, 1064 * k);
  Draw cr(p);
  cairo_scale(cr, k, k);
  vgrad(cr, 0, hex(0xffe9f2), 1064, hex(0xe2dcff));
  cairo_paint(cr);
  Dice d(21);
  const Rgba cols[5] = {pal::pink, pal::sun, pal::sky, pal::purple, pal::green};
  for (int i = 0; i < 70; ++i) {
    Pt c{d(0, 768), d(0, 1064)};
    // A skipped shape has used up its position but draws no sizes, and i still advances, so fewer
    // than 70 shapes appear. Only the centre is tested: a shape centred at exactly 200 or 820 is
    // kept and reaches a little into the middle.
    if (c.y > 200 && c.y < 820) continue; // the card hides the middle
    if (i % 3 == 0) {
      starPath(cr, c, d(8, 14), d(3, 6), d(0, 70));
    } else {
      circle(cr, c, d(4, 8));
    }
    set(cr, alpha(cols[i % 5], 0.7));
    cairo_fill(cr);
  }
  return p;
}

// --- icons ---------------------------------------------------------------------

void envelope(cairo_t* cr, Pt c, double s) {
  // s is the full width, and the height follows as 0.68 of it.
  double w = s, h = s * 0.68;
  roundRect(cr, c.x - w / 2, c.y - h / 2, w, h, 6);
  outlined(cr, pal::white, pal::ink, 3.5);
  // The flap is an open V whose ends are 4 units inside the corners, so that its stroke starts on
  // the envelope's own outline. The heart is painted over its point like a seal.
  cairo_move_to(cr, c.x - w / 2 + 4, c.y - h / 2 + 4);
  cairo_line_to(cr, c.x, c.y + 4);
  cairo_line_to(cr, c.x + w / 2 - 4, c.y - h / 2 + 4);
  strokeWith(cr, pal::ink, 3.5);
  heartPath(cr, {c.x, c.y + 2}, s * 0.22);
  set(cr, pal::red);
  cairo_fill(cr);
}

// The arrow is one closed outline of seven points, mirrored about c.x. The tray is left open at
// the top so that only three sides are stroked. The arrow's tip, 0.28 s below c, stops short of
// the tray's floor at 0.42 s.
void downArrowTray(cairo_t* cr, Pt c, double s) {
  cairo_new_path(cr);
  cairo_move_to(cr, c.x - s * 0.14, c.y - s * 0.45);
  cairo_line_to(cr, c.x + s * 0.14, c.y - s * 0.45);
  cairo_line_to(cr, c.x + s * 0.14, c.y - s * 0.05);
  cairo_line_to(cr, c.x + s * 0.32, c.y - s * 0.05);
  cairo_line_to(cr, c.x, c.y + s * 0.28);
  cairo_line_to(cr, c.x - s * 0.32, c.y - s * 0.05);
  cairo_line_to(cr, c.x - s * 0.14, c.y - s * 0.05);
  cairo_close_path(cr);
  outlined(cr, pal::green, pal::ink, 3);
  cairo_move_to(cr, c.x - s * 0.45, c.y + s * 0.12);
  cairo_line_to(cr, c.x - s * 0.45, c.y + s * 0.42);
  cairo_line_to(cr, c.x + s * 0.45, c.y + s * 0.42);
  cairo_line_to(cr, c.x + s * 0.45, c.y + s * 0.12);
  strokeWith(cr, pal::ink, 6);
}

// The cone comes first; the pompom then hides its tip and the brim its lower edge.
void partyHat(cairo_t* cr, Pt c, double s) {
  cairo_new_path(cr);
  cairo_move_to(cr, c.x - s * 0.34, c.y + s * 0.38);
  cairo_line_to(cr, c.x, c.y - s * 0.42);
  cairo_line_to(cr, c.x + s * 0.34, c.y + s * 0.38);
  cairo_close_path(cr);
  outlined(cr, pal::purple, pal::ink, 3);
  for (int i = 0; i < 3; ++i) {
    circle(cr, {c.x - s * 0.1 + i * s * 0.1, c.y + s * (0.1 + (i % 2) * 0.14)}, s * 0.05);
    set(cr, i == 1 ? pal::sun : pal::pink);
    cairo_fill(cr);
  }
  circle(cr, {c.x, c.y - s * 0.44}, s * 0.09);
  outlined(cr, pal::sun, pal::ink, 2.5);
  ellipse(cr, {c.x, c.y + s * 0.4}, s * 0.38, s * 0.07);
  outlined(cr, pal::pink, pal::ink, 2.5);
}

void landscape(cairo_t* cr, Pt c, double s) {
  double w = s, h = s * 0.76;
  roundRect(cr, c.x - w / 2, c.y - h / 2, w, h, 8);
  // The fill below uses up the path, so a copy is kept to serve again as the clip and as the
  // border. cairo_copy_path hands over ownership, which is why the function ends with
  // cairo_path_destroy.
  cairo_path_t* frame = cairo_copy_path(cr);
  vgrad(cr, c.y - h / 2, pal::sky, c.y + h / 2, pal::skyLight);
  cairo_fill(cr);
  // The clip keeps sun and hills inside the rounded corners. It has to be lifted before the border
  // is stroked, or the outer half of that line would be cut off.
  cairo_save(cr);
  cairo_append_path(cr, frame);
  cairo_clip(cr);
  circle(cr, {c.x + w * 0.25, c.y - h * 0.2}, s * 0.1);
  set(cr, pal::sun);
  cairo_fill(cr);
  cairo_move_to(cr, c.x - w / 2, c.y + h / 2);
  cairo_line_to(cr, c.x - w * 0.15, c.y - h * 0.05);
  cairo_line_to(cr, c.x + w * 0.1, c.y + h * 0.2);
  cairo_line_to(cr, c.x + w * 0.3, c.y + h * 0.05);
  cairo_line_to(cr, c.x + w / 2, c.y + h * 0.3);
  cairo_line_to(cr, c.x + w / 2, c.y + h / 2);
  cairo_close_path(cr);
  set(cr, pal::green);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_append_path(cr, frame);
  strokeWith(cr, pal::ink, 4);
  cairo_path_destroy(frame);
}

void photos(cairo_t* cr, Pt c, double s) {
  // The first pass paints the rear photo, shifted up and left and tilted about 10 degrees to the
  // left; the second paints the front one, tilted about 7 degrees to the right. Both use
  // coordinates around their own centre. Only the front photo gets a picture, as it covers most of
  // the other.
  for (int k = 0; k < 2; ++k) {
    cairo_save(cr);
    cairo_translate(cr, c.x + (k ? 6 : -8), c.y + (k ? 4 : -6));
    cairo_rotate(cr, k ? 0.12 : -0.18);
    roundRect(cr, -s * 0.4, -s * 0.34, s * 0.8, s * 0.68, 5);
    outlined(cr, pal::white, pal::ink, 3);
    if (k) {
      cairo_rectangle(cr, -s * 0.32, -s * 0.26, s * 0.64, s * 0.4);
      vgrad(cr, -s * 0.26, pal::sky, s * 0.14, pal::skyLight);
      cairo_fill(cr);
      cairo_move_to(cr, -s * 0.32, s * 0.14);
      cairo_line_to(cr, -s * 0.08, -s * 0.08);
      cairo_line_to(cr, s * 0.1, s * 0.06);
      cairo_line_to(cr, s * 0.32, -s * 0.04);
      cairo_line_to(cr, s * 0.32, s * 0.14);
      cairo_close_path(cr);
      set(cr, pal::green);
      cairo_fill(cr);
      heartPath(cr, {s * 0.2, -s * 0.14}, s * 0.12);
      set(cr, pal::pink);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
}

Pic iconFrame(int w, int h, Rgba ring, void (*sym)(cairo_t*, Pt, double), double symSize, const char* label) {
  Pic p(w, h);
  Draw cr(p);
  // The button takes the smaller of the full width and 78 percent of the height, less 5 units of
  // margin, which leaves the bottom for the word. For 168 by 164, int(127.92) = 127, so r = 58.5
  // and the centre is (84, 63.5).
  double r = std::min(w, int(h * 0.78)) / 2.0 - 5;
  Pt c{w / 2.0, r + 5};
  icon::button(cr, c, r, ring);
  sym(cr, c, symSize);
  // A null label, as used for the microphone, skips the word but does not move the button. The
  // letters are 26 high at most and shrink only when the icon is narrower than about 109.
  if (label) text(cr, label, std::min(26.0, w / 4.2), {w / 2.0, h - 8.0}, pal::white, pal::ink, 5);
  return p;
}

Sheet iconSheet() {
  std::vector<Frame> f;
  f.push_back(plain("icona_accessori", iconFrame(168, 164, pal::purple, partyHat, 96, "DRESS UP")));
  f.push_back(plain("icona_ambienti", iconFrame(174, 173, pal::green, landscape, 92, "PLACES")));
  f.push_back(plain("icona_gallery", iconFrame(154, 172, pal::orange, photos, 90, "PHOTOS")));
  f.push_back(plain("icona_photo", iconFrame(156, 195, pal::blue, icon::camera, 96, "CAMERA")));
  f.push_back(plain("icona_record", iconFrame(110, 150, pal::red, icon::mic, 64, nullptr)));
  f.push_back(plain("icona_save", iconFrame(111, 145, pal::green, downArrowTray, 60, "SAVE")));
  f.push_back(plain("icona_send", iconFrame(111, 145, pal::sky, envelope, 62, "SEND")));
  // The seven widths add up to 984 and the tallest icon is 195, so 1002 by 199 leaves just 18 and
  // 4 pixels to spare. Larger icons need a larger sheet.
  Sheet s = makeSheet("icon_auguri2", 1002, 199, std::move(f));
  s.folder = "auguri/";
  return s;
}

Sheet backgroundsSheet() {
  std::vector<Frame> f;
  for (int k = 0; k < 10; ++k) {
    Pic p(212, 208);
    {
      // The inner block ends the life of cr before p is moved into its frame, so no context is
      // still attached to the picture by then.
      Draw cr(p);
      roundRect(cr, 6, 6, 200, 196, 18);
      cairo_path_t* box = cairo_copy_path(cr);
      set(cr, pal::white);
      cairo_fill(cr);
      cairo_save(cr);
      cairo_append_path(cr, box);
      cairo_clip(cr);
      Pic thumb = posterPic(kPosters[k], 0.3);
      // The thumbnail is centred on the middle of the box, (106, 104). At 230 by 173 it is wider
      // than the box of 200 by 196: the clip cuts 15 off each side, and white shows for 11.5 above
      // and below.
      paint(cr, thumb, 106 - thumb.w() / 2.0, 104 - thumb.h() / 2.0);
      cairo_restore(cr);
      cairo_append_path(cr, box);
      strokeWith(cr, pal::blueDark, 6);
      cairo_path_destroy(box);
      if (k == 0) {
        // No background: the plain card, crossed out.
        circle(cr, {106, 104}, 62);
        strokeWith(cr, pal::red, 12);
        cairo_move_to(cr, 62, 148);
        cairo_line_to(cr, 150, 60);
        strokeWith(cr, pal::red, 12);
      }
    }
    Frame fr = plain(kPosterFrames[k], std::move(p));
    // Frames are 208 high and placed every 210, which leaves 2 between them. The last starts at
    // 1892 and ends at 2100, within the sheet's 2102.
    fr.at = Pt{2, 2.0 + k * 210};
    f.push_back(std::move(fr));
  }
  Sheet s = makeSheet("popFondali", 216, 2102, std::move(f));
  s.folder = "auguri/";
  return s;
}

Sheet objectsSheet() {
  std::vector<Frame> f;
  const auto& themes = costumeThemes();
  for (int k = 0; k < 11; ++k) {
    // The last costume gets a tall frame of 158 by 212, the others one of 212 by 208.
    bool last = k == 10;
    int w = last ? 158 : 212, h = last ? 212 : 208;
    Pic p(w, h);
    {
      Draw cr(p);
      Pic full = costumePicture(themes[size_t(k)], 0);
      Rect box = full.alphaBox();
      // The smaller ratio wins, so the costume fits in both directions and keeps its shape. A box
      // of 272 by 300 gives min(0.5, 0.67) = 0.5 and is painted 136 by 150, centred in the frame.
      double fit = std::min((last ? 150.0 : 136.0) / box.w, (last ? 204.0 : 200.0) / box.h);
      Pic part = full.crop(box);
      paint(cr, part, w / 2.0 - box.w * fit / 2, h / 2.0 - box.h * fit / 2, fit);
      // The first entry stands for no object, so it gets the same red ring and slash as the first
      // entry of the poster picker.
      if (k == 0) {
        circle(cr, {w / 2.0, h / 2.0}, 64);
        strokeWith(cr, alpha(pal::red, 0.9), 10);
        cairo_move_to(cr, w / 2.0 - 45, h / 2.0 + 45);
        cairo_line_to(cr, w / 2.0 + 45, h / 2.0 - 45);
        strokeWith(cr, alpha(pal::red, 0.9), 10);
      }
    }
    // At full width the eleven frames would need 10 * 212 + 158 = 2278 pixels, more than the
    // sheet's 1614, and its height of 216 has room for only one row. The first ten therefore go
    // through trimmed.
    f.push_back(last ? plain(kObjectFrames[k], std::move(p)) : trimmed(kObjectFrames[k], p));
  }
  Sheet s = makeSheet("popOggetti", 1614, 216, std::move(f));
  s.folder = "auguri/";
  return s;
}

Sheet playSheet() {
  std::vector<Frame> f;
  for (int k = 0; k < 2; ++k) {
    Pic p(98, 98);
    {
      Draw cr(p);
      Rgba ring = k == 0 ? pal::green : pal::grey;
      icon::button(cr, {49, 47}, 44, ring);
      // The triangle's centre of gravity is at (48, 47), almost on the button's centre at (49,
      // 47), so it looks centred although its box is shifted to the right.
      cairo_move_to(cr, 38, 28);
      cairo_line_to(cr, 68, 47);
      cairo_line_to(cr, 38, 66);
      cairo_close_path(cr);
      outlined(cr, k == 0 ? pal::green : hex(0xd4d0de), k == 0 ? pal::greenDark : pal::grey, 3);
    }
    Frame fr = plain(k == 0 ? "playON" : "play_OFF copia", std::move(p));
    // Each state has a cell of 128 by 128 in the 128 by 256 sheet, and its 98 by 98 picture sits
    // in the cell's top left corner.
    fr.at = Pt{0, k * 128.0};
    f.push_back(std::move(fr));
  }
  return makeSheet("playBtn", 128, 256, std::move(f));
}

// The card as the scene lays it out, for review.
void cardMockups(const Out& o) {
  // These pictures are for people to look at, so without a gallery folder there is nothing to do.
  if (o.gallery.empty()) return;
  const auto& themes = costumeThemes();
  // Every costume on a poster, side by side.
  const double k = 0.5;
  // Six columns of 384 need seven gaps of 10, which is the 70; two rows need three gaps, which is
  // the 30.
  Pic all(int(6 * kPW * k + 70), int(2 * kPH * k + 30));
  Draw cr(all);
  set(cr, pal::white);
  cairo_paint(cr);
  for (int i = 0; i < 12; ++i) {
    double x = 10 + (i % 6) * (kPW * k + 10), y = 10 + (i / 6) * (kPH * k + 10);
    // The offset of one starts with the second poster; the remainder wraps round, so cell 9 shows
    // "neutral" and cell 11 repeats "estate".
    Pic bg = posterPic(kPosters[(i + 1) % 10], k);
    paint(cr, bg, x, y);
    // There are twelve cells for eleven costumes. The test leaves the last poster bare and keeps
    // the index inside the themes. The poster is already rendered at half size, while the costume
    // is scaled as it is painted.
    if (i < 11) {
      Pic n = costumePicture(themes[size_t(i)], i % 2 ? 8 : 0);
      paint(cr, n, x + kPW * k / 2 - n.w() * k / 2, y + kPH * k / 2 - n.h() * k / 2, k);
    }
  }
  writePng(all, o.galleryPath("card_costumes.png"), true);
  Pic bgs(int(5 * kPW * 0.4 + 60), int(2 * kPH * 0.4 + 30));
  Draw cb(bgs);
  set(cb, pal::white);
  cairo_paint(cb);
  for (int i = 0; i < 10; ++i) {
    Pic bg = posterPic(kPosters[i], 0.4);
    paint(cb, bg, 10 + (i % 5) * (kPW * 0.4 + 10), 10 + (i / 5) * (kPH * 0.4 + 10));
  }
  writePng(bgs, o.galleryPath("card_posters.png"), true);
}

}  // namespace

std::vector<Job> greetingJobs() {
  // Only names and functions are collected here. Nothing is drawn or written until a job is called
  // with its Out.
  std::vector<Job> out;
  // The screen and the posters also come at twice the size for screens
  // with two pixels or more per canvas unit.
  out.push_back({"auguri_back", [](const Out& o) {
                   writePng(screenBack(), o.path("imgs/auguri/auguri_back.png"), true);
                   writePng(screenBack(2), o.path("imgs/auguri/auguri_back@2x.png"), true);
                 }});
  for (const char* n : kPosters) {
    std::string name = n;
    // The job holds its own copy of the name, so it does not depend on the loop variable. The
    // doubled file is drawn again at scale 2, 1536 by 1154, and not enlarged from the first.
    out.push_back({"fondale_" + name, [name](const Out& o) {
                     writeJpg(posterPic(name), o.path("imgs/auguri/fondali/" + name + ".jpg"), 90);
                     writeJpg(posterPic(name, 2), o.path("imgs/auguri/fondali/" + name + "@2x.jpg"), 88);
                   }});
  }
  out.push_back({"icon_auguri2", [](const Out& o) { save(iconSheet(), o); }});
  out.push_back({"popFondali", [](const Out& o) { save(backgroundsSheet(), o); }});
  out.push_back({"popOggetti", [](const Out& o) { save(objectsSheet(), o); }});
  out.push_back({"playBtn", [](const Out& o) { save(playSheet(), o); }});
  for (const CostumeTheme& t : costumeThemes())
    out.push_back({t.name, [t](const Out& o) {
                     Sheet s = buildCostumeSheet(t);
                     // The folder is set on the finished sheet and must be in place before save
                     // receives it.
                     s.folder = "auguri/";
                     save(s, o);
                   }});
  out.push_back({"card_mockups", cardMockups});
  return out;
}

}  // namespace nb::art

// Pictures of the home screen's modes: the phone's keypad, handsets and arm,
// the fruit and flowers, the star burst and the microphone key.
#include <cmath>
#include <tuple>

#include "tools/art/catalog.h"
#include "tools/art/icons.h"
#include "tools/art/nubik.h"
#include "tools/art/palette.h"
#include "tools/art/stage.h"

namespace nb::art {

namespace {

// --- phone ----------------------------------------------------------------------
// Key centres in the keypad's 768 × 1024 picture (drawn centred at canvas
// (404, 556), so picture = canvas − (20, 44)).
constexpr double kKeyX[3] = {399, 511, 623}, kKeyY[4] = {354, 460, 566, 672};
// Both the clearing at the end of keypad() and the trim in phoneSheet() use this box, so artwork
// outside it is lost. The body's outline comes within a pixel of its left and right sides.
const Rect kKeypadBox{80, 214, 646, 504};
const Rect kHandsetBox{364, 646, 70, 56};  // over the "tel" key

// Drawn first by both variants of arm(), so that the hand lies over the end of the cuff.
void sleeve(cairo_t* cr) {
  // Striped sleeve from off the left edge, then a cuff.
  cairo_save(cr);
  // Starting at x = -40 keeps the rounded left end outside the picture, and the right end at 120
  // disappears under the cuff, which covers 104 to 124.
  roundRect(cr, -40, 42, 160, 46, 20);
  // The clip holds the stripes to the sleeve's shape, while preserving the path lets the same
  // shape be filled next.
  cairo_clip_preserve(cr);
  set(cr, pal::sun);
  cairo_fill(cr);
  for (int i = 0; i < 6; ++i) {
    cairo_rectangle(cr, -30 + i * 28, 40, 12, 50);
    set(cr, pal::orange);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // The path is built again because the outline has to be stroked without the clip, which would
  // cut off its outer half.
  roundRect(cr, -40, 42, 160, 46, 20);
  strokeWith(cr, pal::ink, 4);
  roundRect(cr, 104, 38, 20, 54, 8);
  outlined(cr, pal::white, pal::ink, 2);
}

Pic arm(bool withReceiver) {
  Pic p(stage::kArmW, stage::kArmH);
  Draw cr(p);
  sleeve(cr);
  Pt r = stage::kArmReceiver;
  if (withReceiver) {
    // Palm behind the receiver, fingers wrapped round its handle.
    ellipse(cr, {140, 66}, 26, 22);
    outlined(cr, pal::skin, pal::ink, 2);
    drawReceiver(cr, r, stage::kArmReceiverAngle);
    for (int i = 0; i < 3; ++i) {
      roundRect(cr, 146, 48 + i * 12, 30, 12, 6);
      outlined(cr, pal::skin, pal::ink, 1.8);
    }
    ellipse(cr, {138, 48}, 10, 7);
    outlined(cr, pal::skin, pal::ink, 1.8);
  } else {
    // An open hand, reaching.
    ellipse(cr, {146, 65}, 28, 24);
    outlined(cr, pal::skin, pal::ink, 2);
    for (int i = 0; i < 4; ++i) {
      // The middle fingers are longer: abs(i - 1.5) runs 1.5, 0.5, 0.5, 1.5, which gives lengths
      // of 31, 37, 37 and 31.
      roundRect(cr, 160, 44 + i * 11, 40 - std::abs(i - 1.5) * 6, 11, 5.5);
      outlined(cr, pal::skin, pal::ink, 1.8);
    }
    cairo_save(cr);
    cairo_translate(cr, 150, 38);
    cairo_rotate(cr, -0.7);
    roundRect(cr, -6, -14, 12, 26, 6);
    // cairo's restore undoes the rotation but keeps the current path, so the thumb stays turned
    // when it is outlined afterwards.
    cairo_restore(cr);
    outlined(cr, pal::skin, pal::ink, 1.8);
  }
  return p;
}

// The rim is a 6-pixel stroke centred on radius 38, so it reaches from 35 to 41 and hides the edge
// of the face. The shadow peeps out below because its centre is 4 pixels lower.
void keyFace(cairo_t* cr, Pt c, Rgba rim) {
  circle(cr, c + Pt{0, 4}, 39);
  set(cr, alpha(pal::ink, 0.3));
  cairo_fill(cr);
  circle(cr, c, 38);
  rgrad(cr, c + Pt{-10, -12}, 52, pal::white, hex(0xf1e6d6));
  cairo_fill_preserve(cr);
  set(cr, rim);
  cairo_set_line_width(cr, 6);
  cairo_stroke(cr);
}

Pic keypad() {
  Pic p(768, 1024);
  Draw cr(p);
  const Rect& b = kKeypadBox;
  // The shadow ends at y = 714, just past the body's outlined bottom at 713, so only a thin edge
  // of it shows.
  roundRect(cr, b.x + 6, b.y + 10, b.w - 12, b.h - 14, 50);
  set(cr, alpha(pal::ink, 0.3));
  cairo_fill(cr);
  roundRect(cr, b.x + 4, b.y + 4, b.w - 8, b.h - 12, 48);
  vgrad(cr, b.y, hex(0x7cc0f5), b.bottom(), hex(0x3f86d8));
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::blueDark, 6);
  roundRect(cr, b.x + 16, b.y + 14, b.w - 32, b.h - 34, 38);
  strokeWith(cr, alpha(pal::white, 0.35), 3);
  // Display.
  roundRect(cr, 352, 230, 356, 74, 18);
  set(cr, pal::blueDark);
  cairo_fill(cr);
  roundRect(cr, 360, 238, 340, 58, 12);
  vgrad(cr, 238, hex(0xd9f7cf), 296, hex(0xb6e6a8));
  cairo_fill(cr);
  // Keys.
  const Rgba rims[4] = {pal::red, pal::sun, pal::green, pal::purple};
  const char* labels[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"", "0", ""}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      Pt k{kKeyX[c], kKeyY[r]};
      // Colours run along the diagonals, so neighbours in a row or column differ. Key 9 is at r =
      // 2, c = 2 and gets rims[4 % 4], the red one.
      keyFace(cr, k, rims[(r + c) % 4]);
      if (*labels[r][c]) text(cr, labels[r][c], 46, k + Pt{0, 16}, pal::ink);
    }
  // Delete key: an arrow with a cross.
  Pt d{kKeyX[2], kKeyY[3]};
  cairo_new_path(cr);
  cairo_move_to(cr, d.x - 24, d.y);
  cairo_line_to(cr, d.x - 10, d.y - 14);
  cairo_line_to(cr, d.x + 22, d.y - 14);
  cairo_line_to(cr, d.x + 22, d.y + 14);
  cairo_line_to(cr, d.x - 10, d.y + 14);
  cairo_close_path(cr);
  outlined(cr, pal::red, pal::redDark, 2);
  cairo_move_to(cr, d.x - 2, d.y - 7);
  cairo_line_to(cr, d.x + 12, d.y + 7);
  cairo_move_to(cr, d.x + 12, d.y - 7);
  cairo_line_to(cr, d.x - 2, d.y + 7);
  strokeWith(cr, pal::white, 4);
  // Nubik's card with her number, so children can call her.
  cairo_save(cr);
  // With the origin at the card's centre, its parts are placed relative to that point and tilt
  // together.
  cairo_translate(cr, 214, 410);
  cairo_rotate(cr, -0.06);
  roundRect(cr, -96, -150, 192, 300, 20);
  outlined(cr, pal::cream, pal::ink, 2.5);
  // This inner save limits the clip and the scaling to the portrait; the frame and digits after it
  // need the card's plain coordinates.
  cairo_save(cr);
  roundRect(cr, -84, -138, 168, 160, 14);
  cairo_clip_preserve(cr);
  set(cr, hex(0xffe3c4));
  cairo_fill(cr);
  Pose face;
  face.mouth.open = 0.5;
  face.blush = 0.7;
  // cairo applies the last transform first: the point (kCx, 266), the centre of the head at rest,
  // moves to the origin, shrinks to 0.62 and lands at (0, -46) on the card.
  cairo_translate(cr, 0, -46);
  cairo_scale(cr, 0.62, 0.62);
  cairo_translate(cr, -kCx, -266);
  // The whole figure is drawn, and the clip cuts it down to what fits the portrait window.
  drawNubik(cr, face);
  cairo_restore(cr);
  roundRect(cr, -84, -138, 168, 160, 14);
  strokeWith(cr, pal::ink, 2);
  for (int i = 0; i < 3; ++i) {
    const char* part[3] = {"321", "564", "534"};
    text(cr, part[i], 38, {0, 64.0 + i * 38}, pal::ink);
  }
  cairo_restore(cr);
  // Speaker holes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) {
      // Odd columns sit 6 pixels lower, which staggers the holes instead of lining them up in a
      // plain grid.
      circle(cr, {170 + j * 22.0, 610 + i * 22.0 + (j % 2) * 6}, 6);
      set(cr, alpha(pal::blueDark, 0.7));
      cairo_fill(cr);
    }
  p.clearOutside(kKeypadBox);
  return p;
}

// The colour also chooses the pose: more red than green turns the glyph by 135 degrees, so a new
// colour must be checked against that test.
Pic handset(Rgba col) {
  Pic p(768, 1024);
  Draw cr(p);
  Rect b = kHandsetBox;
  cairo_save(cr);
  cairo_translate(cr, b.x + b.w / 2.0, b.y + b.h / 2.0);
  // Green: the handset ready to call; red: turned down, hung up.
  if (col.r > col.g) cairo_rotate(cr, kPi * 0.75);
  // The small offset turns with the glyph. Upright it is (2, -4); after the 135-degree turn it
  // becomes about (1.4, 4.2).
  icon::phone(cr, {2, -4}, 58, col);
  cairo_restore(cr);
  p.clearOutside(b);
  return p;
}

// Packs the pictures in a fixed order that the table of positions below relies on.
Sheet phoneSheet() {
  std::vector<Frame> f;
  Pic a1 = arm(true), a0 = arm(false);
  f.push_back(trimmed("braccio", a1, Rect{0, 16, 204, 98}));
  f.push_back(trimmed("braccio_noTelefono", a0, Rect{0, 25, 204, 80}));
  f.push_back(trimmed("telefono_composizione", keypad(), kKeypadBox));
  f.push_back(trimmed("telefono_rosso", handset(pal::red), kHandsetBox));
  f.push_back(trimmed("telefono_verde", handset(pal::green), kHandsetBox));
  // Entries match the push_back order above by index. The keypad, 646 × 504, takes the left side,
  // and the rest start at x = 650 with gaps of 4 pixels, so a change to any trim box needs new
  // positions here.
  const Pt at[5] = {{650, 0}, {650, 102}, {0, 0}, {650, 186}, {724, 186}};
  for (int i = 0; i < 5; ++i) f[size_t(i)].at = at[i];
  return makeSheet("accessoriTel", 856, 508, std::move(f));
}

// --- fruit and flowers (shown at 0.2 and 0.4 of their size) ---------------------

Pic orange() {
  Pic p(686, 669);
  Draw cr(p);
  Pt c{343, 364};
  circle(cr, c, 292);
  set(cr, hex(0xb85a12));
  // The later fill hides the inner half of this stroke, leaving 18 pixels of rim. That is thick at
  // full size but only 3.6 pixels at a scale of 0.2.
  cairo_set_line_width(cr, 36);
  cairo_stroke_preserve(cr);
  rgrad(cr, c + Pt{-90, -100}, 420, hex(0xffc35a), hex(0xf07a12));
  cairo_fill(cr);
  for (int i = 0; i < 60; ++i) {
    // Steps of 2.4 radians, close to the golden angle, scatter the dots without visible spokes.
    // The radius stays between 40 and 269, inside the 292 of the fruit; i = 7 gives 259 % 230 =
    // 29, so r = 69. With no random numbers, each run draws the same peel.
    double a = i * 2.4, r = 40 + (i * 37 % 230);
    circle(cr, c + Pt{std::cos(a) * r, std::sin(a) * r}, 5);
    set(cr, alpha(hex(0xd9620c), 0.35));
    cairo_fill(cr);
  }
  ellipse(cr, c + Pt{-110, -120}, 60, 90);
  set(cr, alpha(pal::white, 0.35));
  cairo_fill(cr);
  // Leaf and stem.
  cairo_new_path(cr);
  cairo_move_to(cr, 350, 80);
  cairo_curve_to(cr, 420, 10, 540, 20, 580, 60);
  cairo_curve_to(cr, 520, 130, 410, 130, 350, 80);
  cairo_close_path(cr);
  outlined(cr, pal::green, pal::greenDark, 12);
  cairo_move_to(cr, 370, 84);
  cairo_curve_to(cr, 440, 60, 500, 60, 560, 62);
  strokeWith(cr, pal::greenDark, 8);
  // Drawn last so that the stub covers the point where the leaf and its vein begin.
  circle(cr, {344, 82}, 20);
  outlined(cr, pal::woodDark, hex(0x5a3a1a), 6);
  return p;
}

Pic apple() {
  Pic p(638, 807);
  Draw cr(p);
  cairo_new_path(cr);
  // The outline mirrors around x = 319, so a change to one side needs the same change on the
  // other: 610 and 28 are both 291 away.
  cairo_move_to(cr, 319, 270);
  cairo_curve_to(cr, 420, 190, 620, 210, 610, 470);
  cairo_curve_to(cr, 600, 680, 450, 800, 319, 760);
  cairo_curve_to(cr, 188, 800, 38, 680, 28, 470);
  cairo_curve_to(cr, 18, 210, 218, 190, 319, 270);
  cairo_close_path(cr);
  set(cr, pal::redDark);
  cairo_set_line_width(cr, 36);
  cairo_stroke_preserve(cr);
  rgrad(cr, {220, 380}, 460, hex(0xff7a6a), hex(0xc8282a));
  cairo_fill(cr);
  ellipse(cr, {170, 420}, 46, 100);
  set(cr, alpha(pal::white, 0.45));
  cairo_fill(cr);
  // The stalk starts inside the fruit at y = 280, below the dip at 270, so no gap shows between
  // them.
  cairo_move_to(cr, 319, 280);
  cairo_curve_to(cr, 316, 200, 330, 120, 360, 60);
  strokeWith(cr, hex(0x6b3e1c), 30);
  cairo_new_path(cr);
  cairo_move_to(cr, 350, 150);
  cairo_curve_to(cr, 380, 40, 520, 10, 600, 40);
  cairo_curve_to(cr, 560, 150, 440, 190, 350, 150);
  cairo_close_path(cr);
  outlined(cr, pal::green, pal::greenDark, 12);
  cairo_move_to(cr, 370, 140);
  cairo_curve_to(cr, 450, 90, 520, 60, 580, 48);
  strokeWith(cr, pal::greenDark, 8);
  return p;
}

Pic pear() {
  Pic p(470, 860);
  Draw cr(p);
  cairo_new_path(cr);
  cairo_move_to(cr, 235, 150);
  cairo_curve_to(cr, 320, 150, 330, 300, 370, 400);
  cairo_curve_to(cr, 430, 520, 460, 600, 440, 690);
  cairo_curve_to(cr, 410, 820, 300, 840, 235, 840);
  cairo_curve_to(cr, 170, 840, 60, 820, 30, 690);
  cairo_curve_to(cr, 10, 600, 40, 520, 100, 400);
  cairo_curve_to(cr, 140, 300, 150, 150, 235, 150);
  cairo_close_path(cr);
  set(cr, hex(0x7d8a16));
  // Half of the 32 stays visible, so the rim reaches y = 856 at the bottom, just inside the
  // picture's 860.
  cairo_set_line_width(cr, 32);
  cairo_stroke_preserve(cr);
  rgrad(cr, {180, 480}, 480, hex(0xf2f27a), hex(0xa6c630));
  cairo_fill(cr);
  ellipse(cr, {140, 600}, 34, 90);
  set(cr, alpha(pal::white, 0.4));
  cairo_fill(cr);
  cairo_move_to(cr, 235, 160);
  cairo_curve_to(cr, 232, 110, 240, 60, 262, 20);
  strokeWith(cr, hex(0x6b3e1c), 26);
  cairo_new_path(cr);
  cairo_move_to(cr, 250, 100);
  cairo_curve_to(cr, 290, 30, 390, 30, 440, 60);
  cairo_curve_to(cr, 390, 130, 300, 140, 250, 100);
  cairo_close_path(cr);
  outlined(cr, pal::green, pal::greenDark, 10);
  return p;
}

// Strokes the same curve twice, first 12 pixels wider in the dark colour, which leaves a 6-pixel
// edge on both sides of the green.
void stem(cairo_t* cr, Pt top, Pt bottom, double w) {
  cairo_new_path(cr);
  cairo_move_to(cr, top.x, top.y);
  // The control points sit at one and two thirds of the height, pushed 10 pixels to opposite sides
  // for a slight S shape. For the daisy, y from 250 to 548 puts them near 349 and 449.
  cairo_curve_to(cr, top.x - 10, (top.y * 2 + bottom.y) / 3, bottom.x + 10, (top.y + bottom.y * 2) / 3, bottom.x, bottom.y);
  set(cr, pal::greenDark);
  cairo_set_line_width(cr, w + 12);
  cairo_stroke_preserve(cr);
  set(cr, pal::green);
  cairo_set_line_width(cr, w);
  cairo_stroke(cr);
}

// The leaf is built along the x axis and then turned about its base. Angles are in radians and y
// points down, so -0.5 leans right and up, while kPi + 0.5 leans left and up.
void leaf(cairo_t* cr, Pt base, double len, double angle, double wid) {
  cairo_save(cr);
  cairo_translate(cr, base.x, base.y);
  cairo_rotate(cr, angle);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 0);
  cairo_curve_to(cr, len * 0.3, -wid, len * 0.8, -wid, len, 0);
  // The lower edge bulges only 0.6 as far as the upper one, so the leaf looks curved and not like
  // a symmetrical lens.
  cairo_curve_to(cr, len * 0.8, wid * 0.6, len * 0.3, wid * 0.6, 0, 0);
  cairo_close_path(cr);
  cairo_restore(cr);
  outlined(cr, pal::green, pal::greenDark, 6);
}

Pic daisy() {
  Pic p(340, 555);
  Draw cr(p);
  stem(cr, {170, 250}, {170, 548}, 22);
  leaf(cr, {170, 430}, 130, -0.5, 44);
  leaf(cr, {170, 480}, 120, kPi + 0.5, 40);
  Pt c{170, 165};
  for (int i = 0; i < 12; ++i) {
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    cairo_rotate(cr, i * kPi / 6);
    // Each petal spans 30 to 154 pixels from the centre; the disc of radius 56 drawn afterwards
    // hides the inner ends.
    ellipse(cr, {0, -92}, 34, 62);
    cairo_restore(cr);
    outlined(cr, pal::white, hex(0xc9a0d8), 5);
  }
  circle(cr, c, 56);
  set(cr, pal::sunDark);
  cairo_set_line_width(cr, 12);
  cairo_stroke_preserve(cr);
  rgrad(cr, c + Pt{-16, -18}, 70, hex(0xffe890), pal::sun);
  cairo_fill(cr);
  return p;
}

Pic tulip() {
  Pic p(338, 534);
  Draw cr(p);
  stem(cr, {169, 230}, {169, 528}, 22);
  // Both leaves grow from the foot of the stem, and the steep angles keep them upright: this tip
  // ends near (241, 302).
  leaf(cr, {169, 520}, 230, -1.25, 50);
  leaf(cr, {169, 520}, 210, kPi + 1.3, 46);
  cairo_new_path(cr);
  cairo_move_to(cr, 60, 60);
  cairo_line_to(cr, 110, 110);
  cairo_line_to(cr, 169, 30);
  cairo_line_to(cr, 228, 110);
  cairo_line_to(cr, 278, 60);
  cairo_curve_to(cr, 300, 180, 270, 270, 169, 270);
  cairo_curve_to(cr, 68, 270, 38, 180, 60, 60);
  cairo_close_path(cr);
  set(cr, hex(0xa8224a));
  cairo_set_line_width(cr, 16);
  cairo_stroke_preserve(cr);
  rgrad(cr, {130, 120}, 200, hex(0xff8fb0), hex(0xe83a6a));
  cairo_fill(cr);
  cairo_move_to(cr, 169, 60);
  cairo_curve_to(cr, 150, 140, 150, 200, 169, 260);
  strokeWith(cr, alpha(hex(0xa8224a), 0.6), 6);
  ellipse(cr, {110, 150}, 16, 44);
  set(cr, alpha(pal::white, 0.4));
  cairo_fill(cr);
  return p;
}

Pic bluebells() {
  Pic p(179, 605);
  Draw cr(p);
  stem(cr, {90, 30}, {90, 598}, 16);
  leaf(cr, {90, 560}, 80, -1.0, 26);
  leaf(cr, {90, 560}, 80, kPi + 1.0, 26);
  for (int i = 0; i < 7; ++i) {
    // Bells alternate sides, even ones on the left at x = 56 and odd ones on the right at x = 124,
    // each 56 pixels below the last.
    int s = i % 2 ? 1 : -1;
    Pt c{90 + s * 34.0, 70.0 + i * 56};
    cairo_new_path(cr);
    cairo_move_to(cr, c.x - 28, c.y + 20);
    cairo_curve_to(cr, c.x - 30, c.y - 14, c.x - 14, c.y - 30, c.x, c.y - 30);
    cairo_curve_to(cr, c.x + 14, c.y - 30, c.x + 30, c.y - 14, c.x + 28, c.y + 20);
    cairo_line_to(cr, c.x + 14, c.y + 12);
    cairo_line_to(cr, c.x, c.y + 24);
    cairo_line_to(cr, c.x - 14, c.y + 12);
    cairo_close_path(cr);
    outlined(cr, hex(0x8f7df0), pal::purpleDark, 5);
    ellipse(cr, c + Pt{-10, -8}, 6, 10);
    set(cr, alpha(pal::white, 0.45));
    cairo_fill(cr);
  }
  return p;
}

// The positions tile the sheet by the exact picture sizes: the pear starts at x = 686, the
// orange's width, and the apple at y = 669, its height. Resizing one picture means moving its
// neighbours.
Sheet itemSheet() {
  std::vector<Frame> f;
  auto at = [&](Frame fr, double x, double y) {
    fr.at = Pt{x, y};
    f.push_back(std::move(fr));
  };
  at(plain("arancia", orange()), 0, 0);
  at(plain("fiore1", daisy()), 638, 860);
  at(plain("fiore2", tulip()), 0, 1476);
  at(plain("fiore3", bluebells()), 978, 860);
  at(plain("mela", apple()), 0, 669);
  at(plain("pera", pear()), 686, 0);
  return makeSheet("elementiFioreCibo", 1162, 2028, std::move(f));
}

// --- star burst: 18 pictures of 400 × 400, the first and last empty ------------

Pic burst(double t) {
  Pic p(400, 400);
  Draw cr(p);
  Pt c{200, 200};
  // Eases out, so the stars shoot off quickly and then slow down: t = 0.5 has already covered 0.75
  // of the way.
  double out = 1 - (1 - t) * (1 - t);
  // Full strength up to t = 0.65, then a straight fall that would reach 0 at t = 1. The last drawn
  // frame has t = 0.9375 and still shows at about 0.18.
  double fade = t > 0.65 ? (1 - t) / 0.35 : 1;
  // The flash lasts for the first half only, and its alpha reaches 0 at t = 0.5, so it ends
  // without a jump.
  if (t < 0.5) glow(cr, c, 40 + 140 * t, alpha(hex(0xfff6c0), 0.9 * (1 - 2 * t)));
  const Rgba cols[3] = {pal::sun, pal::white, pal::pink};
  for (int i = 0; i < 10; ++i) {
    double a = i * kPi / 5 + t * 0.6;
    double r = (24 + 118 * out) * (i % 2 ? 0.8 : 1);
    double s = (i % 2 ? 16 : 24) * (1 - 0.5 * t) + 4;
    Pt q = c + Pt{std::cos(a) * r, std::sin(a) * r};
    // Fill and outline overlap, so the star is drawn opaque in a group and faded as a whole;
    // fading them separately would let the fill show through the line.
    cairo_push_group(cr);
    sparklePath(cr, q, s);
    set(cr, cols[i % 3]);
    cairo_fill_preserve(cr);
    strokeWith(cr, pal::sunDark, 2);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, fade);
  }
  for (int i = 0; i < 8; ++i) {
    // The dots turn against the stars, since t is subtracted here and added above.
    double a = i * kPi / 4 + 0.4 - t * 0.5;
    double r = (14 + 70 * out);
    circle(cr, c + Pt{std::cos(a) * r, std::sin(a) * r}, 5 * (1 - 0.5 * t));
    set(cr, alpha(cols[(i + 1) % 3], fade));
    cairo_fill(cr);
  }
  return p;
}

Sheet starSheet() {
  std::vector<Frame> f;
  for (int k = 1; k <= 18; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "particle_flash.%03d", k);
    // Frames 2 to 17 map to t = 0 up to 15 / 16; the empty ends let the animation start and finish
    // on nothing.
    Pic p = (k == 1 || k == 18) ? Pic(400, 400) : burst((k - 2) / 16.0);
    f.push_back(trimmed(name, p));
  }
  return makeSheet("stellineNew", 1524, 934, std::move(f));
}

// --- microphone key ---------------------------------------------------------------

Pic micKey(bool on) {
  // Both states share size and centre, so the button stays put when one replaces the other. The
  // glow's radius of 49 is half the picture's width.
  Pic p(98, 98);
  Draw cr(p);
  Pt c{49, 48};
  if (on) glow(cr, c, 49, alpha(pal::red, 0.5));
  icon::button(cr, c, 42, on ? pal::red : pal::grey);
  icon::mic(cr, c, 54);
  if (on) {
    circle(cr, c + Pt{26, -26}, 9);
    fillKeep(cr, pal::red);
    strokeWith(cr, pal::white, 3);
  }
  return p;
}

Sheet micSheet() {
  std::vector<Frame> f;
  f.push_back(plain("micREC_OFF", micKey(false)));
  f.push_back(plain("micREC_ON", micKey(true)));
  // 15 pixels on either side centre the 98-pixel key in the 128-pixel sheet; the second state
  // starts at the lower half.
  f[0].at = Pt{15, 4};
  f[1].at = Pt{15, 128};
  return makeSheet("micHilite", 128, 256, std::move(f));
}

}  // namespace

// A sheet is built only when its job runs, and the lambdas capture nothing, so these jobs can run
// on different threads. The names here are what --only is compared with.
std::vector<Job> modeJobs() {
  return {
      {"accessoriTel", [](const Out& o) { save(phoneSheet(), o); }},
      {"elementiFioreCibo", [](const Out& o) { save(itemSheet(), o); }},
      {"stellineNew", [](const Out& o) { save(starSheet(), o); }},
      {"micHilite", [](const Out& o) { save(micSheet(), o); }},
  };
}

}  // namespace nb::art

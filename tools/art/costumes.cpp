// Nubik dressed for the greeting card: eleven occasion themes, each a sheet
// of her two short idle animations drawn from her one model with the
// costume on top. Every theme is a Pose of the same model, so she is the
// same character in each; the costume is drawn by the pose's `extra` step,
// in her picture's pixels, so it follows her head and hands.
#include "tools/art/dice.h"
#include "tools/art/costumes.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "tools/art/icons.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

// Renders one character in costume with cairo. A theme pairs a name with a dress function, or with
// none; costumePicture hands that function to the pose's extra slot and lets drawNubik draw the
// pose, and buildCostumeSheet does this for the eleven poses of idlePoses, names the frames and
// gathers them in a sheet. Dress functions draw body and hand items first, in picture coordinates,
// and open an OnHead last or in its own block, because it changes the coordinate system until it
// goes out of scope. The cake differs: it is painted after the character, in canvas pixels.
const Rgba kLine = pal::line;

// Hat on the head: the context is turned so that y runs down her head's axis
// and (0, 0) is the top of her head.
struct OnHead {
  // Borrowed from the caller and kept so that the destructor can undo the cairo_save made in the
  // constructor. An OnHead must be a named local: a temporary would restore the context at once,
  // and the hat would land in picture coordinates.
  cairo_t* cr;
  OnHead(cairo_t* c, const Pose& p) : cr(c) {
    Anatomy a = anatomy(p);
    cairo_save(cr);
    cairo_translate(cr, a.headCentre.x, a.headCentre.y);
    cairo_rotate(cr, p.headTilt * kPi / 180);
    // This shift comes after the rotation, so it runs along the tilted axis. With a tilt of 30
    // degrees the origin lies 42.5 to the right of the head's centre and 73.6 above it, still 85
    // away from it.
    cairo_translate(cr, 0, -85);
  }
  ~OnHead() { cairo_restore(cr); }
};

// Adds an open run of lines to the current path. It neither clears the old path nor closes the new
// one, so callers put cairo_new_path before it and cairo_close_path after it when they want a
// filled shape. An empty list adds nothing.
void polyline(cairo_t* cr, std::initializer_list<Pt> pts) {
  bool first = true;
  for (Pt q : pts) {
    if (first) cairo_move_to(cr, q.x, q.y);
    else cairo_line_to(cr, q.x, q.y);
    first = false;
  }
}

// --- the costumes, one function each ------------------------------------------

void egg(cairo_t* cr, const Pose& p) {
  // She stands in the lower half of a big cracked Easter egg, with its top
  // on her head like a cap.
  const double cx = kCx + p.dx, top = 470, bot = 726, rx = 168;
  // The outline runs along the cracked rim from left to right, then down the right side to the
  // bottom and up the left side to its starting point.
  cairo_new_path(cr);
  cairo_move_to(cr, cx - rx, top + 20);
  const int teeth = 9;
  // Nine teeth take 18 half steps of 336 / 18, about 18.7. Even points sit at 490 and odd ones at
  // 444; since 18 is even, the rim ends on the right at the height where it began on the left.
  for (int i = 0; i <= teeth * 2; ++i) {
    double x = cx - rx + i * (2 * rx) / (teeth * 2);
    cairo_line_to(cr, x, top + (i % 2 ? -26 : 20));
  }
  cairo_curve_to(cr, cx + rx + 10, top + 140, cx + rx * 0.7, bot, cx, bot);
  cairo_curve_to(cr, cx - rx * 0.7, bot, cx - rx - 10, top + 140, cx - rx, top + 20);
  cairo_close_path(cr);
  // Copied while the path still exists, because the bands need the same outline as a clip after
  // the fill and stroke. The copy belongs to this function and is released by cairo_path_destroy
  // below.
  cairo_path_t* shell = cairo_copy_path(cr);
  vgrad(cr, top, hex(0xfffaf0), bot, hex(0xf3dcc0));
  // Preserving the path lets strokeWith outline the very shape just filled; a plain cairo_fill
  // would have emptied it.
  cairo_fill_preserve(cr);
  strokeWith(cr, kLine, 5);
  // Painted bands: zigzag pink, dots, a green wave.
  cairo_save(cr);
  // The clip keeps the painted bands inside the shell, since they run its full width as straight
  // strips. It sits between save and restore so that the cap on her head is not cut by it.
  cairo_append_path(cr, shell);
  cairo_clip(cr);
  cairo_new_path(cr);
  // With no current point the first cairo_line_to acts as a move, so the loop needs no special
  // case. Steps of 21 cover the width of 336, with y going between 596 and 564.
  for (int i = 0; i <= 16; ++i) cairo_line_to(cr, cx - rx + i * rx / 8, 580 + (i % 2 ? -16 : 16));
  strokeWith(cr, pal::pink, 14);
  for (int i = 0; i < 8; ++i) {
    circle(cr, {cx - rx + 20 + i * 42.0, 628}, 9);
    set(cr, i % 2 ? pal::sky : pal::sun);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  // The wave is made of 40 short segments. An angle of 0.8 per step turns through 32 radians in
  // all, which gives about five crests of height 9 across the shell.
  for (int i = 0; i <= 40; ++i) {
    double x = cx - rx + i * rx / 20;
    cairo_line_to(cr, x, 672 + 9 * std::sin(i * 0.8));
  }
  strokeWith(cr, pal::green, 10);
  cairo_restore(cr);
  cairo_path_destroy(shell);
  // The top of the shell on her head.
  OnHead h(cr, p);
  cairo_new_path(cr);
  cairo_move_to(cr, -64, 22);
  // The cap's lower edge is cracked like the rim: nine points, 16 apart, from -64 to 64, odd ones
  // at 6 and even ones at 24. The two curves that follow close the dome over its top at -92.
  for (int i = 0; i <= 8; ++i) cairo_line_to(cr, -64 + i * 16, i % 2 ? 6 : 24);
  cairo_curve_to(cr, 70, -40, 40, -92, 0, -92);
  cairo_curve_to(cr, -40, -92, -70, -40, -64, 22);
  cairo_close_path(cr);
  vgrad(cr, -92, hex(0xfffaf0), 20, hex(0xf3dcc0));
  cairo_fill_preserve(cr);
  strokeWith(cr, kLine, 4.5);
  for (int i = 0; i < 3; ++i) {
    circle(cr, {-30 + i * 30.0, -36}, 7);
    set(cr, i == 1 ? pal::sun : pal::pink);
    cairo_fill(cr);
  }
}

// The body is made of overlapping ribs, and the face is painted over them. All of it hangs on kCx
// + p.dx, so it moves sideways with her but does not lean with the pose.
void pumpkin(cairo_t* cr, const Pose& p) {
  // A jack-o'-lantern costume round her body, her head out of the top.
  const double cx = kCx + p.dx, cy = 555, rx = 178, ry = 165;
  Rgba o1 = hex(0xff8a1f), o2 = hex(0xd95d0a), ln = hex(0x7a3208);
  for (int i = 0; i < 5; ++i) {
    // Rib centres lie about 75 apart, from -150 to 150 around the middle, and the middle rib is
    // wider, at 110 against 89. They are painted from left to right, so a later rib covers the
    // edge of the one before.
    double off = (i - 2) * rx * 0.42, w = rx * (i == 2 ? 0.62 : 0.5);
    ellipse(cr, {cx + off, cy}, w, ry);
    rgrad(cr, {cx + off - w * 0.3, cy - ry * 0.4}, ry * 1.3, tone(o1, 0.2), o2);
    cairo_fill_preserve(cr);
    strokeWith(cr, ln, 4.5);
  }
  // The face.
  auto tri = [&](Pt a, Pt b, Pt c) {
    cairo_new_path(cr);
    polyline(cr, {a, b, c});
    cairo_close_path(cr);
    set(cr, hex(0x3a1a05));
    cairo_fill_preserve(cr);
    strokeWith(cr, hex(0xffd34a), 3);
  };
  // The eyes mirror each other around cx: bases from 40 to 92 on either side, tips at 66. A change
  // to one needs the same change with the opposite sign in the other.
  tri({cx - 92, cy - 20}, {cx - 40, cy - 20}, {cx - 66, cy - 70});
  tri({cx + 40, cy - 20}, {cx + 92, cy - 20}, {cx + 66, cy - 70});
  tri({cx - 16, cy + 10}, {cx + 16, cy + 10}, {cx, cy - 18});
  cairo_new_path(cr);
  // The first nine points run along the jagged upper edge from left to right, and the last three
  // return along the lower edge. Keep this order, or the outline crosses itself.
  polyline(cr, {{cx - 110, cy + 40}, {cx - 80, cy + 62}, {cx - 60, cy + 44}, {cx - 30, cy + 70}, {cx, cy + 48},
                {cx + 30, cy + 70}, {cx + 60, cy + 44}, {cx + 80, cy + 62}, {cx + 110, cy + 40},
                {cx + 70, cy + 108}, {cx, cy + 118}, {cx - 70, cy + 108}});
  cairo_close_path(cr);
  set(cr, hex(0x3a1a05));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0xffd34a), 3);
  // A leafy collar where her neck comes out.
  for (int s : {-1, 1}) {
    ellipse(cr, {cx + s * 44.0, cy - ry + 10}, 36, 14);
    outlined(cr, pal::green, pal::greenDark, 3);
  }
}

void witch(cairo_t* cr, const Pose& p) {
  // A broom in her left hand (viewer's left), then the pointed hat.
  Anatomy a = anatomy(p);
  // The broom is placed from the hand, not from fixed coordinates, so it follows the arm of the
  // pose. It must be drawn before the OnHead below, which moves the origin to her head.
  Pt hand = a.handL;
  Pt top = hand + Pt{40, -150}, bottom = hand + Pt{-60, 210};
  cairo_move_to(cr, top.x, top.y);
  cairo_line_to(cr, bottom.x, bottom.y);
  // The same line is stroked twice: 16 wide in the dark wood, then 10 wide in the lighter one,
  // which leaves a dark edge of 3 on each side.
  strokeWith(cr, pal::woodDark, 16);
  cairo_move_to(cr, top.x, top.y);
  cairo_line_to(cr, bottom.x, bottom.y);
  strokeWith(cr, pal::wood, 10);
  Pt b = bottom;
  cairo_new_path(cr);
  polyline(cr, {b + Pt{-14, -20}, b + Pt{16, -10}, b + Pt{10, 30}, b + Pt{-30, 110}, b + Pt{-90, 80}, b + Pt{-40, 10}});
  cairo_close_path(cr);
  vgrad(cr, b.y - 20, hex(0xf2c760), b.y + 110, hex(0xc9962e));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x7a5a14), 4);
  // The straw lines fan out: their tops are 6 apart and their lower ends 14 apart, all leaning
  // left like the brush itself.
  for (int i = 0; i < 5; ++i) {
    cairo_move_to(cr, b.x - 10 - i * 6, b.y + 10);
    cairo_line_to(cr, b.x - 30 - i * 14, b.y + 90);
    strokeWith(cr, hex(0x9a7420), 2.5);
  }
  // The costume lies over the finished figure, so the stick has covered her hand. Painting the
  // hand again on top makes her grip the broom instead of standing behind it.
  circle(cr, hand, 17);
  outlined(cr, pal::body, kLine, 3);
  OnHead h(cr, p);
  Rgba hat = hex(0x4b2c7a), hatDark = hex(0x2a1746);
  // Brim.
  ellipse(cr, {0, 18}, 128, 30);
  vgrad(cr, -10, tone(hat, 0.15), 48, hatDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x1c0f30), 4.5);
  // Cone, bent at the tip.
  cairo_new_path(cr);
  // The left edge climbs to the bend near (30, -190), passes over to the drooping tip at (80,
  // -168), then comes back under it and down the right side. The base curve is painted over the
  // middle of the brim, so the brim has to come first.
  cairo_move_to(cr, -70, 16);
  cairo_curve_to(cr, -50, -60, -20, -150, 30, -190);
  cairo_curve_to(cr, 48, -200, 70, -186, 80, -168);
  cairo_curve_to(cr, 50, -170, 40, -140, 34, -110);
  cairo_curve_to(cr, 40, -60, 60, -20, 70, 16);
  cairo_curve_to(cr, 20, 30, -20, 30, -70, 16);
  cairo_close_path(cr);
  vgrad(cr, -190, tone(hat, 0.2), 20, hatDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x1c0f30), 4.5);
  // Band and buckle.
  cairo_new_path(cr);
  // The band narrows from 66 to 62 on each side to follow the cone's slope, and both its edges sag
  // in the middle so that it seems to wrap round the hat.
  cairo_move_to(cr, -66, 0);
  cairo_curve_to(cr, -20, 14, 20, 14, 66, 0);
  cairo_line_to(cr, 62, -20);
  cairo_curve_to(cr, 20, -8, -20, -8, -62, -20);
  cairo_close_path(cr);
  set(cr, pal::orange);
  cairo_fill(cr);
  roundRect(cr, -14, -18, 28, 26, 4);
  // The buckle is only stroked, not filled, so the orange band shows through its frame.
  strokeWith(cr, pal::sun, 5);
  starPath(cr, {32, -150}, 12, 5);
  set(cr, pal::sun);
  cairo_fill(cr);
}

void santaHat(cairo_t* cr, const Pose& p) {
  // A holly sprig on her chest, then the red hat flopping to the side.
  Anatomy a = anatomy(p);
  for (int s : {-1, 1}) {
    cairo_save(cr);
    // Each leaf gets its own origin and is turned by 0.6 radians, about 34 degrees, in opposite
    // directions. The save and restore pair keeps the second leaf from inheriting the first one's
    // position.
    cairo_translate(cr, a.chest.x + s * 16, a.chest.y - 40);
    cairo_rotate(cr, s * 0.6);
    ellipse(cr, {0, 0}, 26, 11);
    outlined(cr, pal::green, pal::greenDark, 3);
    cairo_restore(cr);
  }
  for (int i = 0; i < 3; ++i) {
    // The berries sit 9 apart with the middle one 8 higher, which makes a small triangle over the
    // point where the leaves meet.
    circle(cr, a.chest + Pt{-9.0 + i * 9, -46.0 + (i == 1 ? -8 : 0)}, 8);
    outlined(cr, pal::red, pal::redDark, 2.5);
  }
  OnHead h(cr, p);
  cairo_new_path(cr);
  cairo_move_to(cr, -80, 6);
  // The outline goes over the crown and falls to the right, ending at (150, -20). The pompom at
  // (152, -14) is painted later to cover that point, so the two positions have to move together.
  cairo_curve_to(cr, -70, -80, -10, -130, 60, -120);
  cairo_curve_to(cr, 110, -110, 140, -70, 150, -20);
  cairo_curve_to(cr, 120, -50, 96, -60, 74, -50);
  cairo_curve_to(cr, 80, -30, 82, -10, 80, 6);
  cairo_close_path(cr);
  vgrad(cr, -130, hex(0xff5a4e), 10, pal::redDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x7a1a18), 4.5);
  // Fur trim and pompom.
  roundRect(cr, -92, -14, 184, 40, 20);
  // The trim spans y from -14 to 26 and hides the hat's open lower edge at y 6, which is why it is
  // painted after the hat.
  rgrad(cr, {-20, -10}, 120, pal::white, hex(0xe3e7ef));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x9aa3b5), 3);
  circle(cr, {152, -14}, 26);
  rgrad(cr, {144, -22}, 30, pal::white, hex(0xe3e7ef));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x9aa3b5), 3);
}

void mortarboard(cairo_t* cr, const Pose& p) {
  // A rolled diploma in her left hand, then the cap with its tassel.
  Anatomy a = anatomy(p);
  cairo_save(cr);
  cairo_translate(cr, a.handL.x, a.handL.y);
  // The turn of -0.5 radians, about 29 degrees anticlockwise on screen, lifts the right end, where
  // the ellipse below shows the open end of the roll.
  cairo_rotate(cr, -0.5);
  roundRect(cr, -70, -16, 140, 32, 14);
  vgrad(cr, -16, hex(0xfffaf0), 16, hex(0xe8dcc0));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x8a7a5a), 3.5);
  ellipse(cr, {70, 0}, 8, 16);
  outlined(cr, hex(0xf3e8cc), hex(0x8a7a5a), 2.5);
  roundRect(cr, -12, -18, 24, 36, 4);
  set(cr, pal::red);
  cairo_fill(cr);
  // Back to picture coordinates before the hand is painted: a.handL is measured there, and under
  // the turned origin it would be applied twice.
  cairo_restore(cr);
  circle(cr, a.handL, 17);
  outlined(cr, pal::body, kLine, 3);
  OnHead h(cr, p);
  Rgba cap = hex(0x2b2d42), capLight = hex(0x4a4e6e);
  // Skull cap.
  cairo_new_path(cr);
  cairo_move_to(cr, -72, 14);
  cairo_curve_to(cr, -72, -20, -60, -34, -56, -36);
  cairo_line_to(cr, 56, -36);
  cairo_curve_to(cr, 60, -34, 72, -20, 72, 14);
  cairo_curve_to(cr, 30, 26, -30, 26, -72, 14);
  cairo_close_path(cr);
  vgrad(cr, -36, capLight, 20, cap);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x111222), 4);
  // The board, a flat square seen from the side.
  cairo_new_path(cr);
  // A diamond 264 wide but only 64 high reads as a square board seen almost edge on. It is painted
  // after the skull cap and covers its flat top at y -36.
  polyline(cr, {{0, -78}, {132, -46}, {0, -14}, {-132, -46}});
  cairo_close_path(cr);
  vgrad(cr, -78, capLight, -14, cap);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x111222), 4);
  // Button and tassel.
  circle(cr, {0, -46}, 7);
  set(cr, pal::sun);
  cairo_fill(cr);
  // The cord starts at the button, crosses the board and hangs straight down from x 104 to y 30.
  // The tuft begins at y 26, so it overlaps the cord's end by 4 and leaves no gap.
  cairo_move_to(cr, 0, -46);
  cairo_curve_to(cr, 50, -46, 96, -40, 104, -30);
  cairo_line_to(cr, 104, 30);
  strokeWith(cr, pal::sun, 5);
  cairo_new_path(cr);
  polyline(cr, {{96, 26}, {112, 26}, {118, 66}, {90, 66}});
  cairo_close_path(cr);
  outlined(cr, pal::sun, pal::sunDark, 2.5);
}

void winter(cairo_t* cr, const Pose& p) {
  // A striped scarf round her neck, a bobble hat, snowflakes.
  Anatomy a = anatomy(p);
  Rgba s1 = pal::blue, s2 = pal::white;
  Pt n = a.neck;
  cairo_save(cr);
  roundRect(cr, n.x - 96, n.y - 18, 192, 46, 22);
  // The band's outline is needed three times: for the fill, as the clip for the stripes and for
  // the outline. The fill and the clip both use up the current path, so it is put back from this
  // copy.
  cairo_path_t* band = cairo_copy_path(cr);
  set(cr, s1);
  cairo_fill(cr);
  cairo_append_path(cr, band);
  cairo_clip(cr);
  // The range is wider than the scarf on purpose and the clip trims it. The band reaches 96 to
  // either side, so the stripes from -3 to 2 show, and the others fall outside.
  for (int i = -6; i <= 6; ++i) {
    cairo_rectangle(cr, n.x + i * 32, n.y - 20, 14, 50);
    set(cr, s2);
    cairo_fill(cr);
  }
  // Lifted before the outline is stroked, because the clip would cut away the outer half of the
  // line. This drops any clip in force; the cairo_restore further down brings back the one that
  // was there on entry.
  cairo_reset_clip(cr);
  cairo_append_path(cr, band);
  strokeWith(cr, pal::blueDark, 4);
  cairo_path_destroy(band);
  // The hanging end.
  cairo_translate(cr, n.x + 56, n.y + 20);
  // The origin now lies at the top of the hanging end. The small negative turn swings its lower
  // end to the right by about 16 over its length of 130.
  cairo_rotate(cr, -0.12);
  roundRect(cr, -22, 0, 44, 130, 14);
  set(cr, s1);
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::blueDark, 4);
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, -20, 18 + i * 36, 40, 14);
    set(cr, s2);
    cairo_fill(cr);
  }
  for (int i = 0; i < 5; ++i) {
    // The fringe starts on the scarf's lower edge at y 130 and spreads a little, from 16 to 18 on
    // either side.
    cairo_move_to(cr, -16 + i * 8, 130);
    cairo_line_to(cr, -18 + i * 9, 152);
    strokeWith(cr, pal::blueDark, 4);
  }
  cairo_restore(cr);
  {
    // The surrounding block ends the life of this OnHead before the snowflakes, which are placed
    // in picture coordinates and would otherwise tilt and shift with her head.
    OnHead h(cr, p);
    cairo_new_path(cr);
    cairo_move_to(cr, -82, 20);
    cairo_curve_to(cr, -86, -70, 86, -70, 82, 20);
    cairo_close_path(cr);
    cairo_path_t* hat = cairo_copy_path(cr);
    set(cr, pal::red);
    cairo_fill(cr);
    // Here the clip sits in a nested save and restore, so that it ends without disturbing the head
    // coordinates, which the outline, the fur trim and the bobble still need.
    cairo_save(cr);
    cairo_append_path(cr, hat);
    cairo_clip(cr);
    for (int i = 0; i < 3; ++i) {
      cairo_rectangle(cr, -90, -40 + i * 22, 180, 9);
      set(cr, pal::white);
      cairo_fill(cr);
    }
    cairo_restore(cr);
    cairo_append_path(cr, hat);
    strokeWith(cr, pal::redDark, 4.5);
    cairo_path_destroy(hat);
    roundRect(cr, -90, 4, 180, 34, 14);
    outlined(cr, pal::white, hex(0x9aa3b5), 3.5);
    circle(cr, {0, -60}, 26);
    rgrad(cr, {-6, -66}, 30, pal::white, hex(0xdfe4ee));
    cairo_fill_preserve(cr);
    strokeWith(cr, hex(0x9aa3b5), 3);
  }
  Dice d(5);
  for (int i = 0; i < 7; ++i) {
    // Calls inside braces run from left to right, so x is asked for before y with any compiler.
    // Plain function arguments would not promise that order.
    Pt c{d(120, 560), d(120, 640)};
    // Flakes in front of her are pushed outwards. One that is 50 left of the middle ends 200 left
    // of it, and one exactly on the middle goes right, so no flake stays nearer than 150.
    if (std::fabs(c.x - kCx) < 170) c.x += c.x < kCx ? -150 : 150;
    double r = d(10, 18);
    for (int k = 0; k < 3; ++k) {
      // Three lines through the centre, 60 degrees apart, give the six arms of a flake.
      double ang = k * kPi / 3;
      cairo_move_to(cr, c.x - r * std::cos(ang), c.y - r * std::sin(ang));
      cairo_line_to(cr, c.x + r * std::cos(ang), c.y + r * std::sin(ang));
    }
    strokeWith(cr, hex(0x9fd4f5), 4);
  }
}

void summer(cairo_t* cr, const Pose& p) {
  // An ice cream in her left hand, sunglasses, a straw hat.
  Anatomy a = anatomy(p);
  // The whole ice cream hangs on this one point above her hand. The cone's tip ends 40 below it,
  // which is 20 below the hand, so the hand painted at the end covers the lower cone.
  Pt h0 = a.handL + Pt{0, -20};
  cairo_new_path(cr);
  polyline(cr, {h0 + Pt{-26, -40}, h0 + Pt{26, -40}, h0 + Pt{0, 40}});
  cairo_close_path(cr);
  outlined(cr, hex(0xe9b46a), hex(0x9a6a2a), 3);
  cairo_move_to(cr, h0.x - 18, h0.y - 22);
  cairo_line_to(cr, h0.x + 10, h0.y + 6);
  // A second cairo_move_to starts another line in the same path, so both waffle lines are drawn by
  // one stroke.
  cairo_move_to(cr, h0.x + 18, h0.y - 22);
  cairo_line_to(cr, h0.x - 10, h0.y + 6);
  strokeWith(cr, hex(0xb07a34), 2.5);
  // The scoops and the cherry are painted from the bottom up, each overlapping the one beneath.
  circle(cr, h0 + Pt{0, -56}, 28);
  outlined(cr, pal::pink, hex(0xd96a8a), 3);
  circle(cr, h0 + Pt{-4, -92}, 22);
  outlined(cr, hex(0xfff0c8), hex(0xc9a86a), 3);
  circle(cr, h0 + Pt{2, -118}, 8);
  outlined(cr, pal::red, pal::redDark, 2);
  circle(cr, a.handL + Pt{0, 6}, 17);
  outlined(cr, pal::body, kLine, 3);
  // Sunglasses over her eyes.
  for (Pt e : {a.eyeL, a.eyeR}) {
    // A lens is centred on an eye, so it follows the head, but its frame stays upright. It covers
    // 34 to either side, and the bridge below starts from those inner edges.
    roundRect(cr, e.x - 34, e.y - 24, 68, 50, 20);
    vgrad(cr, e.y - 24, hex(0x3a3f6a), e.y + 26, hex(0x12142a));
    cairo_fill_preserve(cr);
    strokeWith(cr, pal::red, 5);
    ellipse(cr, {e.x - 12, e.y - 8}, 12, 6);
    set(cr, alpha(pal::white, 0.5));
    cairo_fill(cr);
  }
  cairo_move_to(cr, a.eyeL.x + 34, a.eyeL.y - 6);
  cairo_line_to(cr, a.eyeR.x - 34, a.eyeR.y - 6);
  strokeWith(cr, pal::red, 5);
  OnHead h(cr, p);
  ellipse(cr, {0, 6}, 142, 34);
  vgrad(cr, -28, hex(0xf7dc8a), 40, hex(0xd9b25a));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x9a7a2a), 4);
  cairo_new_path(cr);
  cairo_move_to(cr, -72, 0);
  cairo_curve_to(cr, -70, -80, 70, -80, 72, 0);
  cairo_close_path(cr);
  vgrad(cr, -70, hex(0xfbe6a0), 0, hex(0xe2bd64));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x9a7a2a), 4);
  cairo_new_path(cr);
  cairo_move_to(cr, -72, -4);
  cairo_curve_to(cr, -30, 6, 30, 6, 72, -4);
  cairo_line_to(cr, 70, -24);
  cairo_curve_to(cr, 30, -14, -30, -14, -70, -24);
  cairo_close_path(cr);
  set(cr, pal::sky);
  cairo_fill(cr);
  for (int i = 0; i < 3; ++i) {
    // The flowers sit 16 apart on the right of the band, with the middle one 10 higher.
    circle(cr, {40 + i * 16.0, -16.0 - (i == 1 ? 10 : 0)}, 9);
    outlined(cr, i == 1 ? pal::sun : pal::red, hex(0x9a2a2a), 2);
  }
}

void heart(cairo_t* cr, const Pose& p) {
  // A big red heart held in front of her, little hearts rising.
  Anatomy a = anatomy(p);
  Pt c = a.belly + Pt{0, -20};
  heartPath(cr, c, 250);
  // The highlight centre lies up and to the left of the heart, on the same side as the pale gloss,
  // so both suggest one light.
  rgrad(cr, c + Pt{-50, -60}, 220, hex(0xff6b7d), hex(0xc8203a));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x7a0f22), 6);
  ellipse(cr, c + Pt{-62, -58}, 26, 14);
  set(cr, alpha(pal::white, 0.45));
  cairo_fill(cr);
  for (int s : {-1, 1}) {
    // Her hands are painted again at the heart's sides, placed from the heart and not from the
    // pose's arms, so they stay on its edge if it is moved.
    circle(cr, c + Pt{s * 112.0, -10}, 18);
    outlined(cr, pal::body, kLine, 3);
  }
  // Fixed places in the picture: these hearts do not follow the pose. Each entry is paired by
  // index with the size in the next array, so the two arrays must keep the same length.
  const Pt small[4] = {{120, 300}, {530, 260}, {150, 160}, {500, 420}};
  const double size[4] = {44, 56, 34, 40};
  for (int i = 0; i < 4; ++i) {
    heartPath(cr, small[i], size[i]);
    outlined(cr, i % 2 ? pal::pink : hex(0xff6b7d), hex(0xc8203a), 3);
  }
}

void carnival(cairo_t* cr, const Pose& p) {
  // Confetti and streamers, a jester's hat and an eye mask.
  Anatomy a = anatomy(p);
  Dice d(9);
  const Rgba cols[5] = {pal::red, pal::sun, pal::green, pal::blue, pal::purple};
  for (int i = 0; i < 22; ++i) {
    Pt c{d(90, 600), d(100, 700)};
    // Keeps confetti off her face and body: a piece closer than 150 to the middle moves 140
    // further out, so none ends nearer than 140.
    if (std::fabs(c.x - kCx) < 150) c.x += c.x < kCx ? -140 : 140;
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    // Half a turn is enough, because a rectangle looks the same after 180 degrees.
    cairo_rotate(cr, d(0, kPi));
    cairo_rectangle(cr, -8, -4, 16, 8);
    set(cr, cols[i % 5]);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  for (int s : {-1, 1}) {
    // Each streamer runs from y 120 to 600 in eight straight steps. The sideways sway is
    // multiplied by the side, which makes the two streamers mirror images.
    cairo_move_to(cr, kCx + s * 170.0, 120);
    for (int k = 1; k <= 8; ++k)
      cairo_line_to(cr, kCx + s * (170.0 + 18 * std::sin(k * 1.3)), 120 + k * 60.0);
    strokeWith(cr, s < 0 ? pal::pink : pal::sky, 7);
  }
  // The mask: one band with two eye holes.
  cairo_new_path(cr);
  // With the even-odd rule an ellipse inside the band becomes a hole whichever way it is drawn, so
  // her eyes show through. The holes belong to the band's path and are therefore outlined by the
  // same stroke.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  Pt m = (a.eyeL + a.eyeR) * 0.5;
  cairo_move_to(cr, m.x - 96, m.y - 8);
  cairo_curve_to(cr, m.x - 90, m.y - 48, m.x - 30, m.y - 44, m.x, m.y - 26);
  cairo_curve_to(cr, m.x + 30, m.y - 44, m.x + 90, m.y - 48, m.x + 96, m.y - 8);
  cairo_curve_to(cr, m.x + 92, m.y + 40, m.x + 30, m.y + 44, m.x, m.y + 20);
  cairo_curve_to(cr, m.x - 30, m.y + 44, m.x - 92, m.y + 40, m.x - 96, m.y - 8);
  cairo_close_path(cr);
  for (Pt e : {a.eyeL, a.eyeR}) ellipse(cr, e, 26, 30);
  vgrad(cr, m.y - 48, hex(0xb36be0), m.y + 44, hex(0x6a2fa0));
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::sun, 4);
  // The fill rule stays in the context, so it goes back to cairo's default before other shapes are
  // filled.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (int s : {-1, 1}) {
    circle(cr, m + Pt{s * 60.0, 28}, 6);
    set(cr, pal::sun);
    cairo_fill(cr);
  }
  OnHead h(cr, p);
  // Three floppy points with bells, red, yellow, green.
  const double ang[3] = {-60, 0, 60};
  for (int i = 0; i < 3; ++i) {
    // Each point turns about the top of her head from a fresh state. Without the restore the
    // angles would add up, and the third point would stand at -60 + 0 + 60 = 0, on top of the
    // others' place.
    cairo_save(cr);
    cairo_rotate(cr, ang[i] * kPi / 180);
    cairo_new_path(cr);
    cairo_move_to(cr, -34, 10);
    cairo_curve_to(cr, -30, -60, 10, -110, 28, -120);
    cairo_curve_to(cr, 20, -80, 34, -30, 34, 10);
    cairo_close_path(cr);
    Rgba c = i == 0 ? pal::red : i == 1 ? pal::sun : pal::green;
    vgrad(cr, -120, tone(c, 0.2), 10, tone(c, -0.2));
    cairo_fill_preserve(cr);
    strokeWith(cr, tone(c, -0.55), 4);
    circle(cr, {28, -122}, 12);
    outlined(cr, pal::sun, pal::sunDark, 3);
    cairo_restore(cr);
  }
  // Painted last so that it covers the lower ends of the three points.
  roundRect(cr, -80, -6, 160, 30, 12);
  vgrad(cr, -6, pal::purple, 24, pal::purpleDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x3a2060), 4);
  for (int i = 0; i < 5; ++i) {
    starPath(cr, {-60 + i * 30.0, 9}, 8, 3.5);
    set(cr, pal::sun);
    cairo_fill(cr);
  }
}

// The birthday cake is drawn on its own canvas (see below), in front of her.
void cake(cairo_t* cr, Pt c, double t) {
  // Three tiers; c is the middle of the bottom tier's base.
  struct Tier {
    double w, h;
    Rgba col;
  };
  const Tier tiers[3] = {{380, 100, hex(0xffc0d0)}, {300, 84, hex(0xfff3e0)}, {220, 74, hex(0xc8e8ff)}};
  // The height on which the next tier stands. It starts at the cake's base and rises by each
  // tier's height: 100, 84 and 74, so the candles end up 258 above c.y.
  double y = c.y;
  for (int i = 0; i < 3; ++i) {
    const Tier& tr = tiers[i];
    double x0 = c.x - tr.w / 2, y0 = y - tr.h;
    roundRect(cr, x0, y0, tr.w, tr.h, 18);
    vgrad(cr, y0, tone(tr.col, 0.15), y, tone(tr.col, -0.12));
    cairo_fill_preserve(cr);
    strokeWith(cr, hex(0x8a4a5a), 4.5);
    // Icing drips.
    cairo_new_path(cr);
    cairo_move_to(cr, x0 + 6, y0 + 6);
    // About one drip for every 40 of width: 9, 7 and 5 for the three tiers. The same count sets
    // the number of dots.
    int n = int(tr.w / 40);
    for (int k = 0; k < n; ++k) {
      double xa = x0 + 6 + k * (tr.w - 12) / n, xb = xa + (tr.w - 12) / n;
      // The depth cycles through 22, 36 and 50, and the tier's index shifts where the cycle
      // starts. These are control points, so the drips hang less far: a depth of 50 gives a curve
      // that reaches 39 below the tier's top.
      double dep = 22 + 14 * ((k * 7 + i) % 3);
      cairo_curve_to(cr, xa + 4, y0 + dep, xb - 4, y0 + dep, xb, y0 + 6);
    }
    cairo_line_to(cr, x0 + tr.w - 6, y0 - 2);
    cairo_line_to(cr, x0 + 6, y0 - 2);
    cairo_close_path(cr);
    set(cr, i == 1 ? hex(0xff8fb0) : pal::white);
    cairo_fill_preserve(cr);
    strokeWith(cr, hex(0x8a4a5a), 3);
    // Sprinkles or dots.
    for (int k = 0; k < n; ++k) {
      // The dots run from 24 inside the left edge to 24 inside the right one. The maximum guards
      // the division for a tier so narrow that it has a single dot.
      circle(cr, {x0 + 24 + k * (tr.w - 48) / std::max(1, n - 1), y - tr.h * 0.38}, 8);
      set(cr, k % 3 == 0 ? pal::red : k % 3 == 1 ? pal::sun : pal::green);
      cairo_fill(cr);
    }
    y = y0;
  }
  // Candles on the top tier, flames flickering with t.
  for (int k = 0; k < 5; ++k) {
    double x = c.x - 80 + k * 40;
    roundRect(cr, x - 9, y - 44, 18, 44, 5);
    set(cr, k % 2 ? pal::sky : pal::pink);
    cairo_fill_preserve(cr);
    strokeWith(cr, hex(0x5a4a6a), 3);
    // The flame's scale stays between 0.85 and 1.15, and the offset of 1.7 per candle keeps the
    // flames out of step. Only the tip moves, from about 65 to 91 above the tier; the foot stays
    // at the wick.
    double f = 1 + 0.15 * std::sin(t * 6.28 + k * 1.7);
    glow(cr, {x, y - 62}, 26 * f, alpha(pal::sun, 0.6));
    cairo_new_path(cr);
    cairo_move_to(cr, x, y - 88 * f + 10);
    cairo_curve_to(cr, x + 12, y - 68, x + 9, y - 50, x, y - 50);
    cairo_curve_to(cr, x - 9, y - 50, x - 12, y - 68, x, y - 88 * f + 10);
    outlined(cr, pal::sun, pal::orange, 2.5);
  }
}

// --- her two idle animations ---------------------------------------------------

void handAt(Pose& p, int side, Pt at, double bend = 0, bool open = false) {
  (side < 0 ? p.armL : p.armR) = Arm{at, bend, open};
}

// idle1: breathing with a blink (5 frames); idle2: a wave (6 frames).
std::vector<Pose> idlePoses() {
  std::vector<Pose> out;
  const double blink[5] = {1, 0.5, 0.05, 0.6, 1};
  for (int k = 0; k < 5; ++k) {
    Pose p;
    // Breath goes 0, 0.71, 1, 0.71, 0, so the animation starts and ends at rest and can repeat
    // without a jump. The eyes are nearly shut in the middle frame, at the fullest breath.
    double b = std::sin(kPi * k / 4);
    p.breath = b;
    p.antL = 4 * std::sin(kPi * k / 2);
    p.antR = -4 * std::sin(kPi * k / 2);
    p.eyeL.open = p.eyeR.open = blink[k];
    p.mouth.open = 0.35;
    out.push_back(p);
  }
  for (int k = 0; k < 6; ++k) {
    Pose p;
    // The first and last frames have the arm not quite halfway up, so the wave enters and leaves
    // in a single step. The open hand appears only in the four frames between.
    double raise = k == 0 || k == 5 ? 0.45 : 1;
    Pt rest = restHand(p, 1), up{kCx + 104, 300};
    Pt h = lerp(rest, up, raise);
    // The raised hand swings 12 right, back to the middle, 12 left and back again over frames 1 to
    // 4.
    if (k >= 1 && k <= 4) h.x += 12 * std::sin(k * kPi / 2);
    handAt(p, 1, h, -12 * raise, raise > 0.5);
    p.mouth.open = 0.6;
    p.mouth.width = 1.05;
    p.headDx = 2 * std::sin(k * kPi / 3);
    p.antL = 7 * std::sin(k * kPi / 2.5);
    p.antR = 7 * std::sin(k * kPi / 2.5 + 0.8);
    p.blush = 0.7;
    p.eyeL.look = p.eyeR.look = {0.25, -0.1};
    out.push_back(p);
  }
  return out;
}

// Indexed by frame number, so the order has to match idlePoses: the first five belong to the
// breathing, the other six to the wave. The numbers skip from .007 to .010.
const char* const kFrameSuffix[11] = {".002", ".003", ".004", ".005", ".006", ".007",
                                      ".010", ".011", ".012", ".013", ".014"};

}  // namespace

const std::vector<CostumeTheme>& costumeThemes() {
  // Built once, on the first call; C++ makes that first call wait for others, so sheet jobs on
  // parallel threads can share the list. The returned reference stays valid until the program
  // ends.
  static const std::vector<CostumeTheme> all = {
      {"neutral", nullptr},      {"pasqua", egg},       {"halloween", pumpkin},  {"befana", witch},
      {"natale", santaHat},      {"laurea", mortarboard}, {"inverno", winter},   {"estate", summer},
      {"sValentino", heart},     {"carnevale", carnival}, {"torta", nullptr},
  };
  return all;
}

Pic costumePicture(const CostumeTheme& t, int frame) {
  std::vector<Pose> poses = idlePoses();
  // A frame below 0 gives the first pose and one above 10 the last, so the index cannot leave the
  // eleven poses.
  Pose p = poses[size_t(std::clamp(frame, 0, 10))];
  if (t.dress) p.extra = t.dress;
  // The cake theme is recognised by its name alone, and this choice sets the canvas size, her
  // position and the cake itself. Renaming the theme in the list means changing it here too.
  bool isCake = std::string(t.name) == "torta";
  Pic pic(isCake ? kCakeW : kCostumeW, isCake ? kCakeH : kCostumeH);
  Draw cr(pic);
  // Her feet stand near the card's lower edge; in the cake's larger canvas
  // she stands in the same place on the card.
  Pt feet = isCake ? Pt{kCakeW / 2.0, 570 + (kCakeH - kCostumeH) / 2.0 - 110} : Pt{kCostumeW / 2.0, 570};
  cairo_save(cr);
  cairo_translate(cr, feet.x, feet.y);
  cairo_scale(cr, kCostumeScale, kCostumeScale);
  // Read the transforms from the last to the first: the point (kCx, 712) between her feet goes to
  // the origin, is scaled by 0.74 and lands on feet. A point 100 above it ends 74 pixels above her
  // feet.
  cairo_translate(cr, -kCx, -712);
  drawNubik(cr, p);
  cairo_restore(cr);
  // Drawn after the restore, so its sizes are canvas pixels and not scaled by 0.74. Her feet are
  // at 683.5 here, which puts the cake's base at 783.5, in front of her.
  if (isCake) cake(cr, {kCakeW / 2.0, feet.y + 100}, frame / 11.0);
  return pic;
}

Sheet buildCostumeSheet(const CostumeTheme& t) {
  std::vector<Frame> frames;
  // The count of 11 ties together idlePoses and kFrameSuffix; a new frame needs an entry in both.
  // The theme's name and the suffix join to a name such as pasqua.002.
  for (int k = 0; k < 11; ++k) frames.push_back(trimmed(std::string(t.name) + kFrameSuffix[k], costumePicture(t, k)));
  return makeSheet(t.name, 2048, 2048, std::move(frames));
}

}  // namespace nb::art

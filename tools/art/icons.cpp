/*
 * Paints the small symbols, the round key and the two pointing shapes into a cairo context
 * supplied by the caller. Symbols are written in a 100-unit box around the origin, and a local Box
 * object maps that box to the wanted place and size and undoes the change on return; button,
 * backArrow and finger save and restore the context themselves. Each picture is built from back to
 * front, so the order of the blocks in a function decides what covers what. Saving the context
 * doesn't save the current path, so a caller shouldn't keep a half-built path across these calls.
 */
#include "tools/art/icons.h"

#include <cmath>
#include <tuple>

#include "tools/art/palette.h"

namespace nb::art::icon {

namespace {

// Scales the context so the symbol is drawn in a 100 × 100 box around 0.
struct Box {
  cairo_t* cr;
  // The move comes before the scale, so the position is in the caller's units and s is the size of
  // the whole box. Line widths set afterwards are in box units too: 8 in a box of size 66 comes
  // out as 5.28. The size must not be 0, because cairo rejects such a scale and the context stays
  // in an error state.
  Box(cairo_t* c, Pt at, double s) : cr(c) {
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    cairo_scale(cr, s / 100, s / 100);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  }
  // This pairs with the save in the constructor, so a Box has to be a named local that lives as
  // long as the drawing does. A copy would restore a second time.
  ~Box() { cairo_restore(cr); }
};

// Shared outline colour, which keeps the symbols looking like one set.
const Rgba kLine = pal::ink;

}  // namespace

void button(cairo_t* cr, Pt c, double r, Rgba ring) {
  cairo_save(cr);
  // Shadow below.
  cairo_save(cr);
  // The shadow is centred a tenth of the radius lower and is slightly larger than the key, so a
  // soft edge shows below it. Pictures holding a key need that extra space.
  cairo_translate(cr, c.x, c.y + r * 0.1);
  cairo_scale(cr, 1, 1);
  glow(cr, {0, 0}, r * 1.04, alpha(hex(0x3a2e5c), 0.35));
  cairo_restore(cr);
  // Drawing the circle 1.5 inside r keeps the 2.5 wide outline within r, as its outer half adds
  // only 1.25.
  circle(cr, c, r - 1.5);
  rgrad(cr, c + Pt{-r * 0.3, -r * 0.4}, r * 1.5, tone(ring, 0.25), tone(ring, -0.15));
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(ring, -0.45), 2.5);
  // The pale face covers the middle and leaves the coloured rim visible; at r = 49 the face has a
  // radius of 39.2 against 47.5 for the rim. Both gradients are centred up and to the left, so the
  // light seems to come from there.
  circle(cr, c, r * 0.8);
  rgrad(cr, c + Pt{-r * 0.2, -r * 0.3}, r, pal::white, hex(0xf6ecda));
  cairo_fill_preserve(cr);
  strokeWith(cr, alpha(tone(ring, -0.4), 0.7), 2);
  // Gloss.
  cairo_save(cr);
  // A unit circle becomes a tilted ellipse, 14.7 by about 6.9 in half-axes at r = 49. The scale
  // must follow the rotation; the other way round the ellipse would be skewed.
  cairo_translate(cr, c.x - r * 0.28, c.y - r * 0.55);
  cairo_rotate(cr, -0.5);
  cairo_scale(cr, r * 0.3, r * 0.14);
  circle(cr, {0, 0}, 1);
  set(cr, alpha(pal::white, 0.55));
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_restore(cr);
}

void phone(cairo_t* cr, Pt c, double s, Rgba col) {
  Box b(cr, c, s);
  // Classic handset glyph, ear piece top left, mouth piece bottom right.
  cairo_new_path(cr);
  cairo_move_to(cr, -34, -30);
  cairo_curve_to(cr, -46, -18, -44, 8, -18, 32);
  cairo_curve_to(cr, 6, 52, 28, 50, 38, 38);
  cairo_line_to(cr, 26, 22);
  cairo_curve_to(cr, 20, 16, 14, 18, 10, 22);
  cairo_curve_to(cr, 2, 22, -20, 0, -20, -8);
  cairo_curve_to(cr, -16, -14, -16, -20, -22, -26);
  cairo_close_path(cr);
  // The outline is a darker tone of the given colour instead of the shared line colour, so it
  // suits whatever colour the caller picks.
  outlined(cr, col, tone(col, -0.5), 4);
  ellipse(cr, {-30, -10}, 4, 12);
  set(cr, alpha(pal::white, 0.5));
  cairo_fill(cr);
}

void mic(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  roundRect(cr, -16, -44, 32, 56, 16);
  cairo_pattern_t* g = cairo_pattern_create_linear(-16, 0, 16, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.55, 0.58, 0.68);
  cairo_pattern_add_color_stop_rgb(g, 0.4, 0.9, 0.92, 0.97);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.5, 0.52, 0.62);
  set(cr, kLine);
  // The outline is stroked first and the body filled over it with the same path. The fill hides
  // the inner half of the stroke, so a width of 8 shows as 4 outside the shape. The preserve call
  // is what keeps the path for the fill; the other symbols that stroke before filling rely on the
  // same trick.
  cairo_set_line_width(cr, 8);
  cairo_stroke_preserve(cr);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  for (int i = 0; i < 4; ++i) {
    cairo_move_to(cr, -10, -30 + i * 9);
    cairo_line_to(cr, 10, -30 + i * 9);
  }
  strokeWith(cr, alpha(kLine, 0.5), 2.5);
  cairo_new_path(cr);
  // Angles run clockwise on screen because y points down, so this is the lower half of the circle,
  // a cradle below the head. Its lowest point is y 22, where the stand begins. The new path before
  // it prevents a stray line leading into the arc.
  cairo_arc(cr, 0, -4, 26, 0.1, kPi - 0.1);
  strokeWith(cr, kLine, 6);
  cairo_move_to(cr, 0, 22);
  cairo_line_to(cr, 0, 38);
  cairo_move_to(cr, -16, 40);
  cairo_line_to(cr, 16, 40);
  strokeWith(cr, kLine, 6);
}

void run(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  // Speed lines.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, -46, -10 + i * 14);
    // The middle line stops 6 units earlier, so it is 10 long where the others are 16.
    cairo_line_to(cr, -30 + (i == 1 ? -6 : 0), -10 + i * 14);
  }
  strokeWith(cr, pal::blue, 5);
  // Sneaker.
  cairo_new_path(cr);
  cairo_move_to(cr, -24, -28);
  cairo_line_to(cr, 2, -28);
  cairo_curve_to(cr, 6, -12, 14, -4, 30, 0);
  cairo_curve_to(cr, 44, 4, 46, 14, 44, 22);
  cairo_line_to(cr, -26, 22);
  cairo_curve_to(cr, -30, 10, -30, -10, -24, -28);
  cairo_close_path(cr);
  outlined(cr, pal::red, kLine, 3.5);
  // Sole.
  roundRect(cr, -30, 18, 78, 12, 6);
  outlined(cr, pal::white, kLine, 3);
  // Laces and stripe.
  for (int i = 0; i < 3; ++i) {
    // Each lace moves 8 right and 6 down from the last, following the slope of the shoe's front.
    cairo_move_to(cr, -2 + i * 8, -20 + i * 6);
    cairo_line_to(cr, 8 + i * 8, -24 + i * 6);
  }
  strokeWith(cr, pal::white, 3.5);
  cairo_move_to(cr, -22, 8);
  cairo_curve_to(cr, -8, 0, 10, 6, 22, 10);
  strokeWith(cr, pal::sun, 5);
}

void cleaning(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  cairo_new_path(cr);
  cairo_move_to(cr, -30, -10);
  cairo_line_to(cr, 30, -10);
  cairo_line_to(cr, 22, 36);
  cairo_line_to(cr, -22, 36);
  cairo_close_path(cr);
  outlined(cr, pal::blue, kLine, 3.5);
  cairo_new_path(cr);
  // From π to 2π is the upper half of the circle, so the handle rises above the bucket to y -38.
  // The bubbles come later and cover part of it.
  cairo_arc(cr, 0, -10, 28, kPi, 2 * kPi);
  strokeWith(cr, kLine, 4);
  for (auto [x, y, r] : {std::tuple{-14.0, -22.0, 10.0}, {6.0, -30.0, 13.0}, {22.0, -18.0, 8.0}}) {
    circle(cr, {x, y}, r);
    outlined(cr, alpha(pal::white, 0.9), pal::sky, 2);
  }
}

void toiletRoll(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  // The paper tail, with little dots.
  cairo_new_path(cr);
  // The tail is painted before the roll and starts at x 10, under the body that reaches x 22, so
  // the paper seems to come from behind.
  cairo_move_to(cr, 10, 30);
  cairo_line_to(cr, 50, 30);
  cairo_curve_to(cr, 54, 36, 50, 42, 54, 46);
  cairo_line_to(cr, 10, 46);
  cairo_close_path(cr);
  outlined(cr, pal::white, kLine, 3);
  // Roll body.
  cairo_new_path(cr);
  cairo_move_to(cr, -22, -32);
  cairo_line_to(cr, 22, -32);
  cairo_line_to(cr, 22, 32);
  cairo_curve_to(cr, 22, 44, -22, 44, -22, 32);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(-22, 0, 22, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.85, 0.86, 0.92);
  cairo_pattern_add_color_stop_rgb(g, 0.45, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.8, 0.82, 0.9);
  set(cr, kLine);
  cairo_set_line_width(cr, 6);
  cairo_stroke_preserve(cr);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // The lid has the same half-width of 22 as the body and is centred on its top edge, which turns
  // the flat shape into a cylinder. The small brown ellipse on it is the core.
  ellipse(cr, {0, -32}, 22, 10);
  outlined(cr, pal::white, kLine, 3);
  ellipse(cr, {0, -32}, 8, 4);
  outlined(cr, pal::wood, kLine, 2);
  // The three dots are collected in one path and filled together by the single fill below.
  for (int i = 0; i < 3; ++i) circle(cr, {-10 + i * 10.0, 6}, 3);
  set(cr, pal::pink);
  cairo_fill(cr);
}

void apple(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, -22);
  // The right side is drawn down to the bottom notch, then the left side back up with mirrored
  // points. A change to one half needs the same change, with x negated, in the other.
  cairo_curve_to(cr, 16, -34, 44, -28, 42, 2);
  cairo_curve_to(cr, 40, 30, 18, 46, 0, 38);
  cairo_curve_to(cr, -18, 46, -40, 30, -42, 2);
  cairo_curve_to(cr, -44, -28, -16, -34, 0, -22);
  cairo_close_path(cr);
  set(cr, kLine);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  rgrad(cr, {-14, -12}, 60, tone(pal::red, 0.3), pal::redDark);
  cairo_fill(cr);
  ellipse(cr, {-20, -10}, 7, 12);
  set(cr, alpha(pal::white, 0.6));
  cairo_fill(cr);
  cairo_move_to(cr, 0, -22);
  cairo_curve_to(cr, 0, -32, 2, -38, 6, -44);
  strokeWith(cr, pal::woodDark, 5);
  cairo_new_path(cr);
  // The leaf comes after the stalk and covers the place where it joins.
  cairo_move_to(cr, 4, -36);
  cairo_curve_to(cr, 12, -50, 28, -48, 32, -42);
  cairo_curve_to(cr, 24, -32, 12, -32, 4, -36);
  cairo_close_path(cr);
  outlined(cr, pal::green, pal::greenDark, 2);
}

void flower(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  // The stem starts at y 8, behind the lowest petal, which is centred at y 10 and painted later,
  // so no gap appears.
  cairo_move_to(cr, 0, 8);
  cairo_curve_to(cr, -2, 24, 2, 36, 0, 48);
  strokeWith(cr, pal::greenDark, 6);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 34);
  cairo_curve_to(cr, 10, 22, 24, 22, 30, 26);
  cairo_curve_to(cr, 22, 36, 10, 38, 0, 34);
  cairo_close_path(cr);
  outlined(cr, pal::green, pal::greenDark, 2);
  for (int i = 0; i < 6; ++i) {
    // Subtracting a quarter turn puts the first petal straight up, at (0, -30), and the rest
    // follow 60 degrees apart. Neighbouring centres are 20 apart and the radius is 13, so petals
    // overlap. The yellow disc must come last, as it closes the hole in the middle.
    double a = i * kPi / 3 - kPi / 2;
    ellipse(cr, {std::cos(a) * 20, -10 + std::sin(a) * 20}, 13, 13);
    outlined(cr, pal::pink, tone(pal::pink, -0.45), 2.5);
  }
  circle(cr, {0, -10}, 13);
  outlined(cr, pal::sun, pal::sunDark, 2.5);
  circle(cr, {-4, -14}, 3.5);
  set(cr, alpha(pal::white, 0.7));
  cairo_fill(cr);
}

void music(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  cairo_new_path(cr);
  cairo_move_to(cr, -18, 26);
  cairo_line_to(cr, -18, -28);
  cairo_line_to(cr, 30, -40);
  cairo_line_to(cr, 30, 14);
  strokeWith(cr, kLine, 6);
  // The beam is a slanted band 12 units thick whose top edge repeats the line just stroked, so
  // both must be moved together.
  cairo_move_to(cr, -18, -28);
  cairo_line_to(cr, 30, -40);
  cairo_line_to(cr, 30, -28);
  cairo_line_to(cr, -18, -16);
  cairo_close_path(cr);
  set(cr, kLine);
  cairo_fill(cr);
  // Each head lies 10 left of and 2 below the end of its stem: (-28, 28) for the stem ending at
  // (-18, 26).
  for (Pt n : {Pt{-28, 28}, Pt{20, 16}}) {
    cairo_save(cr);
    cairo_translate(cr, n.x, n.y);
    cairo_rotate(cr, -0.4);
    ellipse(cr, {0, 0}, 14, 10);
    // Only the rotation is dropped here. A path is stored already transformed, so the tilted
    // ellipse remains and can be outlined afterwards.
    cairo_restore(cr);
    outlined(cr, pal::purple, kLine, 3);
  }
}

void bulb(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  cairo_new_path(cr);
  cairo_move_to(cr, -12, 18);
  cairo_curve_to(cr, -14, 6, -30, -2, -30, -18);
  cairo_curve_to(cr, -30, -36, -16, -46, 0, -46);
  cairo_curve_to(cr, 16, -46, 30, -36, 30, -18);
  cairo_curve_to(cr, 30, -2, 14, 6, 12, 18);
  cairo_close_path(cr);
  set(cr, kLine);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  rgrad(cr, {-8, -24}, 44, hex(0xfff7c2), pal::sun);
  cairo_fill(cr);
  // The socket is painted over the open neck: it is 26 wide where the glass is 24, so it hides the
  // outline that closes the glass at y 18.
  roundRect(cr, -13, 18, 26, 16, 4);
  outlined(cr, pal::grey, kLine, 3);
  cairo_move_to(cr, -12, 25);
  cairo_line_to(cr, 12, 25);
  strokeWith(cr, kLine, 2.5);
  ellipse(cr, {-12, -26}, 5, 9);
  set(cr, alpha(pal::white, 0.8));
  cairo_fill(cr);
  // Sleep: "z z" beside it.
  text(cr, "z", 24, {30, -16}, pal::blue, pal::white, 3);
  // The second letter is smaller, higher and further right, as if drifting away.
  text(cr, "z", 17, {40, -32}, pal::blue, pal::white, 3);
}

void camera(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  roundRect(cr, -46, -24, 92, 64, 14);
  set(cr, kLine);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  vgrad(cr, -24, tone(pal::purple, 0.25), 40, pal::purpleDark);
  cairo_fill(cr);
  // The hump reaches 4 units into the body, to y -20, and is painted afterwards, so the two join
  // without a gap.
  roundRect(cr, -20, -36, 40, 16, 6);
  outlined(cr, pal::purpleDark, kLine, 3);
  // The lens is centred on the body, whose y range of -24 to 40 has its middle at 8. White ring,
  // iris and glint go on in that order, each smaller than the last.
  circle(cr, {0, 8}, 22);
  outlined(cr, pal::white, kLine, 3.5);
  circle(cr, {0, 8}, 14);
  rgrad(cr, {-4, 4}, 18, pal::irisLight, pal::iris);
  cairo_fill(cr);
  circle(cr, {-5, 3}, 4);
  set(cr, pal::white);
  cairo_fill(cr);
  circle(cr, {32, -12}, 5);
  outlined(cr, pal::sun, kLine, 2);
  heartPath(cr, {-32, -10}, 12);
  set(cr, pal::pink);
  cairo_fill(cr);
}

void heart(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  heartPath(cr, {0, 4}, 88);
  set(cr, kLine);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  rgrad(cr, {-14, -10}, 60, tone(pal::red, 0.3), pal::redDark);
  cairo_fill(cr);
  ellipse(cr, {-18, -14}, 9, 12);
  set(cr, alpha(pal::white, 0.6));
  cairo_fill(cr);
}

void smiley(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  circle(cr, {0, 0}, 40);
  set(cr, kLine);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  rgrad(cr, {-12, -14}, 56, hex(0xfff3a0), pal::sun);
  cairo_fill(cr);
  // Both eyes go into one path and share a fill.
  ellipse(cr, {-14, -10}, 5, 8);
  ellipse(cr, {14, -10}, 5, 8);
  set(cr, kLine);
  cairo_fill(cr);
  cairo_new_path(cr);
  // The mouth is the lower part of a circle, cut short by 0.35 radians at each end. A larger value
  // gives a shorter, flatter smile.
  cairo_arc(cr, 0, 4, 22, 0.35, kPi - 0.35);
  strokeWith(cr, kLine, 6);
}

void bolt(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  cairo_new_path(cr);
  // The outline zigzags down to the point at (-10, 46) and back up; the closing line returns from
  // (4, -10) to the top.
  cairo_move_to(cr, 8, -46);
  cairo_line_to(cr, -26, 6);
  cairo_line_to(cr, -2, 6);
  cairo_line_to(cr, -10, 46);
  cairo_line_to(cr, 28, -10);
  cairo_line_to(cr, 4, -10);
  cairo_close_path(cr);
  outlined(cr, pal::sun, kLine, 4);
}

void cutlery(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  // Fork
  cairo_save(cr);
  // The fork is tilted about the box centre, so its head leans left and its handle swings towards
  // the middle; the spoon mirrors this. Each has its own save and restore, since otherwise the
  // second angle would be added to the first and cancel it.
  cairo_rotate(cr, -0.35);
  roundRect(cr, -26, -8, 8, 52, 4);
  outlined(cr, pal::grey, kLine, 3);
  roundRect(cr, -34, -40, 24, 32, 6);
  outlined(cr, pal::grey, kLine, 3);
  for (int i = 0; i < 2; ++i) {
    // Two lines, at x -26 and -18, split the 24 wide head into three prongs of 8. They stop at y
    // -22, so the prongs stay joined below.
    cairo_move_to(cr, -26 + i * 8, -40);
    cairo_line_to(cr, -26 + i * 8, -22);
  }
  strokeWith(cr, kLine, 3);
  cairo_restore(cr);
  // Spoon
  cairo_save(cr);
  cairo_rotate(cr, 0.35);
  roundRect(cr, 18, -4, 8, 48, 4);
  outlined(cr, pal::grey, kLine, 3);
  ellipse(cr, {22, -22}, 14, 20);
  outlined(cr, pal::grey, kLine, 3);
  ellipse(cr, {18, -28}, 4, 7);
  set(cr, alpha(pal::white, 0.8));
  cairo_fill(cr);
  cairo_restore(cr);
}

void puzzle(cairo_t* cr, Pt c, double s, Rgba col) {
  Box b(cr, c, s);
  cairo_new_path(cr);
  // The outline runs clockwise from the top left. On the top and right the control points lie
  // outside the square and make knobs; on the bottom and left they lie inside and make sockets.
  // They are also spread wider than the 20 unit opening, which gives the knobs a narrow neck.
  cairo_move_to(cr, -40, -34);
  cairo_line_to(cr, -10, -34);
  cairo_curve_to(cr, -18, -52, 18, -52, 10, -34);
  cairo_line_to(cr, 40, -34);
  cairo_line_to(cr, 40, -6);
  cairo_curve_to(cr, 58, -14, 58, 22, 40, 14);
  cairo_line_to(cr, 40, 44);
  cairo_line_to(cr, 10, 44);
  cairo_curve_to(cr, 16, 28, -16, 28, -10, 44);
  cairo_line_to(cr, -40, 44);
  cairo_line_to(cr, -40, 14);
  cairo_curve_to(cr, -24, 22, -24, -14, -40, -6);
  cairo_close_path(cr);
  set(cr, kLine);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  // Both shades come from the given colour, so a caller can recolour the piece with one argument.
  rgrad(cr, {-14, -16}, 70, tone(col, 0.3), tone(col, -0.2));
  cairo_fill(cr);
}

void star(cairo_t* cr, Pt c, double s) {
  Box b(cr, c, s);
  starPath(cr, {0, 4}, 48, 22);
  set(cr, kLine);
  cairo_set_line_width(cr, 6);
  cairo_stroke_preserve(cr);
  rgrad(cr, {-10, -10}, 50, hex(0xfff3a0), pal::sun);
  cairo_fill(cr);
}

void backArrow(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The arrow is designed on a 105 by 62 grid and stretched to w by h, each axis on its own.
  // Another ratio distorts the shape and its line widths; neither side may be 0.
  cairo_scale(cr, w / 105, h / 62);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Shadow.
  cairo_new_path(cr);
  // The same arrow, moved about 3 to 4 units down and 1 right. It has its own copy of the points,
  // so a change to the arrow's shape must be made here too.
  cairo_move_to(cr, 6, 33);
  cairo_line_to(cr, 40, 7);
  cairo_line_to(cr, 40, 20);
  cairo_line_to(cr, 92, 20);
  cairo_curve_to(cr, 100, 20, 100, 48, 92, 48);
  cairo_line_to(cr, 40, 48);
  cairo_line_to(cr, 40, 59);
  cairo_close_path(cr);
  set(cr, alpha(pal::ink, 0.25));
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 5, 29);
  cairo_line_to(cr, 40, 4);
  cairo_line_to(cr, 40, 17);
  cairo_line_to(cr, 91, 17);
  cairo_curve_to(cr, 99, 17, 99, 43, 91, 43);
  cairo_line_to(cr, 40, 43);
  cairo_line_to(cr, 40, 55);
  cairo_close_path(cr);
  set(cr, tone(pal::orange, -0.45));
  cairo_set_line_width(cr, 5);
  cairo_stroke_preserve(cr);
  vgrad(cr, 4, tone(pal::sun, 0.2), 55, pal::orange);
  cairo_fill(cr);
  cairo_new_path(cr);
  // The light stripe lies just inside the shaft, whose top edge is at y 17, and comes last so the
  // fill doesn't cover it.
  cairo_move_to(cr, 42, 22);
  cairo_line_to(cr, 88, 22);
  strokeWith(cr, alpha(pal::white, 0.55), 4);
  cairo_restore(cr);
}

void finger(cairo_t* cr, Pt tip, double s) {
  cairo_save(cr);
  // The origin is the fingertip and not the middle of the hand, so the caller gives the spot to
  // point at. Turning about that origin keeps the tip in place while the hand swings to the lower
  // right. At s = 110 the hand extends roughly 110 units from the tip.
  cairo_translate(cr, tip.x, tip.y);
  cairo_scale(cr, s / 100, s / 100);
  cairo_rotate(cr, -0.35);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Finger pointing up, hand below.
  cairo_new_path(cr);
  cairo_move_to(cr, -9, 4);
  cairo_curve_to(cr, -9, -6, 9, -6, 9, 4);
  cairo_line_to(cr, 9, 40);
  cairo_curve_to(cr, 20, 36, 28, 40, 30, 46);
  cairo_curve_to(cr, 40, 44, 46, 50, 46, 58);
  cairo_curve_to(cr, 48, 80, 40, 96, 20, 100);
  cairo_line_to(cr, -8, 100);
  cairo_curve_to(cr, -20, 96, -30, 80, -30, 64);
  cairo_curve_to(cr, -30, 56, -22, 52, -9, 58);
  cairo_close_path(cr);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  set(cr, pal::skin);
  cairo_fill(cr);
  // Two short creases hint at the folded fingers; they are drawn after the skin fill, which would
  // otherwise hide them.
  for (double x : {9.0, 30.0}) {
    cairo_move_to(cr, x, 46);
    cairo_line_to(cr, x, 62);
  }
  strokeWith(cr, pal::skinDark, 3);
  cairo_restore(cr);
}

}  // namespace nb::art::icon

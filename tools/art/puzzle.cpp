// The jigsaw scene's pictures: the table, the padlock and its label, the
// play-again and home buttons, and the ten jigsaw pictures, each a scene of
// Nubik's life cut into 16 pieces with real tabs. The cut is the same for all
// ten (sheet descriptor "puzzle_1"); each edge between two pieces has its own
// tab, so a piece fits only its own place.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tools/art/dice.h"
#include "tools/art/catalog.h"
#include "tools/art/dance.h"
#include "tools/art/icons.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

// ---- the cut ----------------------------------------------------------------------
// Board units are canvas units at scale 1 before the board is centred: the
// board covers x 0..673, y 84..757; piece n is drawn centred at its place.
constexpr double kBoard = 673, kTop = 84, kCell = kBoard / 4;
// One piece's frame on the table. x and y are its centre in board units, w and h its size in whole
// pixels, with room for the tabs. Every w and h here is even and each centre a whole number, so a
// frame's corner falls on a whole pixel and piece() copies the picture without resampling it.
struct Place {
  double x, y;
  int w, h;
};
// Row by row, pieces 1 to 16. A frame that reaches well past its cell marks a tab on that side:
// piece 1 spans y 84 to 316 while its cell ends at 252.25, so it has a tab below, and its right
// side at 170 is about level with the cell's 168.25, so it has none there. makeCut() reads the tab
// directions from these numbers.
const std::array<Place, 16> kPlaces = {{
    {85, 200, 170, 232},  {252, 169, 296, 170}, {421, 201, 170, 232}, {557, 169, 232, 170},
    {116, 337, 232, 170}, {253, 337, 170, 294}, {421, 337, 296, 170}, {588, 337, 170, 296},
    {85, 505, 170, 296},  {253, 505, 294, 170}, {421, 504, 170, 296}, {557, 505, 232, 170},
    {116, 672, 232, 170}, {253, 640, 170, 232}, {421, 672, 296, 170}, {588, 641, 170, 232},
}};

// One edge between two cells: which way its tab bulges (+1 towards +x or +y),
// where along the edge its knob sits (0.5 the middle) and its size.
struct Edge {
  // The sign only says which way the knob points; piecePath() turns it into outwards or inwards
  // for the piece being walked, so both neighbours read the same Edge.
  int dir = 0;  // 0: a border, no tab
  double centre = 0.5, size = 1;
};

// The 24 inner edges of the 4 by 4 board. The outer border has no entry, which is why piecePath()
// tests row and column before it looks anything up.
struct Cut {
  Edge vertical[4][3];    // [row][between col c and c+1]
  Edge horizontal[3][4];  // [between row r and r+1][col]
};

// Takes the direction of each tab from kPlaces and draws its position and size from a generator
// with a fixed seed. The result is therefore the same on every call, and puzzleSheet() relies on
// that to cut all the pictures alike.
Cut makeCut() {
  Cut c;
  // The C++ standard fixes the output of mt19937 for a given seed. The scaling below is done by
  // hand because the library's own distributions may differ from one implementation to another.
  // Dividing by 2 to the power 32 keeps the result below b.
  std::mt19937 g(2024);
  auto rnd = [&](double a, double b) { return a + (b - a) * (g() / 4294967296.0); };
  auto frameOf = [](int r, int col) { return kPlaces[size_t(r * 4 + col)]; };
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 3; ++col) {
      double x = kCell * (col + 1);
      Place a = frameOf(r, col), b = frameOf(r, col + 1);
      // A frame without a tab passes the cell line by only a unit or two, one with a tab by about
      // 60, so a margin of 20 tells them apart. Between pieces 1 and 2 the line is x 168.25: piece
      // 1 ends at 170, piece 2 starts at 104, so the tab belongs to piece 2 and dir becomes -1.
      bool aTab = a.x + a.w / 2.0 > x + 20, bTab = b.x - b.w / 2.0 < x - 20;
      // Two tabs would overlap and two blanks would leave a hole. The throw catches a kPlaces
      // entry edited without its neighbour.
      if (aTab == bTab) throw std::runtime_error("jigsaw: a vertical edge needs exactly one tab");
      // Braces evaluate left to right, so the centre is drawn before the size. Adding, removing or
      // reordering draws, here or in the loop below, shifts every later edge and changes the whole
      // cut.
      c.vertical[r][col] = {aTab ? 1 : -1, rnd(0.44, 0.56), rnd(0.9, 1.0)};
    }
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 4; ++col) {
      double y = kTop + kCell * (r + 1);
      Place a = frameOf(r, col), b = frameOf(r + 1, col);
      // Same test downwards. Between pieces 1 and 5 the line is y 252.25: piece 1 reaches 316 and
      // piece 5 starts at 252, so piece 1 has the tab and dir is +1.
      bool aTab = a.y + a.h / 2.0 > y + 20, bTab = b.y - b.h / 2.0 < y - 20;
      if (aTab == bTab) throw std::runtime_error("jigsaw: a horizontal edge needs exactly one tab");
      c.horizontal[r][col] = {aTab ? 1 : -1, rnd(0.44, 0.56), rnd(0.9, 1.0)};
    }
  return c;
}

// Adds one edge from p0 to p1 to the path. `out` is +1 when the knob bulges
// to the left of the direction of travel (outwards on a clockwise walk), −1
// inwards; `centre` is measured from p0.
void edgePath(cairo_t* cr, Pt p0, Pt p1, int out, double centre, double size) {
  double L = dist(p0, p1);
  Pt d = (p1 - p0) * (1 / L);
  // The normal to the left of travel, with y growing downwards: going right, d is (1, 0) and n is
  // (0, -1), which points up and so out of a piece walked clockwise.
  Pt n{d.y, -d.x};
  // Maps knob coordinates to the board: u runs along the edge with 0.5 at the knob's middle, v is
  // the height above it, and both scale with size. With centre 0.44 and size 1, u 0.36 lands at
  // 0.30 of the edge. For the ranges makeCut() draws, the knob stays between 0.30 and 0.70, clear
  // of the corners.
  auto at = [&](double u, double v) {
    double uu = centre + (u - 0.5) * size;
    Pt q = p0 + d * (uu * L) + n * (v * size * L * out);
    return q;
  };
  if (out == 0) {
    cairo_line_to(cr, p1.x, p1.y);
    return;
  }
  auto line = [&](double u, double v) {
    Pt q = at(u, v);
    cairo_line_to(cr, q.x, q.y);
  };
  auto curve = [&](double u1, double v1, double u2, double v2, double u3, double v3) {
    Pt a = at(u1, v1), b = at(u2, v2), c = at(u3, v3);
    cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
  };
  // The knob is a mirror image of itself about u 0.5, and the numbers must stay that way: the
  // neighbour walks the same edge backwards, and only a symmetric shape gives it the same curve.
  line(0.36, 0);
  curve(0.42, 0, 0.43, 0.06, 0.40, 0.12);
  // The head is wider than the neck, reaching out to control points at u 0.34 and 0.66 above a
  // neck at 0.40 and 0.60, so the pieces look interlocked. Its top at v 0.34 is at most about 57
  // units high on a 168.25 edge, which fits the roughly 64 units the frames leave for a tab.
  curve(0.34, 0.24, 0.42, 0.34, 0.50, 0.34);
  curve(0.58, 0.34, 0.66, 0.24, 0.60, 0.12);
  curve(0.57, 0.06, 0.58, 0, 0.64, 0);
  cairo_line_to(cr, p1.x, p1.y);
}

// The outline of piece n (1..16) in board units, walked clockwise.
void piecePath(cairo_t* cr, const Cut& c, int n) {
  // Piece 6, for example, gives row 1, column 1 and a cell from (168.25, 252.25) to (336.5,
  // 420.5).
  int r = (n - 1) / 4, col = (n - 1) % 4;
  double x0 = kCell * col, x1 = kCell * (col + 1), y0 = kTop + kCell * r, y1 = kTop + kCell * (r + 1);
  // Drops whatever path the context holds, so a caller cannot build this outline on top of another
  // one. The points are fixed with the transformation in force during this call.
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  // Top edge, left to right: a tab of the edge above bulging up (−y) is ours.
  if (r > 0) {
    const Edge& e = c.horizontal[r - 1][col];
    edgePath(cr, {x0, y0}, {x1, y0}, e.dir < 0 ? 1 : -1, e.centre, e.size);
  } else {
    cairo_line_to(cr, x1, y0);
  }
  // Right edge, top to bottom.
  if (col < 3) {
    const Edge& e = c.vertical[r][col];
    edgePath(cr, {x1, y0}, {x1, y1}, e.dir > 0 ? 1 : -1, e.centre, e.size);
  } else {
    cairo_line_to(cr, x1, y1);
  }
  // Bottom edge, right to left (the knob's place mirrored).
  if (r < 3) {
    const Edge& e = c.horizontal[r][col];
    // The walk runs against the direction in which makeCut() measured the edge, so the centre is
    // counted from the other end: a knob at 0.44 from the left is at 0.56 from the right. Without
    // this the two pieces would not meet.
    edgePath(cr, {x1, y1}, {x0, y1}, e.dir > 0 ? 1 : -1, 1 - e.centre, e.size);
  } else {
    cairo_line_to(cr, x0, y1);
  }
  // Left edge, bottom to top.
  if (col > 0) {
    const Edge& e = c.vertical[r][col - 1];
    // On the left side an edge with dir -1 bulges out of this piece, the opposite of the test for
    // the right side. The two tests together make one neighbour's tab the other's blank.
    edgePath(cr, {x0, y1}, {x0, y0}, e.dir < 0 ? 1 : -1, 1 - e.centre, e.size);
  } else {
    cairo_line_to(cr, x0, y0);
  }
  cairo_close_path(cr);
}

// ---- helpers for the pictures ---------------------------------------------------------

Arm& arm(Pose& p, int side) { return side < 0 ? p.armL : p.armR; }
// Replaces the whole arm, so a bend or an open hand set earlier is lost unless it is passed again.
// Side -1 is armL, side 1 armR.
void hand(Pose& p, int side, Pt at, double bend = 0, bool open = false) { arm(p, side) = Arm{at, bend, open}; }
// Moves a hand from its rest position. dx is multiplied by side, so the same positive dx moves
// both hands away from each other: side -1 with dx -10 shifts the hand by +10 in x. The rest
// position is worked out from the pose as it is at the call.
void handBy(Pose& p, int side, double dx, double dy, double bend = 0) {
  hand(p, side, restHand(p, side) + Pt{side * dx, dy}, bend);
}
void eyes(Pose& p, Eye::Style s) { p.eyeL.style = p.eyeR.style = s; }
// Builds a mouth from four values and leaves the other fields at their defaults. Assigning the
// result replaces p.mouth entirely, so teeth must be set after the assignment, as the scenes do.
Mouth mouth(double open, double smile = 1, double width = 1.1, double round = 0) {
  Mouth m;
  m.open = open;
  m.smile = smile;
  m.width = width;
  m.round = round;
  return m;
}

// Nubik with the middle of her feet at `feet`, k times her home size.
void nubikAt(cairo_t* cr, const Pose& p, Pt feet, double k) {
  // She is first drawn into a picture of her own at home size and then placed as an image, so
  // p.extra and the hand positions use her own coordinates, not those of the board.
  Pic pic = picture(p);
  cairo_save(cr);
  cairo_translate(cr, feet.x, feet.y);
  cairo_scale(cr, k, k);
  // The last translation acts on her points first: the ground point (kCx, kGround) moves to the
  // origin, is scaled there, and then lands on feet. In another order the scale would also shift
  // her position.
  cairo_translate(cr, -kCx, -kGround);
  cairo_set_source_surface(cr, pic.surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Four overlapping circles around and to the right of c, which is the centre of the leftmost one.
// s scales both the offsets and the radii.
void cloud(cairo_t* cr, Pt c, double s) {
  // The written-out std::tuple gives the list its element type; the bare braces after it are
  // converted to that type.
  for (auto [dx, dy, r] : {std::tuple{0.0, 0.0, 26.0}, {28.0, -10.0, 30.0}, {58.0, 2.0, 22.0}, {26.0, 10.0, 24.0}}) {
    circle(cr, {c.x + dx * s, c.y + dy * s}, r * s);
    set(cr, alpha(pal::white, 0.95));
    cairo_fill(cr);
  }
}

// The glow goes down first and reaches 2.6 times the radius, so the disc covers its middle and
// only the halo remains around it.
void sunAt(cairo_t* cr, Pt c, double r) {
  glow(cr, c, r * 2.6, alpha(hex(0xfff6c8), 0.9));
  circle(cr, c, r);
  fillKeep(cr, hex(0xffe27a));
  strokeWith(cr, alpha(pal::sunDark, 0.6), 3);
}

void balloon(cairo_t* cr, Pt c, double r, Rgba col) {
  cairo_move_to(cr, c.x, c.y + r * 1.2);
  cairo_curve_to(cr, c.x + 10, c.y + r * 1.8, c.x - 10, c.y + r * 2.4, c.x + 4, c.y + r * 3.2);
  strokeWith(cr, alpha(pal::ink, 0.6), 2);
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, 1, 1.18);
  circle(cr, {0, 0}, r);
  // Restoring before the fill and stroke ends the vertical stretch for the pen but not for the
  // path already built. The body is an oval with an outline of even width.
  cairo_restore(cr);
  rgrad(cr, c + Pt{-r * 0.3, -r * 0.4}, r * 1.4, tone(col, 0.35), tone(col, -0.1));
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(col, -0.45), 2.5);
  ellipse(cr, c + Pt{-r * 0.35, -r * 0.45}, r * 0.18, r * 0.28);
  set(cr, alpha(pal::white, 0.6));
  cairo_fill(cr);
}

// Body, then stalk, then leaf, each over the one before. The gradient's centre sits up and to the
// left, which puts the highlight there.
void fruit(cairo_t* cr, Pt c, double r, Rgba col) {
  circle(cr, c, r);
  rgrad(cr, c + Pt{-r * 0.3, -r * 0.35}, r * 1.3, tone(col, 0.35), tone(col, -0.1));
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(col, -0.5), 2.5);
  cairo_move_to(cr, c.x, c.y - r * 0.8);
  cairo_line_to(cr, c.x + 3, c.y - r * 1.25);
  strokeWith(cr, pal::woodDark, 3);
  ellipse(cr, c + Pt{r * 0.35, -r * 1.05}, r * 0.3, r * 0.14);
  outlined(cr, pal::green, pal::greenDark, 1.5);
}

// Fills from a wavy horizon at about y down to the bottom of the board. The crest line has eleven
// points joined by straight segments and stays within 14 units of y, so the gradient begins at y -
// 14, the highest it can reach.
void grass(cairo_t* cr, double y, Rgba top, Rgba bottom) {
  cairo_new_path(cr);
  cairo_move_to(cr, 0, y);
  for (int i = 0; i <= 10; ++i) cairo_line_to(cr, i * kBoard / 10, y - 14 * std::sin(i * 1.7));
  cairo_line_to(cr, kBoard, kBoard);
  cairo_line_to(cr, 0, kBoard);
  cairo_close_path(cr);
  vgrad(cr, y - 14, top, kBoard, bottom);
  cairo_fill(cr);
}

// Paints the whole board, wall above floorY and wooden floor below, so a scene has to call it
// before anything else.
void wallpaper(cairo_t* cr, Rgba a, Rgba b, double floorY) {
  vgrad(cr, 0, a, floorY, b);
  cairo_rectangle(cr, 0, 0, kBoard, floorY);
  cairo_fill(cr);
  // The eleventh stripe runs from 658 to 682, past the board's 673; the clip in boardPicture()
  // cuts it off.
  for (int i = 0; i < 11; ++i) {
    cairo_rectangle(cr, i * 64 + 18, 0, 24, floorY);
    set(cr, alpha(pal::white, 0.16));
    cairo_fill(cr);
  }
  vgrad(cr, floorY, pal::wood, kBoard, pal::woodDark);
  cairo_rectangle(cr, 0, floorY, kBoard, kBoard - floorY);
  cairo_fill(cr);
  // The gaps between the floor lines grow with the square of i, which makes the floor seem to come
  // nearer: with floorY 470 the lines lie at 482, 491, 518, 563 and 626, and the sixth at 707
  // falls below the board.
  for (int i = 0; i < 6; ++i) {
    cairo_move_to(cr, 0, floorY + 12 + i * i * 9.0);
    cairo_line_to(cr, kBoard, floorY + 12 + i * i * 9.0);
    strokeWith(cr, alpha(pal::woodDark, 0.4), 2);
  }
}

// Draws the view first and the frame over its edges. x, y, w and h are the opening; the white
// frame, 12 wide, lies half inside and half outside it.
void windowAt(cairo_t* cr, double x, double y, double w, double h, bool night) {
  cairo_save(cr);
  roundRect(cr, x, y, w, h, 18);
  // Clipping uses up the path and keeps the sky, sun and hill inside the rounded opening. It
  // allows the plain cairo_paint calls below, which would otherwise cover the whole scene.
  cairo_clip(cr);
  if (night) {
    vgrad(cr, y, hex(0x1b2456), y + h, hex(0x3b3f8a));
    cairo_paint(cr);
    circle(cr, {x + w * 0.7, y + h * 0.3}, 26);
    fillKeep(cr, hex(0xfff3b0));
    // A second disc in the sky's upper colour, shifted by 12 to the right and 8 up, covers part of
    // the moon and leaves a crescent.
    circle(cr, {x + w * 0.7 + 12, y + h * 0.3 - 8}, 24);
    set(cr, hex(0x1b2456));
    cairo_fill(cr);
    Dice d(3);
    for (int i = 0; i < 9; ++i) {
      sparklePath(cr, {x + d(10, w - 10), y + d(10, h - 10)}, d(4, 8));
      set(cr, hex(0xfff7c8));
      cairo_fill(cr);
    }
  } else {
    vgrad(cr, y, hex(0x7cc8f2), y + h, hex(0xdff4fd));
    cairo_paint(cr);
    cloud(cr, {x + w * 0.2, y + h * 0.3}, 0.7);
    sunAt(cr, {x + w * 0.78, y + h * 0.25}, 20);
    cairo_move_to(cr, x, y + h);
    cairo_curve_to(cr, x + w * 0.3, y + h * 0.55, x + w * 0.7, y + h * 0.75, x + w, y + h * 0.6);
    cairo_line_to(cr, x + w, y + h);
    cairo_close_path(cr);
    set(cr, hex(0x86cc7c));
    cairo_fill(cr);
  }
  // The clip has to go before the frame is stroked, or the outer half of its line would be cut
  // away. The outline is then built again because the clip consumed it.
  cairo_restore(cr);
  roundRect(cr, x, y, w, h, 18);
  strokeWith(cr, pal::white, 12);
  cairo_move_to(cr, x + w / 2, y);
  cairo_line_to(cr, x + w / 2, y + h);
  strokeWith(cr, pal::white, 8);
}

// A party hat on her head, for the birthday.
void partyHat(cairo_t* cr, const Pose& p) {
  // birthdayPicture() hands this function over as p.extra. Every point is taken from the head's
  // centre for the given pose, so the hat goes where the head goes.
  Anatomy a = anatomy(p);
  Pt top = a.headCentre + Pt{8, -190}, l = a.headCentre + Pt{-44, -70}, r = a.headCentre + Pt{48, -64};
  cairo_move_to(cr, l.x, l.y);
  cairo_line_to(cr, top.x, top.y);
  cairo_line_to(cr, r.x, r.y);
  cairo_close_path(cr);
  outlined(cr, pal::purple, pal::line, 4);
  // The bands join points at the same fraction of both sides, so they run parallel to the brim and
  // narrow with the hat: the brim spans 92 units in x, and the band at 2/4 spans 46.
  for (int i = 1; i <= 3; ++i) {
    Pt a0 = lerp(l, top, i / 4.0), a1 = lerp(r, top, i / 4.0);
    cairo_move_to(cr, a0.x, a0.y);
    cairo_line_to(cr, a1.x, a1.y);
    strokeWith(cr, pal::sun, 7);
  }
  circle(cr, top, 13);
  outlined(cr, pal::pink, pal::line, 3);
}

// Sun glasses and a sun hat, for the trip.
void holiday(cairo_t* cr, const Pose& p) {
  // The glasses are placed from the eye positions of the given pose, so they follow her face when
  // tripPicture() passes this as p.extra.
  Anatomy a = anatomy(p);
  for (Pt e : {a.eyeL, a.eyeR}) {
    roundRect(cr, e.x - 27, e.y - 20, 54, 40, 16);
    outlined(cr, hex(0x2a2240), pal::line, 3);
    ellipse(cr, e + Pt{-8, -8}, 9, 5);
    set(cr, alpha(pal::white, 0.5));
    cairo_fill(cr);
  }
  // The bridge starts 27 units from each eye, exactly where the 54-wide lenses end.
  cairo_move_to(cr, a.eyeL.x + 27, a.eyeL.y - 6);
  cairo_line_to(cr, a.eyeR.x - 27, a.eyeR.y - 6);
  strokeWith(cr, hex(0x2a2240), 5);
}

// ---- the ten pictures ---------------------------------------------------------------

void roomPicture(cairo_t* cr) {
  // As in the other scenes, things are painted from back to front, and whatever comes later covers
  // what is already there.
  wallpaper(cr, hex(0xffe3c4), hex(0xffcf9f), 470);
  windowAt(cr, 60, 70, 250, 230, false);
  // Shelf with toys.
  roundRect(cr, 400, 150, 230, 16, 6);
  outlined(cr, pal::wood, pal::woodDark, 2);
  icon::star(cr, {440, 120}, 56);
  circle(cr, {520, 124}, 24);
  outlined(cr, pal::red, pal::redDark, 3);
  cairo_move_to(cr, 498, 118);
  cairo_line_to(cr, 542, 130);
  strokeWith(cr, pal::white, 5);
  roundRect(cr, 565, 96, 46, 54, 8);
  outlined(cr, pal::blue, pal::blueDark, 3);
  // Her bed on the right.
  roundRect(cr, 470, 370, 200, 160, 24);
  outlined(cr, pal::pink, tone(pal::pink, -0.45), 3);
  roundRect(cr, 450, 330, 30, 210, 12);
  outlined(cr, pal::wood, pal::woodDark, 3);
  ellipse(cr, {540, 390}, 48, 24);
  outlined(cr, pal::white, pal::grey, 2);
  // A round rug and a ball.
  ellipse(cr, {300, 590}, 230, 58);
  outlined(cr, hex(0x9fd8c8), hex(0x5aa899), 3);
  ellipse(cr, {300, 590}, 170, 40);
  strokeWith(cr, alpha(pal::white, 0.7), 5);
  circle(cr, {120, 580}, 34);
  outlined(cr, pal::sun, pal::sunDark, 3);
  cairo_move_to(cr, 90, 575);
  cairo_curve_to(cr, 110, 560, 130, 600, 152, 585);
  strokeWith(cr, pal::red, 5);
  // Nubik waves hello.
  Pose p;
  hand(p, 1, {kCx + 110, 300}, -12, true);
  p.mouth = mouth(0.55);
  p.blush = 0.7;
  // Her feet at y 610 fall on the rug, which spans 532 to 648. Moving one means moving the other.
  nubikAt(cr, p, {310, 610}, 0.72);
}

void racePicture(cairo_t* cr) {
  vgrad(cr, 0, hex(0x7cc8f2), 360, hex(0xdff4fd));
  cairo_paint(cr);
  sunAt(cr, {560, 90}, 40);
  cloud(cr, {80, 90}, 1);
  cloud(cr, {330, 60}, 0.8);
  grass(cr, 330, hex(0x86cc7c), hex(0x4f9f48));
  // The track towards the finish.
  cairo_move_to(cr, 250, 330);
  cairo_line_to(cr, 420, 330);
  cairo_line_to(cr, 673, 673);
  cairo_line_to(cr, 0, 673);
  cairo_close_path(cr);
  vgrad(cr, 330, hex(0xe8826a), 673, hex(0xc8583e));
  cairo_fill(cr);
  // Each lane line uses the same fraction u of the track's width at the top, 250 to 420, and at
  // the bottom, 0 to 673, so the lanes narrow with the track: u 0.33 goes from x 306 to x 222.
  for (double u : {0.33, 0.66}) {
    cairo_move_to(cr, 250 + 170 * u, 330);
    cairo_line_to(cr, 673 * u, 673);
    strokeWith(cr, alpha(pal::white, 0.85), 5);
  }
  // Finish banner.
  for (double x : {230.0, 440.0}) {
    roundRect(cr, x - 6, 200, 12, 150, 5);
    outlined(cr, pal::white, pal::grey, 2);
  }
  roundRect(cr, 220, 196, 230, 50, 8);
  outlined(cr, pal::white, pal::ink, 3);
  // Ten columns of 21.8 make 218 units, which run from 226 to 444 inside the banner's 220 to 450.
  // Only squares with an even i + j are inked; the white ones are the banner itself.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 2; ++j)
      if ((i + j) % 2 == 0) {
        cairo_rectangle(cr, 226 + i * 21.8, 202 + j * 19, 21.8, 19);
        set(cr, pal::ink);
        cairo_fill(cr);
      }
  // Flags.
  for (auto [x, col] : {std::pair{60.0, pal::red}, {610.0, pal::blue}}) {
    cairo_move_to(cr, x, 420);
    cairo_line_to(cr, x, 250);
    strokeWith(cr, pal::woodDark, 5);
    cairo_move_to(cr, x, 250);
    cairo_line_to(cr, x + 50, 268);
    cairo_line_to(cr, x, 290);
    cairo_close_path(cr);
    outlined(cr, col, tone(col, -0.5), 2);
  }
  // Nubik running, arms swinging.
  Pose p;
  // The lean is set before handBy(), which works from the pose it is given at that moment.
  p.lean = 8;
  p.dx = 0;
  handBy(p, -1, -10, -60, 20);
  handBy(p, 1, 20, 10, -10);
  p.mouth = mouth(0.7);
  p.mouth.teeth = true;
  eyes(p, Eye::Happy);
  p.antL = -20;
  p.antR = -14;
  p.antBow = 10;
  nubikAt(cr, p, {330, 640}, 0.7);
  // Speed lines.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, 100, 420 + i * 40);
    cairo_line_to(cr, 170, 420 + i * 40);
    strokeWith(cr, alpha(pal::white, 0.9), 6);
  }
}

void bathPicture(cairo_t* cr) {
  // Tiles.
  set(cr, hex(0xbfe8f5));
  cairo_paint(cr);
  // Twelve tiles at a step of 58 make 696 units and so cover the 673 board; the 4 units between
  // tiles show the base colour as grout.
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 12; ++i) {
      roundRect(cr, i * 58 + 2, j * 58 + 2, 54, 54, 6);
      set(cr, (i + j) % 2 ? hex(0xd6f1fa) : hex(0xc6ebf7));
      cairo_fill(cr);
    }
  vgrad(cr, 560, hex(0x9ad0e6), 673, hex(0x74b7d3));
  cairo_rectangle(cr, 0, 560, kBoard, 113);
  cairo_fill(cr);
  // The shower and a towel.
  cairo_move_to(cr, 600, 0);
  cairo_line_to(cr, 600, 90);
  cairo_line_to(cr, 540, 110);
  strokeWith(cr, pal::grey, 10);
  ellipse(cr, {530, 118}, 34, 14);
  outlined(cr, pal::grey, tone(pal::grey, -0.4), 3);
  for (int i = 0; i < 5; ++i) {
    cairo_move_to(cr, 510 + i * 10, 140);
    cairo_line_to(cr, 500 + i * 12, 220);
    strokeWith(cr, alpha(pal::blue, 0.5), 3);
  }
  roundRect(cr, 40, 120, 110, 190, 14);
  outlined(cr, pal::pink, tone(pal::pink, -0.45), 3);
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, 44, 260 + i * 14);
    cairo_line_to(cr, 146, 260 + i * 14);
    strokeWith(cr, alpha(pal::white, 0.8), 4);
  }
  // Nubik in the tub.
  Pose p;
  hand(p, -1, {kCx - 130, 360}, 10, true);
  hand(p, 1, {kCx + 130, 350}, -10, true);
  eyes(p, Eye::Happy);
  p.mouth = mouth(0.6);
  p.blush = 0.85;
  // She stands with her feet at 620, and the tub painted afterwards from y 470 down hides her
  // lower half. The bubbles come between the two, so they lie over her but behind the rim.
  nubikAt(cr, p, {336, 620}, 0.72);
  // Bubbles over her.
  Dice d(9);
  for (int i = 0; i < 26; ++i) {
    Pt c{d(110, 560), d(420, 500)};
    circle(cr, c, d(16, 34));
    set(cr, alpha(pal::white, 0.92));
    cairo_fill_preserve(cr);
    strokeWith(cr, alpha(hex(0x8fc8e0), 0.8), 2);
  }
  // The tub.
  cairo_new_path(cr);
  cairo_move_to(cr, 80, 470);
  cairo_line_to(cr, 600, 470);
  cairo_curve_to(cr, 600, 600, 540, 640, 460, 640);
  cairo_line_to(cr, 220, 640);
  cairo_curve_to(cr, 140, 640, 80, 600, 80, 470);
  cairo_close_path(cr);
  vgrad(cr, 470, pal::white, 640, hex(0xd8e4ee));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x8aa4bc), 4);
  roundRect(cr, 66, 458, 548, 26, 13);
  outlined(cr, pal::white, hex(0x8aa4bc), 3);
  for (double x : {160.0, 520.0}) {
    roundRect(cr, x - 14, 636, 28, 26, 8);
    outlined(cr, pal::sun, pal::sunDark, 2);
  }
  // The duck.
  ellipse(cr, {560, 440}, 34, 24);
  outlined(cr, pal::sun, pal::sunDark, 3);
  circle(cr, {582, 410}, 18);
  outlined(cr, pal::sun, pal::sunDark, 3);
  cairo_move_to(cr, 596, 408);
  cairo_line_to(cr, 614, 414);
  cairo_line_to(cr, 596, 420);
  cairo_close_path(cr);
  outlined(cr, pal::orange, tone(pal::orange, -0.4), 2);
  circle(cr, {586, 404}, 3.5);
  set(cr, pal::ink);
  cairo_fill(cr);
}

void sleepPicture(cairo_t* cr) {
  wallpaper(cr, hex(0x3b3f8a), hex(0x2b2f6e), 480);
  windowAt(cr, 400, 60, 220, 220, true);
  // A lamp glow.
  glow(cr, {90, 210}, 150, alpha(hex(0xffe9a8), 0.45));
  cairo_move_to(cr, 60, 160);
  cairo_line_to(cr, 120, 160);
  cairo_line_to(cr, 134, 220);
  cairo_line_to(cr, 46, 220);
  cairo_close_path(cr);
  outlined(cr, hex(0xffe08a), pal::sunDark, 3);
  roundRect(cr, 84, 220, 12, 120, 4);
  outlined(cr, pal::wood, pal::woodDark, 2);
  // Bed head.
  roundRect(cr, 110, 300, 460, 120, 40);
  outlined(cr, hex(0x8d76d8), hex(0x5a48a0), 4);
  // Nubik asleep, sitting against her pillow.
  Pose p;
  eyes(p, Eye::Closed);
  p.mouth = mouth(0.15, 0.8, 0.7, 1);
  p.headTilt = 10;
  p.blush = 0.5;
  p.antL = 14;
  p.antR = 18;
  p.antBow = 10;
  ellipse(cr, {340, 430}, 150, 50);
  outlined(cr, pal::white, hex(0xb7b0d8), 3);
  // Her feet at 720 are below the board's edge at 673. The blanket painted next covers everything
  // from about y 494 at its highest point, so only her upper part shows above it.
  nubikAt(cr, p, {340, 720}, 0.72);
  // The blanket over her.
  cairo_new_path(cr);
  cairo_move_to(cr, 70, 520);
  cairo_curve_to(cr, 200, 480, 480, 490, 610, 520);
  cairo_line_to(cr, 640, 673);
  cairo_line_to(cr, 40, 673);
  cairo_close_path(cr);
  vgrad(cr, 490, hex(0xff9fb8), 673, hex(0xe06d8e));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0xa84866), 4);
  for (int i = 0; i < 5; ++i) {
    icon::heart(cr, {130.0 + i * 100, 590.0 + (i % 2) * 30}, 40);
  }
  // Zzz.
  for (int i = 0; i < 3; ++i)
    text(cr, "z", 40 + i * 12, {440.0 + i * 40, 300.0 - i * 50}, hex(0xfff3c0), hex(0x2b2f6e), 3);
}

void dancePicture10(cairo_t* cr) {
  cairo_save(cr);
  // The dance floor is drawn in units 768 wide, so it is shrunk to the board's 673. The shift by
  // -160 happens in those larger units, which brings their y 160 to the top of the board. The
  // restore then returns to board units for her and the notes.
  cairo_scale(cr, kBoard / 768, kBoard / 768);
  cairo_translate(cr, 0, -160);
  discoFloor(cr);
  cairo_restore(cr);
  std::vector<DancePose> m = danceMove(3);
  // The sixth pose of the move, copied out of the vector. The index is not checked, so
  // danceMove(3) has to yield at least six poses.
  Pose p = m[5].pose;
  nubikAt(cr, p, {336, 600}, 0.74);
  // Music notes.
  for (auto [x, y, col] : {std::tuple{110.0, 250.0, pal::sun}, {560.0, 210.0, pal::pink}, {590.0, 420.0, hex(0x3fd8e8)}}) {
    icon::music(cr, {x, y}, 70);
    (void)col;
  }
}

void phonePicture(cairo_t* cr) {
  wallpaper(cr, hex(0xdff0d8), hex(0xc5e3bb), 500);
  windowAt(cr, 420, 70, 200, 200, false);
  // A little table with the telephone.
  roundRect(cr, 60, 420, 170, 20, 8);
  outlined(cr, pal::wood, pal::woodDark, 3);
  for (double x : {80.0, 210.0}) {
    roundRect(cr, x - 6, 436, 12, 150, 4);
    outlined(cr, pal::wood, pal::woodDark, 2);
  }
  roundRect(cr, 84, 360, 120, 64, 18);
  outlined(cr, pal::red, pal::redDark, 3);
  circle(cr, {144, 392}, 20);
  outlined(cr, pal::white, pal::redDark, 2);
  // The curly cord to her receiver.
  cairo_move_to(cr, 190, 380);
  // Twelve relative curves, each moving 10 right and 4 down, take the cord from (190, 380) to
  // (310, 428). She is painted afterwards and covers any part that passes behind her.
  for (int i = 0; i < 12; ++i) cairo_rel_curve_to(cr, 6, -14, 14, -14, 10, 4);
  strokeWith(cr, pal::redDark, 4);
  // Nubik on the phone, laughing.
  Pose p;
  p.receiver = true;
  // Receiver and hand are both given relative to the head through onHead(), so they stay together.
  // Any change to the head's pose has to come before these calls.
  p.receiverAt = onHead(p, {-66, 12});
  p.receiverAngle = -28;
  hand(p, -1, onHead(p, {-54, 20}), -18);
  hand(p, 1, {kCx + 112, 330}, -14, true);
  p.mouth = mouth(0.7);
  p.mouth.teeth = true;
  eyes(p, Eye::Happy);
  p.blush = 0.9;
  nubikAt(cr, p, {390, 640}, 0.72);
  // Speech bubble with a heart.
  ellipse(cr, {560, 330}, 70, 50);
  outlined(cr, pal::white, pal::ink, 3);
  icon::heart(cr, {560, 330}, 56);
}

void fruitPicture(cairo_t* cr) {
  wallpaper(cr, hex(0xfff0c2), hex(0xffe19a), 450);
  // Shelf with jars.
  roundRect(cr, 60, 150, 260, 14, 6);
  outlined(cr, pal::wood, pal::woodDark, 2);
  for (int i = 0; i < 3; ++i) {
    roundRect(cr, 80.0 + i * 80, 90, 56, 62, 10);
    outlined(cr, alpha(pal::skyLight, 0.9), pal::blueDark, 2);
    circle(cr, {108.0 + i * 80, 124}, 16);
    set(cr, i == 0 ? pal::red : i == 1 ? pal::orange : pal::green);
    cairo_fill(cr);
  }
  windowAt(cr, 420, 60, 200, 180, false);
  // Nubik chewing happily.
  Pose p;
  eyes(p, Eye::Happy);
  p.mouth.chew = 1;
  p.blush = 0.85;
  p.hearts = {{{kCx + 100, 200}, 34, 1}};
  for (int side : {-1, 1}) hand(p, side, anatomy(p).belly + Pt{side * 52.0, 8}, side * -6.0);
  nubikAt(cr, p, {336, 600}, 0.72);
  // The table and the fruit bowl in front.
  roundRect(cr, 0, 500, kBoard, 173, 10);
  vgrad(cr, 500, hex(0xffffff), 673, hex(0xf0d9d9));
  cairo_fill(cr);
  for (int i = 0; i < 12; ++i) {
    cairo_rectangle(cr, i * 60, 500, 30, 173);
    set(cr, alpha(pal::red, 0.14));
    cairo_fill(cr);
  }
  fruit(cr, {170, 520}, 34, pal::red);
  fruit(cr, {230, 510}, 30, pal::green);
  fruit(cr, {200, 470}, 30, pal::orange);
  // The bowl is painted over the three fruits, and its straight top at y 520 hides their lower
  // parts, so they look as if they lay inside it.
  cairo_new_path(cr);
  cairo_move_to(cr, 100, 520);
  cairo_curve_to(cr, 110, 600, 290, 600, 300, 520);
  cairo_close_path(cr);
  outlined(cr, pal::sky, pal::blueDark, 3);
  // A pear and a bitten apple on the table.
  fruit(cr, {480, 560}, 36, hex(0xc8d84a));
  fruit(cr, {570, 580}, 32, pal::red);
  // The bite is a disc of flesh colour laid across the apple's upper right edge.
  circle(cr, {594, 566}, 12);
  set(cr, hex(0xfff4d0));
  cairo_fill(cr);
}

void flowerPicture(cairo_t* cr) {
  vgrad(cr, 0, hex(0x8fd3f4), 380, hex(0xe6f7fd));
  cairo_paint(cr);
  sunAt(cr, {100, 90}, 42);
  cloud(cr, {400, 80}, 1);
  cloud(cr, {560, 150}, 0.7);
  grass(cr, 360, hex(0x9fe08a), hex(0x4f9f48));
  Dice d(21);
  for (int i = 0; i < 22; ++i) {
    Pt c{d(20, 650), d(400, 660)};
    icon::flower(cr, c, d(40, 70));
  }
  // Butterflies.
  for (auto [x, y, col] : {std::tuple{560.0, 300.0, pal::purple}, {130.0, 250.0, pal::orange}}) {
    for (int s : {-1, 1}) {
      ellipse(cr, {x + s * 14, y - 6}, 14, 18);
      outlined(cr, col, tone(col, -0.5), 2);
      ellipse(cr, {x + s * 12, y + 12}, 10, 12);
      outlined(cr, tone(col, 0.3), tone(col, -0.5), 2);
    }
    roundRect(cr, x - 3, y - 16, 6, 36, 3);
    set(cr, pal::ink);
    cairo_fill(cr);
  }
  // Nubik with a flower at her heart.
  Pose p;
  Anatomy a = anatomy(p);
  Pt clasp[2] = {a.chest + Pt{-14, 22}, a.chest + Pt{14, 22}};
  // clasp is indexed by a comparison: side -1 gives entry 0, the left one, and side 1 gives entry
  // 1. The bend changes sign with the side, so the arms mirror each other.
  for (int side : {-1, 1}) hand(p, side, clasp[side > 0], -side * 26.0);
  eyes(p, Eye::Closed);
  p.mouth = mouth(0.2);
  p.headTilt = 6;
  p.blush = 1;
  p.hearts = {{{kCx + 92, 230}, 30, 1}, {{kCx - 96, 200}, 24, 1}};
  // Captures nothing and works out the anatomy again from the pose it receives, so the flower is
  // placed by that pose and does not depend on the locals of this function.
  p.extra = [](cairo_t* c2, const Pose& q) {
    Anatomy b = anatomy(q);
    icon::flower(c2, b.chest + Pt{0, -6}, 90);
  };
  nubikAt(cr, p, {336, 630}, 0.72);
}

void birthdayPicture(cairo_t* cr) {
  wallpaper(cr, hex(0xffd6e4), hex(0xffbcd2), 470);
  // Garland.
  cairo_move_to(cr, 0, 40);
  cairo_curve_to(cr, 200, 120, 470, 120, 673, 40);
  strokeWith(cr, pal::ink, 3);
  const Rgba flags[5] = {pal::red, pal::sun, pal::green, pal::blue, pal::purple};
  for (int i = 0; i < 9; ++i) {
    // Places the flags at the middles of nine equal parts and lets a sine stand for the sag: flag
    // 4 has t 0.5 and hangs at x 336.5, y 110, the lowest point.
    double t = (i + 0.5) / 9, x = t * 673, y = 40 + 70 * std::sin(kPi * t);
    cairo_move_to(cr, x - 22, y);
    cairo_line_to(cr, x + 22, y);
    cairo_line_to(cr, x, y + 44);
    cairo_close_path(cr);
    outlined(cr, flags[i % 5], tone(flags[i % 5], -0.5), 2);
  }
  balloon(cr, {80, 200}, 40, pal::red);
  balloon(cr, {150, 150}, 36, pal::blue);
  balloon(cr, {590, 190}, 42, pal::sun);
  balloon(cr, {520, 250}, 34, pal::green);
  // Nubik in her party hat.
  Pose p;
  hand(p, -1, {kCx - 120, 330}, 12, true);
  hand(p, 1, {kCx + 120, 330}, -12, true);
  p.mouth = mouth(0.85);
  p.mouth.teeth = true;
  eyes(p, Eye::Happy);
  p.blush = 0.9;
  p.sparkles = {{kCx - 150, 250}, {kCx + 150, 230}};
  p.extra = partyHat;
  nubikAt(cr, p, {336, 610}, 0.7);
  // The table and the cake.
  roundRect(cr, 60, 540, 553, 140, 14);
  outlined(cr, pal::white, hex(0xd8a8c0), 3);
  roundRect(cr, 220, 530, 230, 90, 18);
  outlined(cr, hex(0xfff0d8), pal::woodDark, 3);
  cairo_move_to(cr, 220, 550);
  // Six loops of 38 units make 228, just under the cake's width of 230.
  for (int i = 0; i < 6; ++i) cairo_rel_curve_to(cr, 10, 24, 28, 24, 38, 0);
  strokeWith(cr, pal::pink, 10);
  roundRect(cr, 250, 480, 170, 60, 14);
  outlined(cr, pal::pink, tone(pal::pink, -0.45), 3);
  for (int i = 0; i < 4; ++i) {
    double x = 272 + i * 42;
    roundRect(cr, x - 5, 446, 10, 36, 3);
    outlined(cr, i % 2 ? pal::blue : pal::sun, pal::ink, 1.5);
    glow(cr, {x, 436}, 20, alpha(hex(0xfff0a0), 0.9));
    ellipse(cr, {x, 436}, 6, 10);
    outlined(cr, pal::orange, pal::red, 1.5);
  }
  // Presents.
  for (auto [x, col] : {std::pair{110.0, pal::purple}, {560.0, pal::green}}) {
    roundRect(cr, x - 40, 560, 80, 70, 6);
    outlined(cr, col, tone(col, -0.5), 3);
    cairo_rectangle(cr, x - 7, 560, 14, 70);
    set(cr, pal::sun);
    cairo_fill(cr);
  }
}

void tripPicture(cairo_t* cr) {
  vgrad(cr, 0, hex(0x6fc2f0), 300, hex(0xcdeefb));
  cairo_paint(cr);
  sunAt(cr, {560, 90}, 46);
  cloud(cr, {60, 80}, 0.9);
  // The sea and the beach.
  vgrad(cr, 300, hex(0x3aa6d8), 430, hex(0x7fd0ea));
  cairo_rectangle(cr, 0, 300, kBoard, 140);
  cairo_fill(cr);
  for (int i = 0; i < 5; ++i) {
    cairo_move_to(cr, 40 + i * 130, 340 + (i % 2) * 40);
    cairo_rel_curve_to(cr, 15, -12, 30, -12, 45, 0);
    strokeWith(cr, alpha(pal::white, 0.8), 4);
  }
  // A sail boat.
  cairo_move_to(cr, 120, 320);
  cairo_line_to(cr, 200, 320);
  cairo_line_to(cr, 186, 338);
  cairo_line_to(cr, 134, 338);
  cairo_close_path(cr);
  outlined(cr, pal::red, pal::redDark, 2);
  cairo_move_to(cr, 160, 316);
  cairo_line_to(cr, 160, 240);
  cairo_line_to(cr, 200, 310);
  cairo_close_path(cr);
  outlined(cr, pal::white, pal::grey, 2);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 430);
  cairo_curve_to(cr, 200, 410, 470, 450, 673, 420);
  cairo_line_to(cr, 673, 673);
  cairo_line_to(cr, 0, 673);
  cairo_close_path(cr);
  vgrad(cr, 420, hex(0xffe7a8), 673, hex(0xf2c778));
  cairo_fill(cr);
  // A palm tree.
  cairo_move_to(cr, 600, 600);
  cairo_curve_to(cr, 610, 480, 590, 360, 620, 260);
  strokeWith(cr, pal::woodDark, 22);
  for (int i = 0; i < 5; ++i) {
    // The angles run from 1.05 to 1.93 times pi, where the sine is negative; with y downwards the
    // five leaves therefore fan out above the trunk from left to right. Their tips come back to
    // between y 260 and 280 and seem to droop.
    double a = kPi * (1.05 + 0.22 * i);
    cairo_move_to(cr, 620, 260);
    cairo_curve_to(cr, 620 + std::cos(a) * 60, 240 + std::sin(a) * 80, 620 + std::cos(a) * 120, 260 + std::sin(a) * 40,
                   620 + std::cos(a) * 130, 280 + std::sin(a) * 20);
    strokeWith(cr, pal::greenDark, 14);
  }
  // The suitcase with stickers.
  roundRect(cr, 60, 500, 150, 110, 14);
  outlined(cr, pal::orange, tone(pal::orange, -0.5), 3);
  roundRect(cr, 105, 478, 60, 26, 10);
  strokeWith(cr, tone(pal::orange, -0.5), 6);
  icon::star(cr, {100, 540}, 40);
  circle(cr, {170, 575}, 16);
  outlined(cr, pal::sky, pal::blueDark, 2);
  // A beach ball.
  circle(cr, {480, 610}, 36);
  outlined(cr, pal::white, pal::ink, 3);
  // The three seams share the ball's top and bottom points, 610 minus and plus 36, and differ only
  // in how they bow: left, straight and right.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, 480, 574);
    cairo_curve_to(cr, 450 + i * 30, 590, 450 + i * 30, 630, 480, 646);
    strokeWith(cr, i == 0 ? pal::red : i == 1 ? pal::blue : pal::sun, 6);
  }
  // Nubik on holiday, waving.
  Pose p;
  hand(p, 1, {kCx + 110, 300}, -12, true);
  p.mouth = mouth(0.7);
  p.blush = 0.8;
  p.extra = holiday;
  nubikAt(cr, p, {340, 640}, 0.7);
}

using Painter = void (*)(cairo_t*);
// The position decides the number: entry 0 is puzzle_1 and entry 9 is puzzle_10. Reordering the
// list changes which scene each puzzle file shows.
const std::array<Painter, 10> kPictures = {roomPicture,  racePicture,  bathPicture,     sleepPicture,
                                           dancePicture10, phonePicture, fruitPicture, flowerPicture,
                                           birthdayPicture, tripPicture};

// Paints scene p, from 1 to 10, on a square of 673 pixels. The number is not checked. The painters
// work in coordinates from 0 to 673 with no offset; kTop is added only in piece().
Pic boardPicture(int p) {
  Pic pic{int(kBoard), int(kBoard)};
  Draw cr(pic);
  cairo_rectangle(cr, 0, 0, kBoard, kBoard);
  cairo_clip(cr);
  kPictures[size_t(p - 1)](cr);
  return pic;
}

// Piece n of a picture: the picture inside the piece's outline, with a soft
// bevel along the cut, over the piece's frame (place and size of the table).
Pic piece(const Pic& board, const Cut& c, int n) {
  const Place& pl = kPlaces[size_t(n - 1)];
  // The frame's top left corner in board units. For piece 2 it is 252 - 148 = 104 and 169 - 85 =
  // 84, and the translation below makes that point pixel (0, 0) of the piece.
  double fx = pl.x - pl.w / 2.0, fy = pl.y - pl.h / 2.0;
  Pic out(pl.w, pl.h);
  Draw cr(out);
  cairo_translate(cr, -fx, -fy);
  piecePath(cr, c, n);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  // Row 0 of the picture belongs at y 84 in board units, hence the offset by kTop. Without it the
  // picture would sit too high in every piece.
  cairo_set_source_surface(cr, board.surface(), 0, kTop);
  cairo_paint(cr);
  // Light from the top left along the cut, shade on the other side.
  cairo_save(cr);
  cairo_translate(cr, 1.5, 1.5);
  piecePath(cr, c, n);
  cairo_restore(cr);
  strokeWith(cr, alpha(hex(0x2a1f4f), 0.35), 4);
  cairo_save(cr);
  cairo_translate(cr, -1.5, -1.5);
  piecePath(cr, c, n);
  cairo_restore(cr);
  strokeWith(cr, alpha(pal::white, 0.45), 3);
  cairo_restore(cr);
  // The outline is built a third time because the clip has now been lifted: this thin line lies
  // centred on the cut, half of it outside the piece.
  piecePath(cr, c, n);
  strokeWith(cr, alpha(hex(0x2a1f4f), 0.55), 1.5);
  return out;
}

// Two digits keep the names in piece order when sorted, pezzo_01 to pezzo_16. Such a name takes 9
// bytes with its terminator, well within the buffer.
std::string pieceName(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "pezzo_%02d", n);
  return b;
}

// Cuts one picture into a sheet. The cut, the names, the sizes and the order of the frames are the
// same for every p; only the pixels inside the outlines differ, which is what lets one descriptor
// serve them all.
Sheet puzzleSheet(int p, const Pic& board) {
  Cut c = makeCut();
  std::vector<Frame> frames;
  for (int n = 1; n <= 16; ++n) frames.push_back(plain(pieceName(n), piece(board, c, n)));
  return makeSheet("puzzle_" + std::to_string(p), 1024, 2048, std::move(frames));
}

// The review pictures: the whole picture, and its pieces pulled apart.
void puzzleGallery(const Out& o, int p, const Pic& board, const Sheet& s) {
  Pic g(1500, 780);
  Draw cr(g);
  set(cr, hex(0xf3ead8));
  cairo_paint(cr);
  paint(cr, board, 20, 40);
  text(cr, "puzzle_" + std::to_string(p), 22, {356, 28}, pal::ink);
  // Each piece alone in its own cell, so its tabs and blanks show.
  for (size_t i = 0; i < s.frames.size(); ++i) {
    const Pic& f = s.frames[i].img;
    // A grid of four columns, 190 by 180 each, to the right of the board, which ends at x 693. i /
    // 4 is an integer division and gives the row. At 0.58 the longest side, 296, becomes about 172
    // and fits its cell. Piece 1 is centred at (815, 130), piece 16 at (1385, 670).
    double k = 0.58, cx = 720 + 95 + (i % 4) * 190, cy = 40 + 90 + (i / 4) * 180;
    paint(cr, f, cx - f.w() * k / 2, cy - f.h() * k / 2, k);
  }
  writePng(g, o.galleryPath("puzzle_" + std::to_string(p) + ".png"), true);
}

// ---- buttons and signs -----------------------------------------------------------

// The jigsaw's table, drawn in canvas units at scale 1 (the 3:4 tablet's
// layout): the wood, the strip for the arrows, the board's mat and the tray
// for the loose pieces with its three slot marks. On the tablet they are one
// picture; elsewhere the scene lays the strip, the mat, the tray and the
// marks out with the board and the slots, over the bare wood.
void tableWood(cairo_t* cr) {
  // A warm wooden play table.
  vgrad(cr, 0, hex(0xe9b57c), 1024, hex(0xc98b52));
  cairo_paint(cr);
  // The grain is drawn with a Dice made here on each call, since both tableBackground() and
  // bareTable() paint the wood. The 26 lines are 40 apart with a little wobble, each in eight
  // steps of 96 that span the width of 768.
  Dice d(4);
  for (int i = 0; i < 26; ++i) {
    double y = i * 40 + d(-6, 6);
    cairo_move_to(cr, 0, y);
    for (int k = 1; k <= 8; ++k) cairo_line_to(cr, k * 96, y + d(-5, 5));
    strokeWith(cr, alpha(pal::woodDark, d(0.15, 0.3)), d(1.5, 3));
  }
}

// Each part's box on the table, its shadow included.
struct TablePart {
  double x, y, w, h;
};
// These boxes repeat numbers from the drawing functions below: the strip's box is its rectangle,
// and the mat's is the rectangle of its shadow. tablePart() cuts by them, so moving a part means
// changing both places.
constexpr TablePart kStrip{8, 4, 752, 72}, kMat{36, 74, 696, 694}, kTray{20, 786, 728, 214};
// The marks cover y 806 to 974, inside the tray's 786 to 992.
constexpr double kSlotMarkY = 890, kSlotMarkR = 84;

void arrowStrip(cairo_t* cr) {
  roundRect(cr, 8, 4, 752, 72, 24);
  set(cr, alpha(pal::cream, 0.55));
  cairo_fill(cr);
}

void boardMat(cairo_t* cr) {
  roundRect(cr, 36, 74, 696, 694, 26);
  set(cr, alpha(hex(0x6a3f1c), 0.35));
  cairo_fill(cr);
  // The mat is 688 wide and the board 673, which leaves a rim of 7.5 on either side once the board
  // is centred on the 768-wide table. Above and below, the board's 84 to 757 leaves 8 and 7.
  roundRect(cr, 40, 76, 688, 688, 24);
  vgrad(cr, 76, hex(0xfff6e6), 764, hex(0xf3e2c6));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0xa86b3c), 4);
}

void tray(cairo_t* cr) {
  roundRect(cr, 20, 790, 728, 210, 34);
  set(cr, alpha(hex(0x6a3f1c), 0.3));
  cairo_fill(cr);
  // The tray lies 4 units above and inside its shadow's sides, so the shadow shows along the
  // bottom, down to y 1000.
  roundRect(cr, 24, 786, 720, 206, 32);
  vgrad(cr, 786, hex(0xbfe6d8), 992, hex(0x8fcfbf));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x4f9a88), 4);
}

void slotMark(cairo_t* cr, double x) {
  circle(cr, {x, kSlotMarkY}, kSlotMarkR);
  set(cr, alpha(pal::white, 0.25));
  cairo_fill(cr);
}

// The complete table as one opaque picture, wood first and the marks last because they lie on the
// tray.
Pic tableBackground() {
  Pic p(768, 1024);
  Draw cr(p);
  tableWood(cr);
  arrowStrip(cr);
  boardMat(cr);
  tray(cr);
  // The marks are 216.5 apart and even about the middle at 384. With a diameter of 168 they leave
  // 48.5 between them.
  for (double x : {167.5, 384.0, 600.5}) slotMark(cr, x);
  return p;
}

Pic bareTable() {
  Pic p(768, 1024);
  Draw cr(p);
  tableWood(cr);
  return p;
}

// One part of the table alone, cut to its box.
Pic tablePart(const TablePart& b, void (*draw)(cairo_t*)) {
  // The part's function keeps drawing in table coordinates; the shift moves the box's corner to
  // (0, 0), and anything outside the box is lost at the edge of the picture. This way the same
  // functions serve the whole table and the single parts.
  Pic p((int)b.w, (int)b.h);
  Draw cr(p);
  cairo_translate(cr, -b.x, -b.y);
  draw(cr);
  return p;
}

Pic padlock() {
  Pic p(128, 128);
  Draw cr(p);
  // Without a fresh path cairo_arc would join its start to any current point with a line. From pi
  // to 2 pi the arc runs over the top, since angles grow clockwise when y points down.
  cairo_new_path(cr);
  cairo_arc(cr, 64, 52, 30, kPi, 2 * kPi);
  cairo_line_to(cr, 94, 66);
  strokeWith(cr, hex(0x8a8fa8), 14);
  cairo_new_path(cr);
  cairo_arc(cr, 64, 52, 30, kPi, 2 * kPi);
  cairo_line_to(cr, 94, 66);
  cairo_move_to(cr, 34, 52);
  cairo_line_to(cr, 34, 66);
  strokeWith(cr, hex(0xd8dbe8), 6);
  // The body begins at y 60 and is painted after the shackle, whose ends reach 66, so it hides
  // them.
  roundRect(cr, 18, 60, 92, 62, 14);
  vgrad(cr, 60, pal::sun, 122, pal::sunDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x8a5a12), 4);
  roundRect(cr, 26, 66, 76, 14, 7);
  set(cr, alpha(pal::white, 0.35));
  cairo_fill(cr);
  circle(cr, {64, 88}, 9);
  set(cr, hex(0x5a3a0a));
  cairo_fill(cr);
  cairo_move_to(cr, 64, 92);
  cairo_line_to(cr, 64, 108);
  strokeWith(cr, hex(0x5a3a0a), 7);
  return p;
}

Pic lockedLabel() {
  Pic p(302, 97);
  Draw cr(p);
  // The shadow goes first and ends at y 92, a little below the label's own bottom at 87, so a thin
  // dark strip stays visible underneath.
  roundRect(cr, 4, 6, 294, 86, 30);
  set(cr, alpha(hex(0x2a1f4f), 0.35));
  cairo_fill(cr);
  roundRect(cr, 4, 3, 294, 84, 30);
  vgrad(cr, 3, hex(0x7a6ac8), 87, hex(0x4e3f98));
  cairo_fill_preserve(cr);
  strokeWith(cr, hex(0x2a1f4f), 4);
  text(cr, "LOCKED", 50, {151, 63}, pal::white, hex(0x2a1f4f), 4);
  return p;
}

Pic playAgainButton() {
  Pic p(182, 44);
  Draw cr(p);
  roundRect(cr, 2, 2, 178, 40, 20);
  vgrad(cr, 2, tone(pal::orange, 0.25), 42, tone(pal::orange, -0.2));
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(pal::orange, -0.55), 3);
  // A turning arrow.
  cairo_new_path(cr);
  // The arc covers 1.6 pi, or 288 degrees, and leaves a gap at the upper right. It begins near
  // (33, 15.5), and the triangle below is set on that end as the arrow's head.
  cairo_arc(cr, 24, 22, 11, -kPi * 0.2, kPi * 1.4);
  strokeWith(cr, pal::white, 4);
  cairo_move_to(cr, 30, 8);
  cairo_line_to(cr, 38, 17);
  cairo_line_to(cr, 27, 19);
  cairo_close_path(cr);
  set(cr, pal::white);
  cairo_fill(cr);
  text(cr, "PLAY AGAIN", 20, {106, 30}, pal::white, tone(pal::orange, -0.6), 2.5);
  return p;
}

Pic homeIcon() {
  Pic p(94, 94);
  Draw cr(p);
  icon::button(cr, {47, 45}, 43, pal::green);
  // Roof and walls are one closed path, so a single outline runs round the house with no line
  // between them. It is symmetric about x 47, the centre of the button.
  cairo_new_path(cr);
  cairo_move_to(cr, 47, 22);
  cairo_line_to(cr, 72, 44);
  cairo_line_to(cr, 65, 44);
  cairo_line_to(cr, 65, 66);
  cairo_line_to(cr, 29, 66);
  cairo_line_to(cr, 29, 44);
  cairo_line_to(cr, 22, 44);
  cairo_close_path(cr);
  outlined(cr, pal::red, pal::ink, 3);
  // The door ends at y 66, level with the foot of the walls, so it has to move with them.
  roundRect(cr, 41, 50, 12, 16, 3);
  set(cr, pal::cream);
  cairo_fill(cr);
  return p;
}

}  // namespace

// Only builds the list, ten picture jobs and one for the table and buttons; nothing is painted
// until a job's function is called. Each picture job works alone and keeps no state for the next.
std::vector<Job> puzzleJobs() {
  std::vector<Job> out;
  for (int p = 1; p <= 10; ++p)
    out.push_back({"puzzle_" + std::to_string(p), [p](const Out& o) {
                     Pic board = boardPicture(p);
                     Sheet s = puzzleSheet(p, board);
                     if (p == 1) {
                       // The one descriptor: every picture is cut and packed alike.
                       save(s, o);
                     } else {
                       Pic tex(s.w, s.h);
                       // Copies each frame to the spot makeSheet() gave it; frames and place are
                       // parallel lists read with the same index. These textures are only usable
                       // with puzzle_1's descriptor as long as the spots agree, so nothing in the
                       // cut or the packing may depend on p.
                       for (size_t i = 0; i < s.frames.size(); ++i) blit(tex, s.frames[i].img, s.place[i].x, s.place[i].y);
                       writePng(tex, o.path("imgs/puzzle_" + std::to_string(p) + ".png"));
                     }
                     if (!o.gallery.empty()) puzzleGallery(o, p, board, s);
                   }});
  out.push_back({"puzzle_controls", [](const Out& o) {
                   // A JPEG holds no transparency, which suits the full table because its wood
                   // covers every pixel. The strip, mat, tray and buttons have rounded corners and
                   // go out as PNG.
                   writeJpg(tableBackground(), o.path("imgs/background_puzzle.jpg"), 90);
                   writePng(bareTable(), o.path("imgs/puzzle_table.png"), true);
                   writePng(tablePart(kStrip, arrowStrip), o.path("imgs/puzzle_strip.png"));
                   writePng(tablePart(kMat, boardMat), o.path("imgs/puzzle_mat.png"));
                   writePng(tablePart(kTray, tray), o.path("imgs/puzzle_tray.png"));
                   writePng(padlock(), o.path("imgs/lucchetto.png"));
                   writePng(lockedLabel(), o.path("imgs/locked.png"));
                   writePng(playAgainButton(), o.path("imgs/PlayAgain.png"));
                   writePng(homeIcon(), o.path("imgs/home_icon.png"));
                   if (!o.gallery.empty()) {
                     // One sheet with the padlock, the label and the two buttons side by side for
                     // a look at them together. They are drawn again here instead of being kept
                     // from the writes above.
                     Pic g(700, 300);
                     Draw cr(g);
                     set(cr, hex(0xd89a60));
                     cairo_paint(cr);
                     paint(cr, padlock(), 20, 20);
                     paint(cr, lockedLabel(), 170, 40);
                     paint(cr, playAgainButton(), 20, 200);
                     paint(cr, homeIcon(), 240, 170);
                     writePng(g, o.galleryPath("puzzle_controls.png"), true);
                   }
                 }});
  return out;
}

}  // namespace nb::art

/*
 * Draws the figure from a Pose, using cairo paths in picture pixels. The pose first becomes two
 * placements: one for the body, which squashes and leans about a fixed point on the ground, and
 * one for the head, which hangs on the moved neck and tilts by itself. The drawing code and the
 * functions that report positions, such as anatomy() and onHead(), share these placements, so
 * things attached by other code stay on the figure. drawNubik() paints from back to front, and
 * that order does the hiding: antennae and feet lie behind the body, arms and effects in front of
 * the face. Nothing is kept between calls.
 */
#include "tools/art/nubik.h"

#include <algorithm>
#include <cmath>

#include "tools/art/palette.h"

namespace nb::art {

namespace {

// --- rest geometry (picture pixels) -----------------------------------------
constexpr double kNeckY = 352;          // head's bottom middle at rest
// Half a pixel more than kHeadRy, so the bottom of the head's ellipse rests almost exactly on the
// neck point.
constexpr double kHeadUp = 86;          // head centre above the neck
constexpr double kHeadRx = 76, kHeadRy = 85.5;
// Strokes are centred on their path, so they use twice this width and the fill then covers the
// inner half.
constexpr double kOw = 4;               // outline width outside each shape
constexpr double kShoulderY = 408, kShoulderX = 66;
constexpr double kHandX = 104, kHandY = 478;
constexpr double kArmW = 28, kHandR = 17;
// The centre height follows from the rest: 25 is the vertical radius of 21 plus the outline of 4,
// so the sole's outline ends exactly on kGround.
constexpr double kFootX = 44, kFootY = kGround - 25, kFootRx = 40, kFootRy = 21;
constexpr double kBallR = 13;
// Head-local means measured from the head's centre with y pointing down; the x value is multiplied
// by side, -1 or 1.
const Pt kEye{33, -30};                 // head-local, per side
const Pt kMouth{0, 36};
const Pt kCheek{54, 17};
const Pt kAntBase{24, -74};
// The resting tips are not mirror images, which is why they are stored apart while the base is
// shared.
const Pt kAntTipL{-80, -130}, kAntTipR{82, -133};

// Keeps a pointer to the pose, so the pose must outlive it. map() and apply() describe the same
// transform, one for single points and one for whole paths; change them together.
struct Body {
  double sx, sy;
  Pose const* p;
  Pt map(Pt q) const {
    Pt g{kCx, kGround};
    // Scaling is measured from the ground, so squashing never lifts her off it. With sy = 0.9, a
    // point 200 pixels above the ground moves to 180.
    Pt s{kCx + (q.x - kCx) * sx, kGround - (kGround - q.y) * sy};
    Pt r = rotate(s, g, p->lean);
    return {r.x + p->dx, r.y};
  }
  // cairo applies these calls from last to first: scale about the ground point, lean, then shift
  // sideways, the same order as map().
  void apply(cairo_t* cr) const {
    cairo_translate(cr, p->dx, 0);
    cairo_translate(cr, kCx, kGround);
    cairo_rotate(cr, p->lean * kPi / 180);
    cairo_scale(cr, sx, sy);
    cairo_translate(cr, -kCx, -kGround);
  }
};

// Squash widens as it flattens: 0.1 gives a height of 0.9 and a width of 1.06. Breathing changes
// the width only, by 3.5 percent at breath 1.
Body bodyOf(const Pose& p) { return {1 + p.breath * 0.035 + p.squash * 0.6, 1 - p.squash, &p}; }

struct Head {
  Pt neck, centre;
  double tilt;
  // The tilt turns about the neck, not the head's centre, so a tilted head also swings sideways.
  Pt map(Pt local) const { return rotate(centre + local, neck, tilt); }
  void apply(cairo_t* cr) const {
    cairo_translate(cr, neck.x, neck.y);
    cairo_rotate(cr, tilt * kPi / 180);
    cairo_translate(cr, centre.x - neck.x, centre.y - neck.y);
  }
};

// The neck follows the body's lean and squash, but only as a position: the head itself is turned
// by headTilt alone. The returned pivot includes headDx and headDy, so a shifted head still tilts
// about its own bottom.
Head headOf(const Pose& p) {
  Pt n = bodyOf(p).map({kCx, kNeckY});
  Pt c{n.x + p.headDx, n.y + p.headDy - kHeadUp};
  return {Pt{c.x, c.y + kHeadUp}, c, p.headTilt};
}

// Gives the tip in head-local coordinates; callers outside the head's transform must pass it
// through Head::map. The length is scaled before the turn, so antLen does not change the angle.
Pt antTip(const Pose& p, int side) {
  Pt base{side * kAntBase.x, kAntBase.y};
  Pt tip = side < 0 ? kAntTipL : kAntTipR;
  tip = base + (tip - base) * p.antLen;
  return rotate(tip, base, side < 0 ? p.antL : p.antR);
}

// Outline pass then fill pass of the current path.
void outlined(cairo_t* cr, Rgba fill, double ow = kOw, Rgba ln = pal::line) {
  set(cr, ln);
  // The stroke must come before the fill, which paints over its inner half and leaves a line of
  // width ow outside the shape.
  cairo_set_line_width(cr, ow * 2);
  cairo_stroke_preserve(cr);
  set(cr, fill);
  cairo_fill(cr);
}

// Control points next to each join lie on one vertical or horizontal line, so the outline has no
// corners. The top at 318 is above the neck, where the head covers it.
void bodyPath(cairo_t* cr) {
  const double top = 318, wide = 552, bot = kGround - 34, hw = 106;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, kCx, top);
  cairo_curve_to(cr, kCx + 78, top, kCx + hw, 424, kCx + hw, wide);
  cairo_curve_to(cr, kCx + hw, 636, kCx + 70, bot, kCx, bot);
  cairo_curve_to(cr, kCx - 70, bot, kCx - hw, 636, kCx - hw, wide);
  cairo_curve_to(cr, kCx - hw, 424, kCx - 78, top, kCx, top);
  cairo_close_path(cr);
}

void drawAntenna(cairo_t* cr, const Pose& p, int side) {
  Pt base{side * kAntBase.x, kAntBase.y};
  Pt tip = antTip(p, side);
  double bend = side < 0 ? p.antL : p.antR;
  // The stem bows against its bend, like a spring that lags behind.
  Pt mid = lerp(base, tip, 0.5);
  Pt d = tip - base;
  Pt nrm{-d.y, d.x};
  double len = std::hypot(d.x, d.y);
  // nrm is as long as the stem, so dividing by len makes the bow a distance in pixels. For the
  // right side with a bend of 20 and no antBow it is -7 - 6 = -13.
  double bow = (-bend * 0.35 + p.antBow * side - 6 * side) / len;
  Pt ctl = mid + nrm * bow;
  cairo_new_path(cr);
  // The stem begins 12 pixels below its base, well inside the head, which is painted later and
  // hides the root.
  cairo_move_to(cr, base.x, base.y + 12);
  cairo_curve_to(cr, base.x, base.y, ctl.x, ctl.y, tip.x, tip.y);
  set(cr, pal::line);
  cairo_set_line_width(cr, 7 + kOw * 2);
  cairo_stroke_preserve(cr);
  set(cr, tone(pal::body, -0.05));
  cairo_set_line_width(cr, 7);
  cairo_stroke(cr);
  // The ball.
  circle(cr, tip, kBallR);
  set(cr, pal::line);
  cairo_set_line_width(cr, kOw * 2);
  cairo_stroke_preserve(cr);
  rgrad(cr, tip + Pt{-4, -5}, kBallR * 1.4, tone(pal::ball, 0.35), pal::ballDark);
  cairo_fill(cr);
  circle(cr, tip + Pt{-4, -5}, 3.6);
  set(cr, alpha(pal::white, 0.9));
  cairo_fill(cr);
}

// The gradient is fixed to the head's own coordinates, so it must be set while the head's
// transform is active. The eyelids use it too and therefore match the skin around them.
void headFill(cairo_t* cr) {
  cairo_pattern_t* g = cairo_pattern_create_radial(-26, -42, 0, -10, -10, 128);
  Rgba a = mix(pal::bodyLight, pal::body, 0.35), b = pal::body, c = mix(pal::body, pal::bodyDark, 0.7);
  cairo_pattern_add_color_stop_rgba(g, 0, a.r, a.g, a.b, 1);
  cairo_pattern_add_color_stop_rgba(g, 0.55, b.r, b.g, b.b, 1);
  cairo_pattern_add_color_stop_rgba(g, 1, c.r, c.g, c.b, 1);
  cairo_set_source(cr, g);
  // The context holds its own reference to the pattern, so this one can be released at once.
  cairo_pattern_destroy(g);
}

// Happy, Squint and Closed draw lines and return early; only Open goes on to the eyeball and lid.
// side is -1 for the viewer's left eye and decides which end is the outer one.
void drawEye(cairo_t* cr, Pt c, const Eye& e, int side) {
  double rx = 22 * e.size, ry = 27 * e.size;
  auto closedArc = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, c.x - rx * 0.85, c.y + 2);
    cairo_curve_to(cr, c.x - rx * 0.4, c.y + 13, c.x + rx * 0.4, c.y + 13, c.x + rx * 0.85, c.y + 2);
    strokeWith(cr, pal::eyeLine, 5);
    // Two lashes at the outer corner.
    double ox = c.x + side * rx * 0.85;
    cairo_move_to(cr, ox, c.y + 2);
    cairo_line_to(cr, ox + side * 7, c.y - 3);
    strokeWith(cr, pal::eyeLine, 3.5);
  };
  switch (e.style) {
    case Eye::Happy:
      cairo_new_path(cr);
      cairo_move_to(cr, c.x - rx * 0.85, c.y + 7);
      cairo_curve_to(cr, c.x - rx * 0.45, c.y - 14, c.x + rx * 0.45, c.y - 14, c.x + rx * 0.85, c.y + 7);
      strokeWith(cr, pal::eyeLine, 6);
      return;
    case Eye::Squint: {
      // ">" for the viewer's left eye, "<" for the right one.
      double s = -side;
      cairo_new_path(cr);
      cairo_move_to(cr, c.x - s * 13, c.y - 13);
      cairo_line_to(cr, c.x + s * 11, c.y);
      cairo_line_to(cr, c.x - s * 13, c.y + 13);
      strokeWith(cr, pal::eyeLine, 6);
      return;
    }
    case Eye::Closed:
      closedArc();
      return;
    case Eye::Open:
      break;
  }
  // A nearly shut eye is drawn as an arc, because at size 1 the gap under the lid would be less
  // than 54 × 0.12, about 6.5 pixels.
  if (e.open < 0.12) {
    closedArc();
    return;
  }
  cairo_save(cr);
  // Everything up to the matching restore is cut to the eyeball, so the iris and the lid may reach
  // past its edge.
  ellipse(cr, c, rx, ry);
  cairo_clip(cr);
  vgrad(cr, c.y - ry, hex(0xe8eef8), c.y + ry, pal::white);
  cairo_paint(cr);
  // The gaze is limited to 1 in each direction, so the iris moves at most 7 pixels at size 1.
  Pt ic = c + Pt{std::clamp(e.look.x, -1.0, 1.0) * 7 * e.size, std::clamp(e.look.y, -1.0, 1.0) * 7 * e.size};
  double irx = 15.5 * e.size, iry = 19 * e.size;
  ellipse(cr, ic, irx, iry);
  set(cr, pal::iris);
  cairo_fill(cr);
  // A soft glow in the lower half of the iris gives the glossy look.
  cairo_save(cr);
  ellipse(cr, ic, irx, iry);
  cairo_clip(cr);
  // Squeezing the y axis turns the round glow into a flat one, still cut to the iris by the inner
  // clip.
  cairo_translate(cr, ic.x, ic.y + iry * 0.55);
  cairo_scale(cr, 1.0, 0.6);
  glow(cr, {0, 0}, irx * 1.05, alpha(pal::irisLight, 0.85));
  cairo_restore(cr);
  // The highlights do not depend on side, so both eyes appear lit from the same direction.
  circle(cr, ic + Pt{5 * e.size, -8 * e.size}, 6.2 * e.size);
  set(cr, pal::white);
  cairo_fill(cr);
  circle(cr, ic + Pt{-5.5 * e.size, 7 * e.size}, 2.8 * e.size);
  set(cr, alpha(pal::white, 0.9));
  cairo_fill(cr);
  if (e.open < 1 || e.lidTilt > 0) {
    // The lid comes down from the top; lidTilt lowers its outer corner.
    double y = c.y - ry + 2 * ry * (1 - e.open);
    // For the sad look, open = 0.68 and lidTilt = 0.7 at size 1: the lid's edge is 54 × 0.32 =
    // 17.3 pixels below the top, then 4.2 higher at the inner end and 9.8 lower at the outer one.
    double yi = y - e.lidTilt * 6, yo = y + e.lidTilt * 14;
    // The lid is wider than the eye on both sides, so its straight ends fall outside the clip.
    double xi = c.x - side * rx * 1.2, xo = c.x + side * rx * 1.2;
    cairo_new_path(cr);
    cairo_move_to(cr, xi, c.y - ry - 2);
    cairo_line_to(cr, xo, c.y - ry - 2);
    cairo_line_to(cr, xo, yo);
    cairo_curve_to(cr, c.x + side * rx * 0.3, (yi + yo) / 2 + 4, c.x - side * rx * 0.3, (yi + yo) / 2 + 4, xi, yi);
    cairo_close_path(cr);
    headFill(cr);
    cairo_fill(cr);
    cairo_move_to(cr, xo, yo);
    // Repeats the lid's lower edge from above as an open line; the two curves must stay equal or
    // the line leaves the lid.
    cairo_curve_to(cr, c.x + side * rx * 0.3, (yi + yo) / 2 + 4, c.x - side * rx * 0.3, (yi + yo) / 2 + 4, xi, yi);
    strokeWith(cr, pal::eyeLine, 4);
  }
  cairo_restore(cr);
  // The rim is stroked after the clip is gone, since the clip would remove its outer half and
  // cover nothing of the lid's cut edge.
  ellipse(cr, c, rx, ry);
  strokeWith(cr, pal::eyeLine, 3.5);
}

// The first matching case wins: chewing, then a nearly closed mouth, then round, smiling and
// frowning shapes. Chewing therefore ignores the opening and the smile.
void drawMouth(cairo_t* cr, Pt m, const Mouth& mo) {
  double w = 34 * mo.width, h = 34 * mo.open, s = mo.smile;
  if (mo.chew > 0) {
    // Puffed cheeks and a little wavy mouth.
    for (int side : {-1, 1}) {
      Pt c = m + Pt{side * 33.0, -5};
      circle(cr, c, 10 + 6 * mo.chew);
      set(cr, alpha(tone(pal::body, 0.25), 0.55));
      cairo_fill(cr);
      cairo_new_path(cr);
      // The arc covers only the outer, lower side of the cheek; the right side's angles roughly
      // mirror the left one's.
      cairo_arc(cr, c.x, c.y, 10 + 6 * mo.chew, side < 0 ? 1.9 : -0.5, side < 0 ? 3.6 : 1.2);
      strokeWith(cr, alpha(pal::line, 0.55), 3);
    }
    cairo_new_path(cr);
    cairo_move_to(cr, m.x - 13, m.y);
    cairo_curve_to(cr, m.x - 8, m.y - 6 * mo.chew, m.x - 4, m.y - 6 * mo.chew, m.x, m.y);
    cairo_curve_to(cr, m.x + 4, m.y + 6 * mo.chew, m.x + 8, m.y + 6 * mo.chew, m.x + 13, m.y);
    strokeWith(cr, pal::mouth, 4.5);
    return;
  }
  // Openings this small become a single line. An open of 0.06 gives h = 2.04 and ends here, while
  // 0.5 gives 17 and gets a filled mouth.
  if (h < 3) {
    cairo_new_path(cr);
    // The sign of the smile bends the line: at -0.9 the corners drop 2.7 pixels and the middle is
    // pulled up.
    cairo_move_to(cr, m.x - w / 2, m.y - s * 3);
    cairo_curve_to(cr, m.x - w / 4, m.y + s * 8, m.x + w / 4, m.y + s * 8, m.x + w / 2, m.y - s * 3);
    strokeWith(cr, pal::mouth, 4.5);
    if (mo.tongueOut) {
      ellipse(cr, m + Pt{6, 6}, 7, 6);
      fillKeep(cr, pal::tongue);
      strokeWith(cr, pal::mouth, 2.5);
    }
    return;
  }
  cairo_new_path(cr);
  if (mo.round > 0.5) {
    ellipse(cr, m + Pt{0, h * 0.3}, w * 0.32 + 3, h / 2 + 3);
  } else if (s >= 0) {
    // D shape: flat-ish top, round bottom.
    double top = -s * 6;
    cairo_move_to(cr, m.x - w / 2, m.y + top);
    cairo_curve_to(cr, m.x - w / 5, m.y + s * 3, m.x + w / 5, m.y + s * 3, m.x + w / 2, m.y + top);
    cairo_curve_to(cr, m.x + w * 0.45, m.y + h * 0.95, m.x + w / 4, m.y + h * 1.2, m.x, m.y + h * 1.2);
    cairo_curve_to(cr, m.x - w / 4, m.y + h * 1.2, m.x - w * 0.45, m.y + h * 0.95, m.x - w / 2, m.y + top);
    cairo_close_path(cr);
  } else {
    // Frown: arched top, flat bottom.
    double bot = h * 0.8;
    cairo_move_to(cr, m.x - w / 2, m.y + bot);
    cairo_curve_to(cr, m.x - w / 2, m.y, m.x - w / 4, m.y - h * 0.3, m.x, m.y - h * 0.3);
    cairo_curve_to(cr, m.x + w / 4, m.y - h * 0.3, m.x + w / 2, m.y, m.x + w / 2, m.y + bot);
    cairo_curve_to(cr, m.x + w / 6, m.y + bot - 3, m.x - w / 6, m.y + bot - 3, m.x - w / 2, m.y + bot);
    cairo_close_path(cr);
  }
  cairo_save(cr);
  // Keeps the tongue and teeth inside the lips while leaving the path in place for the fill.
  cairo_clip_preserve(cr);
  set(cr, pal::mouth);
  cairo_fill_preserve(cr);
  // The tongue needs the current path for itself, so the mouth's shape is copied here and put back
  // for the outline. The copy has to be destroyed by hand.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  // The centre lies low in the mouth, so the clip leaves only the upper part of the tongue
  // visible.
  ellipse(cr, m + Pt{0, h * (mo.round > 0.5 ? 0.85 : 1.05)}, w * 0.34, h * 0.42 + 2);
  set(cr, pal::tongue);
  cairo_fill(cr);
  if (mo.teeth) {
    cairo_rectangle(cr, m.x - w * 0.32, m.y - 10, w * 0.64, 10 + h * 0.12);
    set(cr, pal::white);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
  strokeWith(cr, pal::mouth, 3.5);
}

void drawBrow(cairo_t* cr, Pt eye, double angle, double lift, int side) {
  // Positive angle raises the inner end (towards the middle line).
  Pt c = eye + Pt{0, -40 - lift};
  // Multiplying by side mirrors the turn, so one angle moves both inner ends the same way. At 20
  // degrees an end moves about 13 × sin 20 = 4.4 pixels.
  Pt a = rotate(c + Pt{-13, 0}, c, side * angle), b = rotate(c + Pt{13, 0}, c, side * angle);
  cairo_new_path(cr);
  cairo_move_to(cr, a.x, a.y);
  cairo_curve_to(cr, a.x + 6, a.y - 5, b.x - 6, b.y - 5, b.x, b.y);
  strokeWith(cr, pal::line, 5);
}

void drawTear(cairo_t* cr, Pt c) {
  cairo_new_path(cr);
  cairo_move_to(cr, c.x, c.y - 12);
  cairo_curve_to(cr, c.x + 3, c.y - 6, c.x + 8, c.y, c.x + 8, c.y + 5);
  cairo_curve_to(cr, c.x + 8, c.y + 10, c.x + 4, c.y + 13, c.x, c.y + 13);
  cairo_curve_to(cr, c.x - 4, c.y + 13, c.x - 8, c.y + 10, c.x - 8, c.y + 5);
  cairo_curve_to(cr, c.x - 8, c.y, c.x - 3, c.y - 6, c.x, c.y - 12);
  cairo_close_path(cr);
  fillKeep(cr, pal::tear);
  strokeWith(cr, tone(pal::tear, -0.45), 2.5);
  circle(cr, c + Pt{-3, 5}, 2.2);
  set(cr, pal::white);
  cairo_fill(cr);
}

// Works in picture coordinates. A hand given by the pose is used as it stands, so when the body
// sways the shoulder moves and the arm stretches; without one the hand rests at the side and
// follows the body.
void drawArm(cairo_t* cr, const Pose& p, int side) {
  const Arm& a = side < 0 ? p.armL : p.armR;
  Pt s = shoulder(p, side), h = a.hand ? *a.hand : restHand(p, side);
  Pt d = h - s;
  // At least 1, so the divisions by len below hold even when the hand lies on the shoulder.
  double len = std::max(1.0, std::hypot(d.x, d.y));
  Pt mid = lerp(s, h, 0.5) + Pt{-d.y, d.x} * (a.bend / len);
  // A soft tapered arm: discs along the curve, outline pass then fill pass.
  Pt c1 = lerp(s, mid, 0.66), c2 = lerp(h, mid, 0.66);
  auto at = [&](double t) {
    double u = 1 - t;
    return s * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + h * (t * t * t);
  };
  const int n = 36;
  // All the larger dark discs are painted before the first coloured one; outlining disc by disc
  // would leave rings along the arm.
  for (int pass = 0; pass < 2; ++pass) {
    cairo_new_path(cr);
    for (int i = 0; i <= n; ++i) {
      // The arm narrows from a radius of 15.5 at the shoulder to 11.5 at the hand.
      double t = double(i) / n, r = kArmW / 2 + 1.5 - 4 * t;
      circle(cr, at(t), r + (pass == 0 ? kOw : 0));
    }
    if (pass == 0) {
      set(cr, pal::line);
    } else {
      Pt g = at(0.3);
      rgrad(cr, g + Pt{-6, -6}, 60, tone(pal::body, 0.22), tone(pal::body, -0.04));
    }
    cairo_fill(cr);
  }
  // Mitten hand with a little thumb pointing up the arm's inner side.
  Pt dir = d * (1 / len);
  Pt thumb = h + rotate(dir, {0, 0}, side * 70) * (kHandR * 0.85);
  // Thumb and palm share one path, so the common fill hides the outline where they overlap.
  circle(cr, thumb, 7);
  circle(cr, h, kHandR);
  set(cr, pal::line);
  cairo_set_line_width(cr, kOw * 2);
  cairo_stroke_preserve(cr);
  rgrad(cr, h + Pt{-5, -6}, kHandR * 1.6, tone(pal::body, 0.3), pal::body);
  cairo_fill(cr);
  if (a.open) {
    for (int i = -1; i <= 1; ++i) {
      // The finger lines spread 28 degrees to either side of the arm's direction and run from 11
      // to 20 pixels from the hand's centre.
      Pt f = h + rotate(dir, {0, 0}, i * 28.0) * (kHandR + 3);
      cairo_move_to(cr, lerp(h, f, 0.55).x, lerp(h, f, 0.55).y);
      cairo_line_to(cr, f.x, f.y);
    }
    strokeWith(cr, alpha(pal::line, 0.7), 2.5);
  }
}

void drawFoot(cairo_t* cr, const Pose& p, int side) {
  // Feet follow only the sideways shift. Lean, squash and breathing leave them planted, and a lift
  // is subtracted because y points down.
  Pt c{kCx + side * kFootX + p.dx, kFootY - (side < 0 ? p.footLiftL : p.footLiftR)};
  ellipse(cr, c, kFootRx, kFootRy);
  outlined(cr, tone(pal::body, -0.08));
  // Two little toe creases.
  for (int i = 0; i < 2; ++i) {
    double x = c.x + side * (8.0 + i * 14);
    cairo_move_to(cr, x, c.y + kFootRy - 2);
    cairo_line_to(cr, x + side * 2, c.y + kFootRy - 10);
  }
  strokeWith(cr, alpha(pal::line, 0.5), 3);
  ellipse(cr, c + Pt{-side * 4.0, -6}, kFootRx * 0.6, kFootRy * 0.42);
  set(cr, alpha(pal::white, 0.22));
  cairo_fill(cr);
}

// Hearts, sparkles and crumbs are given in picture coordinates and do not move with the body; only
// the shake marks look up where the head is.
void drawEffects(cairo_t* cr, const Pose& p) {
  for (const Heart& h : p.hearts) {
    // The group lets the finished heart fade as one piece, with no outline showing through its
    // fill.
    cairo_push_group(cr);
    heartPath(cr, h.at, h.size);
    set(cr, pal::line);
    cairo_set_line_width(cr, 5);
    cairo_stroke_preserve(cr);
    rgrad(cr, h.at + Pt{-h.size * 0.2, -h.size * 0.2}, h.size * 0.8, tone(pal::ball, 0.3), pal::ballDark);
    cairo_fill(cr);
    circle(cr, h.at + Pt{-h.size * 0.22, -h.size * 0.14}, h.size * 0.1);
    set(cr, pal::white);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_new_path(cr);
    cairo_paint_with_alpha(cr, h.alpha);
  }
  for (Pt s : p.sparkles) {
    sparklePath(cr, s, 11);
    fillKeep(cr, pal::sun);
    strokeWith(cr, pal::sunDark, 2);
  }
  for (Pt c : p.crumbs) {
    circle(cr, c, 4);
    fillKeep(cr, pal::orange);
    strokeWith(cr, pal::woodDark, 1.5);
  }
  if (p.shake > 0) {
    Head hd = headOf(p);
    for (int side : {-1, 1})
      for (int i = 0; i < 3; ++i) {
        // Three marks stand on each side, 112, 116 and 120 pixels out. They use the head's centre
        // without its tilt, so they stay level.
        Pt c = hd.centre + Pt{side * (112.0 + i * 4), -20.0 + i * 26};
        cairo_new_path(cr);
        cairo_move_to(cr, c.x - side * 2, c.y - 8);
        cairo_curve_to(cr, c.x + side * 6, c.y - 3, c.x + side * 6, c.y + 3, c.x - side * 2, c.y + 8);
        strokeWith(cr, alpha(pal::line, 0.75 * p.shake), 4);
      }
  }
}

}  // namespace

// Already includes lean, squash and shift, so the result can be used directly in picture
// coordinates.
Pt shoulder(const Pose& p, int side) { return bodyOf(p).map({kCx + side * kShoulderX, kShoulderY}); }
Pt restHand(const Pose& p, int side) { return bodyOf(p).map({kCx + side * kHandX, kHandY}); }

Pt onHead(const Pose& p, Pt local) { return headOf(p).map(local); }

// Reports where the parts end up for a pose, using the same placements as the drawing; a part
// moved in drawNubik() has to be moved here as well.
Anatomy anatomy(const Pose& p) {
  Anatomy a;
  Head h = headOf(p);
  Body b = bodyOf(p);
  a.antTipL = h.map(antTip(p, -1));
  a.antTipR = h.map(antTip(p, 1));
  a.eyeL = h.map({-kEye.x, kEye.y});
  a.eyeR = h.map({kEye.x, kEye.y});
  a.mouth = h.map(kMouth + Pt{0, 6});
  a.chest = b.map({kCx, 412});
  a.belly = b.map({kCx, 530});
  // Must make the same choice as drawArm(), or the reported hand and the drawn one would part.
  a.handL = p.armL.hand ? *p.armL.hand : restHand(p, -1);
  a.handR = p.armR.hand ? *p.armR.hand : restHand(p, 1);
  a.neck = h.neck;
  a.headCentre = h.centre;
  int x0 = int(std::lround(h.centre.x)) - 79;
  int y0 = int(std::lround(h.centre.y - kHeadRy - kOw + 0.5));
  // The box has a fixed size and ignores the tilt. It starts 89 pixels above the head's centre:
  // with the centre at 266, y runs from 177 to 353.
  a.head = {x0, y0, 158, 176};
  return a;
}

// Leaves the context as it found it. Each part expects either picture or head-local coordinates,
// so the inner saves and restores must stay around the same calls.
void drawNubik(cairo_t* cr, const Pose& p) {
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Body b = bodyOf(p);
  Head h = headOf(p);

  // Antennae, behind the head.
  cairo_save(cr);
  h.apply(cr);
  drawAntenna(cr, p, -1);
  drawAntenna(cr, p, 1);
  cairo_restore(cr);

  // The feet come before the body, which covers their upper edges.
  drawFoot(cr, p, -1);
  drawFoot(cr, p, 1);

  // Body: path built under the body's transform, stroked and filled without it
  // so the outline keeps its width.
  cairo_save(cr);
  b.apply(cr);
  bodyPath(cr);
  cairo_restore(cr);
  set(cr, pal::line);
  cairo_set_line_width(cr, kOw * 2);
  cairo_stroke_preserve(cr);
  {
    // The body's transform is no longer active here, so the gradient's centre is mapped by hand to
    // make the shading follow the lean.
    Pt g = b.map({kCx - 46, 450});
    cairo_pattern_t* gr = cairo_pattern_create_radial(g.x, g.y, 0, g.x + 20, g.y + 40, 250);
    Rgba c0 = mix(pal::bodyLight, pal::body, 0.4), c1 = pal::body, c2 = mix(pal::body, pal::bodyDark, 0.85);
    cairo_pattern_add_color_stop_rgba(gr, 0, c0.r, c0.g, c0.b, 1);
    cairo_pattern_add_color_stop_rgba(gr, 0.5, c1.r, c1.g, c1.b, 1);
    cairo_pattern_add_color_stop_rgba(gr, 1, c2.r, c2.g, c2.b, 1);
    cairo_set_source(cr, gr);
    cairo_pattern_destroy(gr);
  }
  cairo_fill(cr);
  {
    cairo_save(cr);
    b.apply(cr);
    cairo_translate(cr, kCx - 70, 470);
    cairo_rotate(cr, 0.12);
    // A unit circle stretched to 12 × 58 gives a narrow streak of light; it turns and squashes
    // with the body.
    cairo_scale(cr, 12, 58);
    circle(cr, {0, 0}, 1);
    cairo_restore(cr);
    set(cr, alpha(pal::white, 0.22));
    cairo_fill(cr);
  }

  // Pale belly.
  {
    cairo_save(cr);
    b.apply(cr);
    ellipse(cr, {kCx, 548}, 70, 96);
    cairo_restore(cr);
    Pt c = b.map({kCx - 12, 520});
    rgrad(cr, c, 130, pal::belly, pal::bellyShade);
    cairo_fill(cr);
    Pt n = b.map({kCx, 566});
    cairo_new_path(cr);
    cairo_move_to(cr, n.x - 7, n.y - 2);
    cairo_curve_to(cr, n.x - 4, n.y + 5, n.x + 4, n.y + 5, n.x + 7, n.y - 2);
    strokeWith(cr, alpha(pal::line, 0.45), 3);
  }

  // Shadow under the chin.
  {
    cairo_save(cr);
    b.apply(cr);
    // The shadow slides sideways with the head but otherwise follows the body. The head, painted
    // next, hides its upper part.
    ellipse(cr, {kCx + p.headDx, kNeckY + 6}, 66, 18);
    cairo_restore(cr);
    set(cr, alpha(pal::line, 0.22));
    cairo_fill(cr);
  }

  // Head and face, in head-local coordinates.
  cairo_save(cr);
  h.apply(cr);
  if (p.mouth.chew > 0 && !p.sad) {
    // Cheeks full of food bulge out of her face.
    for (int side : {-1, 1}) {
      // Painted before the head, so only the part beyond the face shows. At chew = 1 the cheek
      // reaches x = 84, where the face ends near 71.
      circle(cr, {side * 58.0, 30}, 10 + 16 * p.mouth.chew);
      outlined(cr, tone(pal::body, 0.08));
    }
  }
  ellipse(cr, {0, 0}, kHeadRx, kHeadRy);
  set(cr, pal::line);
  cairo_set_line_width(cr, kOw * 2);
  cairo_stroke_preserve(cr);
  headFill(cr);
  cairo_fill(cr);
  ellipse(cr, {-30, -52}, 26, 14);
  set(cr, alpha(pal::white, 0.28));
  cairo_fill(cr);

  // The face is copied because the sad look below overrides it, and the caller's pose must stay as
  // it is.
  Eye eL = p.eyeL, eR = p.eyeR;
  Mouth mo = p.mouth;
  double blush = p.blush;
  bool brows = p.brows;
  double bL = p.browL, bR = p.browR, lift = p.browLift;
  if (p.sad) {
    for (Eye* e : {&eL, &eR}) {
      // Happy and squinting eyes would contradict the sad look, so they close; open eyes stay open
      // under a lowered lid.
      e->style = e->style == Eye::Open ? Eye::Open : Eye::Closed;
      // Taking the smaller value lets a blink still close the eye completely.
      e->open = std::min(e->open, 0.68);
      e->lidTilt = 0.7;
      e->look = {e->look.x * 0.5, 0.75};
    }
    // Starting from a default Mouth drops whatever the pose asked of it, including chewing and
    // teeth.
    mo = Mouth{};
    mo.open = 0.06;
    mo.width = 0.75;
    mo.smile = -0.9;
    blush = 0.12;
    brows = true;
    bL = bR = 20;
    lift = 2;
  }
  for (int side : {-1, 1}) {
    Pt c{side * kCheek.x, kCheek.y};
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    // Stretches the round glow into a blush 1.6 times as wide as it is high.
    cairo_scale(cr, 1.6, 1);
    glow(cr, {0, 0}, 16, alpha(pal::blush, std::clamp(blush, 0.0, 1.0)));
    cairo_restore(cr);
  }
  drawEye(cr, {-kEye.x, kEye.y}, eL, -1);
  drawEye(cr, {kEye.x, kEye.y}, eR, 1);
  if (brows) {
    drawBrow(cr, {-kEye.x, kEye.y}, bL, lift, -1);
    drawBrow(cr, {kEye.x, kEye.y}, bR, lift, 1);
  }
  drawMouth(cr, kMouth, mo);
  if (p.sad || p.tear) drawTear(cr, {-kEye.x - 14, kEye.y + 34});
  cairo_restore(cr);

  // The arms follow the head, so a raised hand passes in front of the face, and the receiver after
  // them lies over the hand.
  drawArm(cr, p, -1);
  drawArm(cr, p, 1);
  if (p.receiver) drawReceiver(cr, p.receiverAt, p.receiverAngle);
  drawEffects(cr, p);
  // Runs last, above everything else, in picture coordinates and with the round line style still
  // set.
  if (p.extra) p.extra(cr, p);
  cairo_restore(cr);
}

Pic picture(const Pose& p) {
  Pic pic(kPicW, kPicH);
  Draw cr(pic);
  drawNubik(cr, p);
  return pic;
}

// The origin is the middle of the handle, and at angle 0 the receiver stands upright with its cups
// at y = -32 and 32.
void drawReceiver(cairo_t* cr, Pt c, double angleDeg) {
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_rotate(cr, angleDeg * kPi / 180);
  Rgba ln = pal::redDark;
  // Handle between the two cups.
  cairo_new_path(cr);
  cairo_move_to(cr, 4, -32);
  cairo_curve_to(cr, 12, -12, 12, 12, 4, 32);
  set(cr, ln);
  // Widths of 24 and then 17 leave a dark edge of 3.5 pixels along both sides of the handle.
  cairo_set_line_width(cr, 24);
  cairo_stroke_preserve(cr);
  set(cr, pal::red);
  cairo_set_line_width(cr, 17);
  cairo_stroke(cr);
  for (int s : {-1, 1}) {
    // The cups are painted over the ends of the handle, which hides where its strokes stop.
    ellipse(cr, {-2, s * 32.0}, 20, 13);
    set(cr, ln);
    cairo_set_line_width(cr, 6);
    cairo_stroke_preserve(cr);
    rgrad(cr, {-8, s * 32.0 - 5}, 26, tone(pal::red, 0.3), pal::red);
    cairo_fill(cr);
    for (int i = -1; i <= 1; ++i) {
      circle(cr, {-2 + i * 7.0, s * 32.0 + 1}, 2);
      set(cr, alpha(ln, 0.8));
      cairo_fill(cr);
    }
  }
  ellipse(cr, {9, -6}, 3, 12);
  set(cr, alpha(pal::white, 0.45));
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace nb::art

// The help overlay: its key, background, close key and six pages that show
// each feature with pictures and a few large words.
#include <cmath>
#include <string>
#include <tuple>

#include "tools/art/catalog.h"
#include "tools/art/icons.h"
#include "tools/art/nubik.h"
#include "tools/art/palette.h"
#include "tools/art/pet.h"

namespace nb::art {

namespace {

// The page layouts below use fixed positions worked out for this size, so changing it means
// revisiting each page.
constexpr int kPageW = 640, kPageH = 840;

// Draws Nubik so that the middle of her figure lands on c, k times her size.
void nubikAt(cairo_t* cr, const Pose& p, Pt c, double k) {
  // Cairo applies the last transform first: the figure's middle (kCx, 411) goes to the origin, is
  // scaled there and is then moved to c. A point 100 below the middle lands 42 below c when k =
  // 0.42. The restore keeps this away from the caller's later drawing.
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, k, k);
  cairo_translate(cr, -kCx, -411);
  drawNubik(cr, p);
  cairo_restore(cr);
}

Pic helpIcon() {
  Pic p(51, 82);
  Draw cr(p);
  // The shadow is painted first and reaches down to y = 80, while the key ends at 75, so a dark
  // edge shows below it.
  roundRect(cr, 4, 6, 43, 74, 21);
  set(cr, alpha(pal::ink, 0.3));
  cairo_fill(cr);
  roundRect(cr, 4, 3, 43, 72, 21);
  vgrad(cr, 3, tone(pal::sun, 0.3), 75, pal::orange);
  cairo_fill_preserve(cr);
  strokeWith(cr, tone(pal::orange, -0.45), 3);
  text(cr, "?", 50, {25.5, 58}, pal::white, pal::ink, 3);
  return p;
}

Pic closeKey() {
  Pic p(82, 82);
  Draw cr(p);
  Pt c{41, 40};
  glow(cr, c + Pt{0, 3}, 41, alpha(pal::ink, 0.4));
  circle(cr, c, 35);
  rgrad(cr, c + Pt{-10, -12}, 50, tone(pal::red, 0.3), pal::redDark);
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::white, 4);
  // Both bars of the cross are separate pieces of one path, so one stroke draws them with the same
  // colour and width.
  cairo_move_to(cr, c.x - 14, c.y - 14);
  cairo_line_to(cr, c.x + 14, c.y + 14);
  cairo_move_to(cr, c.x + 14, c.y - 14);
  cairo_line_to(cr, c.x - 14, c.y + 14);
  strokeWith(cr, pal::white, 9);
  return p;
}

// Draws in units of 768 by 1024 and lets k set the pixel scale, so both background sizes have the
// same layout.
void sky(cairo_t* cr, double k) {
  cairo_save(cr);
  cairo_scale(cr, k, k);
  vgrad(cr, 0, hex(0x9fd8f7), 1024, hex(0xf3e4fb));
  cairo_paint(cr);
  // Each entry is a cloud's position and scale, and the inner list holds the offsets and radii of
  // its four puffs. Only the first entry names std::tuple; the braced ones after it take that
  // type, so they need the same number of values.
  for (auto [x, y, s] : {std::tuple{90.0, 90.0, 1.0}, {600.0, 60.0, 0.8}, {660.0, 420.0, 1.1}, {60.0, 520.0, 0.9},
                         {420.0, 930.0, 1.2}, {120.0, 950.0, 0.8}}) {
    for (auto [dx, dy, r] : {std::tuple{0.0, 0.0, 40.0}, {44.0, -16.0, 46.0}, {90.0, 4.0, 34.0}, {42.0, 14.0, 38.0}}) {
      circle(cr, {x + dx * s, y + dy * s}, r * s);
      set(cr, alpha(pal::white, 0.85));
      cairo_fill(cr);
    }
  }
  for (int i = 0; i < 40; ++i) {
    // Multiples of two uneven steps, wrapped at the edges, scatter the sparkles without a random
    // generator. For i = 4 the position is (21.2, 302.8), the same on every run.
    Pt c{std::fmod(i * 197.3, 768), std::fmod(i * 331.7, 1024)};
    sparklePath(cr, c, 6 + (i % 3) * 3);
    set(cr, alpha(pal::white, 0.8));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The page card with its title band.
void card(cairo_t* cr, const std::string& title, Rgba band, int page) {
  roundRect(cr, 8, 14, kPageW - 16, kPageH - 20, 40);
  set(cr, alpha(pal::ink, 0.25));
  cairo_fill(cr);
  roundRect(cr, 6, 6, kPageW - 12, kPageH - 18, 40);
  set(cr, pal::cream);
  cairo_fill_preserve(cr);
  strokeWith(cr, pal::ink, 5);
  // The clip gives the square title band the card's rounded top corners. It is lifted again before
  // the dividing line and the text.
  cairo_save(cr);
  roundRect(cr, 6, 6, kPageW - 12, kPageH - 18, 40);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 0, kPageW, 130);
  vgrad(cr, 0, tone(band, 0.25), 130, band);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_move_to(cr, 8, 130);
  cairo_line_to(cr, kPageW - 8, 130);
  strokeWith(cr, pal::ink, 4);
  // Titles of up to 11 characters keep the large size: "TALK TO ME!" has exactly 11, while "LOOK
  // AFTER ME!" with 14 drops to 56.
  double size = title.size() > 11 ? 56 : 68;
  text(cr, title, size, {kPageW / 2.0, 92}, pal::white, pal::ink, 6);
  // The dots are 30 apart, from 75 left of the middle to 75 right of it. The count of six must
  // match the cases in page() and the loop in helpJobs().
  for (int i = 1; i <= 6; ++i) {
    circle(cr, {kPageW / 2.0 + (i - 3.5) * 30, kPageH - 44.0}, i == page ? 10 : 7);
    set(cr, i == page ? band : pal::grey);
    cairo_fill(cr);
  }
}

void label(cairo_t* cr, const std::string& s, Pt at, double size = 40, Rgba col = pal::ink) {
  text(cr, s, size, at, col, pal::white, 4);
}

void dottedArrow(cairo_t* cr, Pt a, Pt b, double bulge) {
  // The control point is the midpoint pushed sideways by bulge. From (150, 230) to (372, 262) with
  // -50 it is about (268, 196), so the curve arches upwards; a positive bulge bends a
  // left-to-right arrow down. The max avoids a division by zero when both ends coincide.
  Pt m = lerp(a, b, 0.5) + Pt{-(b.y - a.y), b.x - a.x} * (bulge / std::max(1.0, dist(a, b)));
  cairo_new_path(cr);
  cairo_move_to(cr, a.x, a.y);
  cairo_curve_to(cr, m.x, m.y, m.x, m.y, b.x, b.y);
  double dash[2] = {2, 16};
  cairo_set_dash(cr, dash, 2, 0);
  strokeWith(cr, pal::ink, 8);
  // The dash pattern stays in the context until changed, so it is cleared here or later outlines
  // would be broken up as well.
  cairo_set_dash(cr, nullptr, 0, 0);
  // A Bezier curve arrives at its end along the line from its last control point, so the head is
  // aimed from m to b. It is 26 long and 32 wide, with its tip on b.
  Pt d = b - m;
  double l = std::max(1.0, std::hypot(d.x, d.y));
  Pt u = d * (1 / l), n{-u.y, u.x};
  cairo_move_to(cr, b.x, b.y);
  cairo_line_to(cr, b.x - u.x * 26 + n.x * 16, b.y - u.y * 26 + n.y * 16);
  cairo_line_to(cr, b.x - u.x * 26 - n.x * 16, b.y - u.y * 26 - n.y * 16);
  cairo_close_path(cr);
  set(cr, pal::ink);
  cairo_fill(cr);
}

void tap(cairo_t* cr, Pt at) {
  for (int i = 0; i < 2; ++i) {
    circle(cr, at, 16 + i * 12);
    strokeWith(cr, alpha(pal::red, 0.8 - i * 0.35), 4);
  }
  icon::finger(cr, at + Pt{4, 6}, 80);
}

Pose pose(const std::string& sheet, int frame) {
  // Frames are counted from 1 here. A frame of 0 would turn into a huge index, so callers must
  // pass 1 up to the sheet's frame count.
  return petSheet(petSheets(), sheet).frames[size_t(frame - 1)].pose;
}

Pic page(int n) {
  Pic p(kPageW, kPageH);
  Draw cr(p);
  // A number outside 1 to 6 matches no case and gives a page with nothing drawn on it.
  switch (n) {
    case 1: {  // Touch her
      card(cr, "TOUCH ME!", pal::blue, n);
      Pt c{320, 470};
      double k = 0.92;
      Pose rest;
      nubikAt(cr, pose("antenne", 3), c, k);
      // Turns a point in the figure's own picture into a page position. It repeats the arithmetic
      // of nubikAt, so both must use the same c, k and middle of 411, or the taps drift off the
      // figure.
      auto at = [&](Pt picture) { return c + (picture - Pt{kCx, 411}) * k; };
      // The touch points come from the default pose, not from the antenna frame drawn above, so
      // they do not follow that frame's movement.
      Anatomy a = anatomy(rest);
      tap(cr, at(a.antTipR));
      tap(cr, at(a.eyeL));
      tap(cr, at(a.belly));
      label(cr, "antenna", at(a.antTipR) + Pt{70, -30}, 30);
      label(cr, "eyes", at(a.eyeL) + Pt{-150, 10}, 30);
      label(cr, "tummy", at(a.belly) + Pt{-170, 40}, 30);
      break;
    }
    case 2: {  // Food and flowers
      card(cr, "FEED ME!", pal::green, n);
      icon::button(cr, {100, 240}, 52, pal::green);
      icon::apple(cr, {100, 238}, 66);
      dottedArrow(cr, {150, 230}, {372, 262}, -50);
      nubikAt(cr, pose("cibo", 2), {440, 300}, 0.42);
      icon::apple(cr, {400, 272}, 38);
      label(cr, "YUM!", {560, 200}, 40, pal::red);
      cairo_move_to(cr, 60, 450);
      cairo_line_to(cr, 580, 450);
      // A faint dashed line parts the food half from the flower half. As in dottedArrow, the dash
      // is cleared straight after the stroke.
      double dash[2] = {2, 14};
      cairo_set_dash(cr, dash, 2, 0);
      strokeWith(cr, alpha(pal::ink, 0.3), 5);
      cairo_set_dash(cr, nullptr, 0, 0);
      icon::button(cr, {100, 570}, 52, pal::purple);
      icon::flower(cr, {100, 568}, 66);
      dottedArrow(cr, {150, 560}, {400, 612}, -50);
      nubikAt(cr, pose("fiore", 8), {440, 620}, 0.42);
      label(cr, "LOVE!", {560, 520}, 38, pal::ballDark);
      break;
    }
    case 3: {  // The phone
      card(cr, "CALL ME!", pal::red, n);
      icon::button(cr, {110, 230}, 52, pal::green);
      icon::phone(cr, {110, 228}, 64, pal::red);
      roundRect(cr, 190, 180, 410, 110, 24);
      fillKeep(cr, hex(0xd9f7cf));
      strokeWith(cr, pal::blueDark, 6);
      text(cr, "321 564 534", 54, {395, 254}, pal::ink);
      // This p hides the page's Pic of the same name within the case; cr still draws on the page.
      Pose p = pose("telefono", 14);
      nubikAt(cr, p, {320, 540}, 0.68);
      for (int i = 0; i < 3; ++i) {
        // cairo_arc adds a straight line from the current point if there is one, so each arc
        // starts with an empty path. The angles of 135 to 225 degrees make the arcs open towards
        // the left.
        cairo_new_path(cr);
        cairo_arc(cr, 180, 420, 30 + i * 20, kPi * 0.75, kPi * 1.25);
        strokeWith(cr, pal::red, 6);
      }
      label(cr, "RING!", {130, 360}, 40, pal::red);
      break;
    }
    case 4: {  // Talk back
      card(cr, "TALK TO ME!", pal::purple, n);
      icon::button(cr, {110, 230}, 52, pal::red);
      icon::mic(cr, {110, 228}, 64);
      // Speech bubble with a sound wave.
      roundRect(cr, 190, 170, 300, 120, 40);
      fillKeep(cr, pal::white);
      strokeWith(cr, pal::ink, 5);
      cairo_new_path(cr);
      for (int i = 0; i <= 40; ++i) {
        // The second sine is the envelope: the height is 10 at both ends and 32 in the middle.
        // With 41 points 6 apart, the wave runs from x = 220 to 460 and stays inside the bubble.
        double x = 220 + i * 6, y = 230 + std::sin(i * 0.9) * (10 + 22 * std::sin(i * kPi / 40));
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      strokeWith(cr, pal::purple, 6);
      Pose p = talkFaces()[1];
      nubikAt(cr, p, {330, 560}, 0.62);
      roundRect(cr, 430, 360, 170, 90, 40);
      fillKeep(cr, pal::white);
      strokeWith(cr, pal::ink, 5);
      text(cr, "la la!", 40, {515, 418}, pal::purpleDark);
      break;
    }
    case 5: {  // Games
      card(cr, "LET'S PLAY!", pal::orange, n);
      struct G {
        Pt c;
        Rgba ring;
        void (*sym)(cairo_t*, Pt, double);
        const char* word;
      };
      const G games[4] = {{{180, 270}, pal::blue, icon::run, "RUN"},
                          {{460, 270}, pal::pink, icon::toiletRoll, "ROLL"},
                          {{180, 540}, pal::orange, icon::music, "DANCE"},
                          {{460, 540}, pal::purple, nullptr, "PUZZLE"}};
      for (const G& g : games) {
        icon::button(cr, g.c, 84, g.ring);
        // The puzzle drawing takes an extra colour and so does not fit the sym pointer. Its entry
        // holds nullptr, which selects the direct call below.
        if (g.sym)
          g.sym(cr, g.c, 110);
        else
          icon::puzzle(cr, g.c, 100, pal::purple);
        label(cr, g.word, g.c + Pt{0, 138}, 42);
      }
      break;
    }
    case 6: {  // Care
      card(cr, "LOOK AFTER ME!", pal::ballDark, n);
      void (*badges[4])(cairo_t*, Pt, double) = {icon::heart, icon::smiley, icon::bolt, icon::cutlery};
      // Columns follow the order of badges. The first row shows her well looked after, the second
      // neglected, and the same row number sets her sad face further down.
      const double levels[2][4] = {{0.95, 0.85, 0.9, 0.8}, {0.3, 0.15, 0.25, 0.2}};
      for (int row = 0; row < 2; ++row) {
        double y0 = 170 + row * 250;
        roundRect(cr, 40, y0, 560, 230, 28);
        fillKeep(cr, row ? hex(0xeae6f4) : hex(0xfff1dc));
        strokeWith(cr, alpha(pal::ink, 0.5), 3);
        for (int i = 0; i < 4; ++i) {
          Pt c{90, y0 + 40 + i * 50};
          badges[i](cr, c, 40);
          roundRect(cr, 120, c.y - 15, 200, 30, 12);
          fillKeep(cr, hex(0xff3b30));
          strokeWith(cr, pal::ink, 2.5);
          // The red bar is the full track of 200 and the green one covers its share: 0.15 gives
          // 30. Below 0.12 the green part would be narrower than its two rounded corners of 12.
          roundRect(cr, 120, c.y - 15, 200 * levels[row][i], 30, 12);
          set(cr, hex(0x22d13a));
          cairo_fill(cr);
        }
        Pose who;
        who.mouth.open = 0.6;
        who.sad = row == 1;
        nubikAt(cr, who, {460, y0 + 118}, 0.34);
      }
      icon::button(cr, {180, 720}, 44, pal::blueDark);
      icon::bulb(cr, {180, 718}, 56);
      label(cr, "SLEEP", {300, 734}, 34);
      icon::button(cr, {430, 720}, 44, pal::purple);
      icon::camera(cr, {430, 720}, 54);
      label(cr, "CARDS", {540, 734}, 30);
      break;
    }
  }
  return p;
}

}  // namespace

std::vector<Job> helpJobs() {
  std::vector<Job> out = {
      {"help_icon", [](const Out& o) { writePng(helpIcon(), o.path("imgs/Help/help_icon.png")); }},
      {"tasto_X", [](const Out& o) { writePng(closeKey(), o.path("imgs/Help/tasto_X.png")); }},
      {"help_background",
       [](const Out& o) {
         // The inner block ends the drawing context before the finished picture is written out.
         for (int k : {1, 2}) {
           Pic p(768 * k, 1024 * k);
           {
             Draw cr(p);
             sky(cr, k);
           }
           writeJpg(p, o.path(k == 1 ? "imgs/Help/background.jpg" : "imgs/Help/background@2x.jpg"), 90);
         }
       }},
  };
  // The page number is captured by value, so each job keeps its own n after the loop has moved on.
  for (int n = 1; n <= 6; ++n)
    out.push_back({"help" + std::to_string(n),
                   [n](const Out& o) { writePng(page(n), o.path("imgs/Help/help" + std::to_string(n) + ".png")); }});
  return out;
}

}  // namespace nb::art

// Drawing kit of the art generator: colours, points, rectangles, an RGBA
// picture (a Cairo image surface), PNG/JPEG writers and text in the app's
// round display face. All sizes are pixels of the picture being drawn.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nb::art {

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

// 0xRRGGBB with an opacity.
Rgba hex(uint32_t rgb, double a = 1);
Rgba mix(Rgba a, Rgba b, double t);
// k > 0 lighter (towards white), k < 0 darker (towards black).
Rgba tone(Rgba c, double k);
Rgba alpha(Rgba c, double a);

struct Pt {
  double x = 0, y = 0;
};
inline Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
inline Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
inline Pt operator*(Pt a, double k) { return {a.x * k, a.y * k}; }
inline Pt lerp(Pt a, Pt b, double t) { return a + (b - a) * t; }
Pt rotate(Pt p, Pt about, double deg);
double dist(Pt a, Pt b);

// Whole-pixel rectangle, [x, x + w) × [y, y + h).
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool contains(Rect o) const {
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
  }
  bool operator==(const Rect&) const = default;
};

// A premultiplied ARGB picture, cleared to transparent on creation.
class Pic {
 public:
  Pic() = default;
  Pic(int w, int h);
  ~Pic();
  Pic(Pic&& o) noexcept;
  Pic& operator=(Pic&& o) noexcept;
  Pic(const Pic&) = delete;
  Pic& operator=(const Pic&) = delete;

  int w() const { return w_; }
  int h() const { return h_; }
  cairo_surface_t* surface() const { return s_; }
  uint32_t* row(int y);
  const uint32_t* row(int y) const;
  // Smallest rectangle holding every pixel with non-zero alpha (empty if none).
  Rect alphaBox() const;
  // A copy of the rectangle r (which must lie inside the picture).
  Pic crop(Rect r) const;
  // Sets every pixel's alpha to zero outside r.
  void clearOutside(Rect r);

 private:
  cairo_surface_t* s_ = nullptr;
  int w_ = 0, h_ = 0;
};

// A Cairo context on a picture, released at scope end.
class Draw {
 public:
  explicit Draw(Pic& p);
  ~Draw();
  Draw(const Draw&) = delete;
  Draw& operator=(const Draw&) = delete;
  operator cairo_t*() const { return cr_; }

 private:
  cairo_t* cr_;
};

// Copies src (whole) into dst with its top-left corner at (x, y), no blending.
void blit(Pic& dst, const Pic& src, int x, int y);
// Paints src over dst, scaled by k, with its top-left corner at (x, y).
void paint(cairo_t* cr, const Pic& src, double x, double y, double k = 1, double opacity = 1);

// Writes straight-alpha RGBA PNG (or RGB when opaque is true), maximum zlib
// compression, no time stamp: the same picture gives the same bytes.
void writePng(const Pic& p, const std::string& path, bool opaque = false);
// Writes an opaque JPEG; transparent parts come out black.
void writeJpg(const Pic& p, const std::string& path, int quality = 90);
// Reads a PNG written by writePng (used by the gallery and tests).
Pic readPng(const std::string& path);
// Reads a PNG or a JPEG.
Pic readImage(const std::string& path);

// --- path and paint helpers -------------------------------------------------
void set(cairo_t* cr, Rgba c);
void ellipse(cairo_t* cr, Pt c, double rx, double ry);
void circle(cairo_t* cr, Pt c, double r);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
// Fills the current path with c and keeps it.
void fillKeep(cairo_t* cr, Rgba c);
// Strokes the current path with colour c and width w (round joins/caps).
void strokeWith(cairo_t* cr, Rgba c, double w);
// Fills the current path in `fill` over an outline of `ln`, `w` wide outside
// the fill (the stroke is twice as wide, half of it hidden by the fill).
void outlined(cairo_t* cr, Rgba fill, Rgba ln, double w);
// Vertical linear gradient from top colour a (at y0) to b (at y1) as source.
void vgrad(cairo_t* cr, double y0, Rgba a, double y1, Rgba b);
// Radial gradient centred on c: colour a at the centre, b at radius r.
void rgrad(cairo_t* cr, Pt c, double r, Rgba a, Rgba b);
// A soft round glow (radial fade to transparent).
void glow(cairo_t* cr, Pt c, double r, Rgba col);
// A five-pointed star path.
void starPath(cairo_t* cr, Pt c, double rOut, double rIn, double rotDeg = -90, int points = 5);
// A heart path, c the centre, s the width.
void heartPath(cairo_t* cr, Pt c, double s);
// A four-pointed sparkle path.
void sparklePath(cairo_t* cr, Pt c, double r, double waist = 0.22);

// --- text -------------------------------------------------------------------
// The round bold face used for every word drawn in the pictures.
cairo_font_face_t* roundFace();
enum class Align { Left, Centre, Right };
// Text with its base line at y; x per align. Fill colour, then an outline of
// width ow drawn under the fill when ow > 0. Returns the advance width.
double text(cairo_t* cr, const std::string& s, double size, Pt at, Rgba fill,
            Rgba outline = {}, double ow = 0, Align align = Align::Centre);
double textWidth(cairo_t* cr, const std::string& s, double size);

}  // namespace nb::art

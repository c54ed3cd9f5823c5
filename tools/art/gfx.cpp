/*
 * Holds pictures as premultiplied ARGB Cairo surfaces, draws shapes, gradients and text on them,
 * and converts them to and from image files. A picture is reached either through a Cairo context,
 * which Draw makes, or as raw 32-bit words through row(). Raw reads need a cairo_surface_flush
 * first and raw writes a cairo_surface_mark_dirty after, or Cairo and the words may disagree. The
 * shape helpers only add to the current path and the gradient helpers only set the source, so a
 * fill or stroke must follow. Image files hold straight alpha, so pixels are converted both on
 * reading and on writing.
 */
#include "tools/art/gfx.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace nb::art {

// Channels become fractions of 1: 0xFF8000 gives r = 1, g = 128 / 255 (about 0.502) and b = 0.
Rgba hex(uint32_t rgb, double a) {
  return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, a};
}
Rgba mix(Rgba a, Rgba b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// Mixes towards white or black by |k|, so a channel of 0.4 becomes 0.55 at k = 0.25 and 0.3 at k =
// -0.25. The target carries c's own alpha, which keeps the opacity unchanged.
Rgba tone(Rgba c, double k) {
  Rgba t = k >= 0 ? Rgba{1, 1, 1, c.a} : Rgba{0, 0, 0, c.a};
  return mix(c, t, std::fabs(k));
}
// Multiplies the opacity rather than replacing it: 0.5 on a colour already at 0.5 gives 0.25.
Rgba alpha(Rgba c, double a) { return {c.r, c.g, c.b, c.a * a}; }

// With y growing downwards, positive degrees turn clockwise on the picture: (1, 0) about the
// origin by 90 goes to (0, 1), below it.
Pt rotate(Pt p, Pt about, double deg) {
  double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  Pt d = p - about;
  return {about.x + c * d.x - s * d.y, about.y + s * d.x + c * d.y};
}
double dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// --- Pic ----------------------------------------------------------------------

Pic::Pic(int w, int h) : w_(w), h_(h) {
  s_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot make picture");
  cairo_surface_flush(s_);
  for (int y = 0; y < h; ++y) std::memset(row(y), 0, size_t(w) * 4);
  cairo_surface_mark_dirty(s_);
}
Pic::~Pic() {
  if (s_) cairo_surface_destroy(s_);
}
// The moved-from picture keeps its w and h but has no surface, so its destructor frees nothing and
// its pixels must not be touched again.
Pic::Pic(Pic&& o) noexcept : s_(o.s_), w_(o.w_), h_(o.h_) { o.s_ = nullptr; }
Pic& Pic::operator=(Pic&& o) noexcept {
  // Without this test a self-move would destroy the surface and then keep the dead pointer.
  if (this != &o) {
    if (s_) cairo_surface_destroy(s_);
    s_ = o.s_;
    w_ = o.w_;
    h_ = o.h_;
    o.s_ = nullptr;
  }
  return *this;
}
// The stride is in bytes, so the offset is added before the cast to words. y is not checked;
// callers keep it in 0 to h - 1.
uint32_t* Pic::row(int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s_) + size_t(y) * cairo_image_surface_get_stride(s_));
}
const uint32_t* Pic::row(int y) const {
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s_) +
                                           size_t(y) * cairo_image_surface_get_stride(s_));
}

Rect Pic::alphaBox() const {
  cairo_surface_flush(s_);
  // Starts as an inside-out box, so the first visible pixel sets all four edges and x1 stays -1 if
  // there is none.
  int x0 = w_, y0 = h_, x1 = -1, y1 = -1;
  for (int y = 0; y < h_; ++y) {
    const uint32_t* r = row(y);
    for (int x = 0; x < w_; ++x) {
      if (r[x] >> 24) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return {};
  // Both edges are inclusive, hence the + 1: visible columns 3 to 7 give a width of 5.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Pic Pic::crop(Rect r) const {
  cairo_surface_flush(s_);
  Pic out(r.w, r.h);
  for (int y = 0; y < r.h; ++y) {
    int sy = r.y + y;
    // Parts of r beyond the picture are skipped and stay transparent, as the new picture starts
    // cleared.
    if (sy < 0 || sy >= h_) continue;
    for (int x = 0; x < r.w; ++x) {
      int sx = r.x + x;
      if (sx >= 0 && sx < w_) out.row(y)[x] = row(sy)[sx];
    }
  }
  cairo_surface_mark_dirty(out.s_);
  return out;
}

void Pic::clearOutside(Rect r) {
  cairo_surface_flush(s_);
  for (int y = 0; y < h_; ++y) {
    uint32_t* p = row(y);
    for (int x = 0; x < w_; ++x)
      if (x < r.x || x >= r.right() || y < r.y || y >= r.bottom()) p[x] = 0;
  }
  cairo_surface_mark_dirty(s_);
}

// Round joins and caps are set here once, and strokeWith, outlined and text rely on them. A
// context made in another way would stroke with Cairo's mitred joins and butt caps.
Draw::Draw(Pic& p) : cr_(cairo_create(p.surface())) {
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
}
Draw::~Draw() { cairo_destroy(cr_); }

void blit(Pic& dst, const Pic& src, int x, int y) {
  cairo_surface_flush(src.surface());
  cairo_surface_flush(dst.surface());
  for (int j = 0; j < src.h(); ++j) {
    int dy = y + j;
    if (dy < 0 || dy >= dst.h()) continue;
    for (int i = 0; i < src.w(); ++i) {
      int dx = x + i;
      // Overwrites the whole pixel, so transparent parts of src erase dst. What falls outside dst
      // is clipped: at x = -3 the first three columns of src are dropped.
      if (dx >= 0 && dx < dst.w()) dst.row(dy)[dx] = src.row(j)[i];
    }
  }
  cairo_surface_mark_dirty(dst.surface());
}

void paint(cairo_t* cr, const Pic& src, double x, double y, double k, double opacity) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, src.surface(), 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source and before
  // painting.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

// --- files --------------------------------------------------------------------

namespace {

// Straight-alpha bytes of one premultiplied pixel.
inline void unpremul(uint32_t p, uint8_t* o) {
  uint32_t a = p >> 24;
  uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  if (a == 0) {
    o[0] = o[1] = o[2] = o[3] = 0;
    return;
  }
  if (a < 255) {
    // Divides the alpha back out, rounding to nearest: alpha 128 with a stored red of 64 gives
    // (16320 + 64) / 128 = 128. The cap keeps a channel larger than its alpha within a byte.
    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
  }
  o[0] = uint8_t(r);
  o[1] = uint8_t(g);
  o[2] = uint8_t(b);
  o[3] = uint8_t(a);
}

// Packs the rows with no padding, w * ch bytes each, which the writers count on. When opaque,
// alpha is dropped after the division, so a half-transparent red pixel comes out full red and a
// fully transparent one black.
std::vector<uint8_t> rgbaBytes(const Pic& p, bool opaque) {
  cairo_surface_flush(p.surface());
  int ch = opaque ? 3 : 4;
  std::vector<uint8_t> out(size_t(p.w()) * p.h() * ch);
  uint8_t px[4];
  for (int y = 0; y < p.h(); ++y) {
    const uint32_t* r = p.row(y);
    uint8_t* o = out.data() + size_t(y) * p.w() * ch;
    for (int x = 0; x < p.w(); ++x) {
      unpremul(r[x], px);
      std::memcpy(o + x * ch, px, ch);
    }
  }
  return out;
}

}  // namespace

void writePng(const Pic& p, const std::string& path, bool opaque) {
  std::vector<uint8_t> bytes = rgbaBytes(p, opaque);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The byte vector is built before this point, so the
  // jump skips no destructor, and the handler frees the structs and closes the file before
  // throwing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("png error on " + path);
  }
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, p.w(), p.h(), 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  size_t stride = size_t(p.w()) * (opaque ? 3 : 4);
  for (int y = 0; y < p.h(); ++y) png_write_row(png, bytes.data() + y * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

void writeJpg(const Pic& p, const std::string& path, int quality) {
  std::vector<uint8_t> bytes = rgbaBytes(p, true);
  if (!stbi_write_jpg(path.c_str(), p.w(), p.h(), 3, bytes.data(), quality))
    throw std::runtime_error("cannot write " + path);
}

Pic readPng(const std::string& path) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) throw std::runtime_error("cannot read " + path);
  // Asks libpng for 8-bit straight RGBA whatever the file holds. It must come before
  // PNG_IMAGE_SIZE, which works out the buffer size from the format.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) throw std::runtime_error("cannot read " + path);
  Pic p(int(img.width), int(img.height));
  for (int y = 0; y < p.h(); ++y) {
    uint32_t* r = p.row(y);
    for (int x = 0; x < p.w(); ++x) {
      const uint8_t* s = buf.data() + (size_t(y) * p.w() + x) * 4;
      uint32_t a = s[3];
      // Premultiplies with rounding: red 128 at alpha 128 is stored as (16384 + 127) / 255 = 64.
      // At alpha 255 each value comes through unchanged.
      r[x] = (a << 24) | ((s[0] * a + 127) / 255 << 16) | ((s[1] * a + 127) / 255 << 8) | ((s[2] * a + 127) / 255);
    }
  }
  cairo_surface_mark_dirty(p.surface());
  return p;
}

Pic readImage(const std::string& path) {
  int w, h, n;
  // The last argument forces four channels, so a JPEG arrives with alpha 255; n only receives the
  // file's own channel count.
  uint8_t* d = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!d) throw std::runtime_error("cannot read " + path);
  Pic p(w, h);
  for (int y = 0; y < h; ++y) {
    uint32_t* r = p.row(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = d + (size_t(y) * w + x) * 4;
      uint32_t a = s[3];
      r[x] = (a << 24) | ((s[0] * a + 127) / 255 << 16) | ((s[1] * a + 127) / 255 << 8) | ((s[2] * a + 127) / 255);
    }
  }
  stbi_image_free(d);
  cairo_surface_mark_dirty(p.surface());
  return p;
}

// --- paths --------------------------------------------------------------------

void set(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// The scale is undone before any stroke, so an outline drawn later has an even width instead of
// being stretched with the shape. Neither radius may be 0, as Cairo rejects a scale that cannot be
// inverted.
void ellipse(cairo_t* cr, Pt c, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}
void circle(cairo_t* cr, Pt c, double r) {
  // Without a new sub-path, cairo_arc would draw a line from the current point to the start of the
  // circle.
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, r, 0, 2 * kPi);
  cairo_close_path(cr);
}
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Keeps opposite corners from overlapping: a 10 x 40 box with r = 8 gets r = 5, which makes the
  // short ends half circles. Cairo joins the four arcs with the straight sides by itself.
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_close_path(cr);
}
void fillKeep(cairo_t* cr, Rgba c) {
  set(cr, c);
  cairo_fill_preserve(cr);
}
// Uses up the path, unlike fillKeep. The stroke goes first so the fill covers its inner half; a
// see-through fill would let that half show.
void outlined(cairo_t* cr, Rgba fill, Rgba ln, double w) {
  set(cr, ln);
  cairo_set_line_width(cr, w * 2);
  cairo_stroke_preserve(cr);
  set(cr, fill);
  cairo_fill(cr);
}

void strokeWith(cairo_t* cr, Rgba c, double w) {
  set(cr, c);
  cairo_set_line_width(cr, w);
  cairo_stroke(cr);
}
void vgrad(cairo_t* cr, double y0, Rgba a, double y1, Rgba b) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(g, 0, a.r, a.g, a.b, a.a);
  cairo_pattern_add_color_stop_rgba(g, 1, b.r, b.g, b.b, b.a);
  cairo_set_source(cr, g);
  // The context holds its own reference to the gradient, so ours is dropped at once.
  cairo_pattern_destroy(g);
}
// Beyond r Cairo carries on with colour b, so b needs zero alpha if the fade is to end in nothing.
void rgrad(cairo_t* cr, Pt c, double r, Rgba a, Rgba b) {
  cairo_pattern_t* g = cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, r);
  cairo_pattern_add_color_stop_rgba(g, 0, a.r, a.g, a.b, a.a);
  cairo_pattern_add_color_stop_rgba(g, 1, b.r, b.g, b.b, b.a);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
}
void glow(cairo_t* cr, Pt c, double r, Rgba col) {
  rgrad(cr, c, r, col, alpha(col, 0));
  // Adds to whatever path is already there, and the fill then takes both, so call it with no path
  // pending.
  circle(cr, c, r);
  cairo_fill(cr);
}
void starPath(cairo_t* cr, Pt c, double rOut, double rIn, double rotDeg, int points) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    // Outer and inner corners alternate every 180 / points degrees. With 5 points and rotDeg -90
    // the first tip is straight up at -90, the next inner corner is at -54 and the next tip at
    // -18.
    double a = (rotDeg + i * 180.0 / points) * kPi / 180;
    double r = i % 2 ? rIn : rOut;
    double x = c.x + r * std::cos(a), y = c.y + r * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}
void heartPath(cairo_t* cr, Pt c, double s) {
  // Works in half widths: s = 20 gives k = 10, so the sides reach 10 px either way, the notch lies
  // 5 px above c and the tip 9 px below.
  double k = s / 2;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, c.x, c.y + 0.9 * k);
  cairo_curve_to(cr, c.x - 0.35 * k, c.y + 0.55 * k, c.x - 1.0 * k, c.y + 0.15 * k, c.x - 1.0 * k, c.y - 0.3 * k);
  cairo_curve_to(cr, c.x - 1.0 * k, c.y - 0.85 * k, c.x - 0.3 * k, c.y - 1.05 * k, c.x, c.y - 0.5 * k);
  cairo_curve_to(cr, c.x + 0.3 * k, c.y - 1.05 * k, c.x + 1.0 * k, c.y - 0.85 * k, c.x + 1.0 * k, c.y - 0.3 * k);
  cairo_curve_to(cr, c.x + 1.0 * k, c.y + 0.15 * k, c.x + 0.35 * k, c.y + 0.55 * k, c.x, c.y + 0.9 * k);
  cairo_close_path(cr);
}
void sparklePath(cairo_t* cr, Pt c, double r, double waist) {
  cairo_new_sub_path(cr);
  // The curves are pulled towards points this far from the centre, so a smaller waist gives
  // thinner arms. r = 50 at 0.22 gives 11 px.
  double w = r * waist;
  cairo_move_to(cr, c.x, c.y - r);
  cairo_curve_to(cr, c.x + w * 0.4, c.y - w, c.x + w, c.y - w * 0.4, c.x + r, c.y);
  cairo_curve_to(cr, c.x + w, c.y + w * 0.4, c.x + w * 0.4, c.y + w, c.x, c.y + r);
  cairo_curve_to(cr, c.x - w * 0.4, c.y + w, c.x - w, c.y + w * 0.4, c.x - r, c.y);
  cairo_curve_to(cr, c.x - w, c.y - w * 0.4, c.x - w * 0.4, c.y - w, c.x, c.y - r);
  cairo_close_path(cr);
}

// --- text ---------------------------------------------------------------------

namespace {
// In order of preference: the first file that opens is used.
const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};
}  // namespace

// The face is kept for the whole run and stays owned here, so callers must not destroy it.
cairo_font_face_t* roundFace() {
  // Made once for the whole run; Cairo font faces are shared between threads.
  static std::once_flag once;
  static cairo_font_face_t* face = nullptr;
  std::call_once(once, [] {
    for (const char* file : kFontFiles) {
      if (FILE* f = std::fopen(file, "rb")) {
        std::fclose(f);
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FILE, reinterpret_cast<const FcChar8*>(file));
        FcPatternAddInteger(pat, FC_INDEX, 0);
        face = cairo_ft_font_face_create_for_pattern(pat);
        FcPatternDestroy(pat);
        return;
      }
    }
    // A throw leaves the once flag unset, so the next call searches again.
    throw std::runtime_error("no round display font installed (fonts-comfortaa)");
  });
  return face;
}

namespace {
// Changes the font state of cr, so both callers wrap it in save and restore. With hinting off,
// glyph shapes and advances are not snapped to whole pixels, and textWidth agrees with what text
// draws.
void useFace(cairo_t* cr, double size) {
  cairo_set_font_face(cr, roundFace());
  cairo_set_font_size(cr, size);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}
}  // namespace

double textWidth(cairo_t* cr, const std::string& s, double size) {
  cairo_save(cr);
  useFace(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_restore(cr);
  // This is the pen's advance, not the width of the ink, so trailing spaces count.
  return e.x_advance;
}

double text(cairo_t* cr, const std::string& s, double size, Pt at, Rgba fill, Rgba outline, double ow,
            Align align) {
  cairo_save(cr);
  useFace(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  double x = at.x;
  // An advance of 60 centred on x = 100 starts at 70.
  if (align == Align::Centre) x -= e.x_advance / 2;
  if (align == Align::Right) x -= e.x_advance;
  // The path is not part of what cairo_save keeps, so any path the caller had pending is lost
  // here.
  cairo_new_path(cr);
  cairo_move_to(cr, x, at.y);
  cairo_text_path(cr, s.c_str());
  if (ow > 0) {
    set(cr, outline);
    // Twice ow, because the fill drawn next hides the half that lies inside the letters.
    cairo_set_line_width(cr, ow * 2);
    cairo_stroke_preserve(cr);
  }
  set(cr, fill);
  cairo_fill(cr);
  cairo_restore(cr);
  return e.x_advance;
}

}  // namespace nb::art

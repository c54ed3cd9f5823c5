// A home-screen-like frame at 768 x 1024 drawn by the software renderer and
// by Cairo from the same pictures, and our time as a ratio to Cairo's.
//
// The scene: an opaque 768 x 1064 background centred on the canvas, a
// 720 x 960 sprite frame trimmed to 600 x 800 drawn at its place in the
// untrimmed picture, 14 buttons (13 bar keys and the help key) at the home
// screen's sizes and centres, 4 meters (a rounded track with an outline and
// a bar), the jigsaw badge (circle, outline, number) and two lines of text.
// The "moved" variant scales, rotates and mirrors the sprite and some
// buttons and fades others, to time the general paths; the "scaled" one
// lays the pictures out as on a 640 x 960 screen (stretched to fill, so
// every picture is scaled by 640/768 x 960/1024) and draws at that size.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/raster_cache.h"
#include "engine/render/soft.h"
#include "engine/render/texture_cache.h"

namespace {

using namespace nb;


// A picture on the canvas: a frame (fx, fy, fw, fh) of a sheet, its centre,
// scale, rotation (degrees) and opacity.
struct Pic {
  int sheet;
  int fx, fy, fw, fh;
  float cx, cy, sx = 1, sy = 1, rot = 0, alpha = 1;
};
struct Meter {
  float x, y, level; // track top-left, level 0..100
  Color color;
};
struct Label {
  std::string text;
  float size, cx, cy;
  Color color;
};

struct Scene {
  int w = 768, h = 1024;          // output size, device pixels
  std::vector<TextureRef> sheets; // premultiplied RGBA
  std::vector<Pic> pics;
  std::vector<Meter> meters;
  ShapeDesc badge;
  float badgeX = 0, badgeY = 0;
  std::vector<Label> labels;
};

uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}

TextureRef makeTex(TextureCache& tc, int w, int h) { return tc.make(w, h, 1, "bench"); }

void setPx(Texture& t, int x, int y, float r, float g, float b, float a) {
  uint8_t* p = &t.pixels[(size_t(y) * t.width + x) * 4];
  a = std::fmin(std::fmax(a, 0.f), 1.f);
  p[0] = uint8_t(r * a * 255 + 0.5f);
  p[1] = uint8_t(g * a * 255 + 0.5f);
  p[2] = uint8_t(b * a * 255 + 0.5f);
  p[3] = uint8_t(a * 255 + 0.5f);
}

// Opaque sky-and-meadow background with some noise.
TextureRef background(TextureCache& tc) {
  TextureRef t = makeTex(tc, 768, 1064);
  for (int y = 0; y < t->height; ++y)
    for (int x = 0; x < t->width; ++x) {
      float k = y / 1064.f, n = (hash(uint32_t(y * 768 + x)) & 15) / 255.f;
      if (y < 700) setPx(*t, x, y, 0.4f + 0.3f * k + n, 0.7f + 0.2f * k, 0.95f - n, 1);
      else setPx(*t, x, y, 0.3f + n, 0.6f + 0.2f * k, 0.2f, 1);
    }
  return t;
}

// Soft-edged ellipse in a w x h box: the pet's body and the button faces.
void blob(Texture& t, int ox, int oy, int w, int h, float r, float g, float b) {
  float cx = w / 2.f, cy = h / 2.f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float dx = (x + 0.5f - cx) / cx, dy = (y + 0.5f - cy) / cy;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = (1 - d) * std::fmin(cx, cy); // about a pixel of soft edge
      if (a <= 0) continue;
      float shade = 0.75f + 0.25f * (1 - d);
      bool stripe = ((x / 24 + y / 24) & 1) != 0;
      setPx(t, ox + x, oy + y, r * shade, g * shade * (stripe ? 0.9f : 1), b * shade, a);
    }
}

enum Variant { Home, Moved, Scaled };

Scene makeScene(TextureCache& tc, Variant variant) {
  Scene s;
  bool moved = variant == Moved;
  s.sheets.push_back(background(tc));
  // The pet: one 600 x 800 trimmed frame at (10, 10) of its sheet, placed
  // at (60, 100) in its 720 x 960 picture, centred at (384, 560).
  TextureRef pet = makeTex(tc, 620, 820);
  blob(*pet, 10, 10, 600, 800, 0.55f, 0.8f, 0.3f);
  s.sheets.push_back(pet);
  // The button sheet: the 15 frames of the home bar side by side in rows.
  struct B {
    int w, h;
    float cx, cy;
  };
  const B keys[] = {{85, 67, 340, 62},   {126, 138, 70, 362},  {126, 138, 70, 462},
                    {126, 138, 70, 562}, {126, 138, 70, 662},  {107, 108, 688, 442},
                    {107, 108, 688, 322}, {107, 108, 688, 562}, {117, 105, 688, 682},
                    {102, 102, 174, 944}, {102, 102, 314, 944}, {102, 102, 454, 944},
                    {102, 102, 594, 944}, {51, 82, 70, 782}};
  TextureRef bar = makeTex(tc, 841, 246 * 2);
  int x = 0, y = 0, rowH = 0;
  std::vector<Pic> buttons;
  for (const B& k : keys) {
    if (x + k.w > bar->width) {
      x = 0;
      y += rowH;
      rowH = 0;
    }
    blob(*bar, x, y, k.w, k.h, 0.9f, 0.5f + (x % 50) / 100.f, 0.2f);
    buttons.push_back(Pic{2, x, y, k.w, k.h, k.cx, k.cy});
    x += k.w;
    rowH = std::max(rowH, k.h);
  }
  s.sheets.push_back(bar);

  s.pics.push_back(Pic{0, 0, 0, 768, 1064, 384, 512});
  for (Pic& b : buttons) s.pics.push_back(b);
  // Trimmed frame: its centre sits at the untrimmed picture's top-left
  // (384 - 360, 560 - 480) plus the trim offset plus half the frame.
  s.pics.push_back(Pic{1, 10, 10, 600, 800, 384 - 360 + 60 + 300, 560 - 480 + 100 + 400});
  if (moved) {
    Pic& p = s.pics.back();
    p.sx = -1.08f; // mirrored and a little larger
    p.sy = 1.08f;
    p.rot = 4;
    for (size_t i = 1; i < s.pics.size() - 1; i += 3) {
      s.pics[i].sx = s.pics[i].sy = 0.9f;
      s.pics[i].rot = 10;
    }
    for (size_t i = 2; i < s.pics.size() - 1; i += 4) s.pics[i].alpha = 0.6f;
  }

  const Color colors[] = {{0.9f, 0.2f, 0.2f, 1}, {1, 0.8f, 0.1f, 1}, {0.2f, 0.6f, 1, 1}, {0.3f, 0.85f, 0.3f, 1}};
  for (int i = 0; i < 4; ++i) s.meters.push_back(Meter{22, 412.f + 100 * i - 50, 35.f + 18 * i, colors[i]});
  s.badge.kind = ShapeDesc::Circle;
  s.badge.radius = 22;
  s.badge.fill = {0.85f, 0.1f, 0.1f, 1};
  s.badge.stroke = {1, 1, 1, 1};
  s.badge.strokeWidth = 3;
  s.badgeX = 160;
  s.badgeY = 40;
  s.labels.push_back(Label{"7", 28, 182, 62, {1, 1, 1, 1}});
  s.labels.push_back(Label{"Nubik", 52, 384, 160, {1, 1, 1, 1}});
  s.labels.push_back(Label{"Tocca Nubik per giocare!", 26, 384, 860, {0.1f, 0.1f, 0.3f, 1}});
  if (variant == Scaled) {
    s.w = 640;
    s.h = 960;
    for (Pic& p : s.pics) {
      p.cx *= 640.f / 768;
      p.cy *= 960.f / 1024;
      p.sx *= 640.f / 768;
      p.sy *= 960.f / 1024;
    }
  }
  return s;
}

// ---- our renderer

Quad quadAt(const Texture* t, float cx, float cy, float w, float h, float sx, float sy, float rot,
            float u0, float v0, float uw, float vh, float alpha) {
  Quad q;
  q.tex = t;
  float c = std::cos(rot * float(M_PI) / 180), s = std::sin(rot * float(M_PI) / 180);
  const float lx[4] = {-w / 2, w / 2, w / 2, -w / 2}, ly[4] = {-h / 2, -h / 2, h / 2, h / 2};
  const float us[4] = {u0, u0 + uw, u0 + uw, u0}, vs[4] = {v0, v0, v0 + vh, v0 + vh};
  for (int i = 0; i < 4; ++i) {
    float px = lx[i] * sx, py = ly[i] * sy;
    q.x[i] = cx + px * c - py * s;
    q.y[i] = cy + px * s + py * c;
    q.u[i] = us[i];
    q.v[i] = vs[i];
  }
  q.tint.a = alpha;
  return q;
}

struct Ours {
  TextureCache& tc;
  Fonts fonts{FontsDef{}};
  RasterCache rasters{tc, fonts};
  DrawList list;
  Image fb;
  SoftRenderer soft;

  Ours(TextureCache& t, const Scene& s) : tc(t) {
    list.width = s.w;
    list.height = s.h;
    list.clear = {0, 0, 0, 1};
  }
  void shape(const ShapeDesc& d, float x, float y) { // x, y: the shape's top-left
    ShapeRaster r = rasters.shape(d, 1);
    if (!r.tex) return;
    list.quads.push_back(quadAt(r.tex.get(), x + r.left + r.width / 2, y + r.top + r.height / 2, r.width,
                                r.height, 1, 1, 0, 0, 0, float(r.tex->width), float(r.tex->height), 1));
  }
  void frame(const Scene& s) {
    list.quads.clear();
    for (const Pic& p : s.pics)
      list.quads.push_back(quadAt(s.sheets[size_t(p.sheet)].get(), p.cx, p.cy, float(p.fw), float(p.fh), p.sx,
                                  p.sy, p.rot, float(p.fx), float(p.fy), float(p.fw), float(p.fh), p.alpha));
    for (const Meter& m : s.meters) {
      ShapeDesc track{ShapeDesc::RoundRect, 100, 18, 4, {0.15f, 0.15f, 0.2f, 1}, {1, 1, 1, 1}, 2};
      shape(track, m.x, m.y);
      ShapeDesc barD{ShapeDesc::RoundRect, m.level * 0.96f, 14, 4, m.color, {0, 0, 0, 0}, 0};
      shape(barD, m.x + 2, m.y + 2);
    }
    shape(s.badge, s.badgeX, s.badgeY);
    for (const Label& l : s.labels) {
      TextDesc d;
      d.text = l.text;
      d.size = l.size;
      d.color = l.color;
      TextRaster r = rasters.text(d, 1);
      if (!r.tex) continue;
      // Unscaled text rasters go on whole device pixels to stay crisp (as
      // Cairo places its glyphs).
      float x = std::round(l.cx - r.width / 2 + r.left), y = std::round(l.cy - r.height / 2 + r.top);
      float tw = r.texWidth, th = r.texHeight;
      list.quads.push_back(quadAt(r.tex.get(), x + tw / 2, y + th / 2, tw, th, 1, 1, 0, 0, 0, tw, th, 1));
    }
    soft.draw(list, fb);
    rasters.endFrame();
  }
};

// ---- Cairo

struct ViaCairo {
  std::vector<cairo_surface_t*> sheets;
  cairo_surface_t* fb;
  cairo_t* cr;
  std::map<std::string, cairo_text_extents_t> extents;

  explicit ViaCairo(const Scene& s) {
    for (size_t i = 0; i < s.sheets.size(); ++i) {
      const Texture& t = *s.sheets[i];
      // The background is opaque: give Cairo the format that says so.
      cairo_format_t f = i == 0 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
      cairo_surface_t* c = cairo_image_surface_create(f, t.width, t.height);
      cairo_surface_flush(c);
      uint8_t* d = cairo_image_surface_get_data(c);
      int stride = cairo_image_surface_get_stride(c);
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
          const uint8_t* p = &t.pixels[(size_t(y) * t.width + x) * 4];
          uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
          std::memcpy(d + size_t(y) * stride + size_t(x) * 4, &v, 4);
        }
      cairo_surface_mark_dirty(c);
      sheets.push_back(c);
    }
    fb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.w, s.h);
    cr = cairo_create(fb);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const Label& l : s.labels) {
      cairo_set_font_size(cr, l.size);
      cairo_text_extents(cr, l.text.c_str(), &extents[l.text]);
    }
  }
  ~ViaCairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(fb);
    for (auto* c : sheets) cairo_surface_destroy(c);
  }
  void roundRect(double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }
  void frame(const Scene& s) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Pic& p : s.pics) {
      cairo_save(cr);
      cairo_translate(cr, p.cx, p.cy);
      cairo_rotate(cr, p.rot * M_PI / 180);
      cairo_scale(cr, p.sx, p.sy);
      cairo_rectangle(cr, -p.fw / 2.0, -p.fh / 2.0, p.fw, p.fh);
      cairo_clip(cr);
      cairo_set_source_surface(cr, sheets[size_t(p.sheet)], -p.fw / 2.0 - p.fx, -p.fh / 2.0 - p.fy);
      if (p.alpha < 1) cairo_paint_with_alpha(cr, p.alpha);
      else cairo_paint(cr);
      cairo_restore(cr);
    }
    for (const Meter& m : s.meters) {
      roundRect(m.x, m.y, 100, 18, 4);
      cairo_set_source_rgb(cr, 0.15, 0.15, 0.2);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      roundRect(m.x + 2, m.y + 2, m.level * 0.96, 14, 4);
      cairo_set_source_rgb(cr, m.color.r, m.color.g, m.color.b);
      cairo_fill(cr);
    }
    cairo_arc(cr, s.badgeX + s.badge.radius, s.badgeY + s.badge.radius, s.badge.radius, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, s.badge.fill.r, s.badge.fill.g, s.badge.fill.b);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, s.badge.strokeWidth);
    cairo_stroke(cr);
    for (const Label& l : s.labels) {
      const cairo_text_extents_t& e = extents[l.text];
      cairo_set_font_size(cr, l.size);
      cairo_set_source_rgb(cr, l.color.r, l.color.g, l.color.b);
      cairo_move_to(cr, l.cx - e.x_advance / 2, l.cy + l.size * 0.35);
      cairo_show_text(cr, l.text.c_str());
    }
    cairo_surface_flush(fb);
  }
};

void softFrame(benchmark::State& st, Variant v) {
  TextureCache tc;
  Scene s = makeScene(tc, v);
  Ours o(tc, s);
  o.frame(s); // rasters are made once, then reused like in the app
  for (auto _ : st) {
    o.frame(s);
    benchmark::DoNotOptimize(o.fb.px.data());
  }
}
void cairoFrame(benchmark::State& st, Variant v) {
  TextureCache tc;
  Scene s = makeScene(tc, v);
  ViaCairo c(s);
  c.frame(s);
  for (auto _ : st) {
    c.frame(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(c.fb));
  }
}

void BM_Home_Soft(benchmark::State& st) { softFrame(st, Home); }
void BM_Home_Cairo(benchmark::State& st) { cairoFrame(st, Home); }
void BM_HomeMoved_Soft(benchmark::State& st) { softFrame(st, Moved); }
void BM_HomeMoved_Cairo(benchmark::State& st) { cairoFrame(st, Moved); }
void BM_HomeScaled_Soft(benchmark::State& st) { softFrame(st, Scaled); }
void BM_HomeScaled_Cairo(benchmark::State& st) { cairoFrame(st, Scaled); }
BENCHMARK(BM_Home_Soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Home_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeMoved_Soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeMoved_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeScaled_Soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeScaled_Cairo)->Unit(benchmark::kMillisecond);

// Prints the usual table, then ours / Cairo per scene: from the medians
// when run with --benchmark_repetitions, else from the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> ms, median;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration) ms[r.run_name.function_name] = r.GetAdjustedRealTime();
      else if (r.aggregate_name == "median") median[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  double get(const std::string& name) const {
    auto m = median.find(name);
    if (m != median.end()) return m->second;
    auto i = ms.find(name);
    return i != ms.end() ? i->second : -1;
  }
};

} // namespace

int main(int argc, char** argv) {
  // Unless told otherwise: several runs of each, interleaved at random so
  // a change in the machine's load hits both renderers alike, and the
  // ratio taken from the medians.
  std::vector<char*> args(argv, argv + argc);
  bool told = false;
  for (int i = 1; i < argc; ++i) told |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  char reps[] = "--benchmark_repetitions=9", mix[] = "--benchmark_enable_random_interleaving=true",
       only[] = "--benchmark_report_aggregates_only=true";
  if (!told) args.insert(args.end(), {reps, mix, only});
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (const char* scene : {"Home", "HomeMoved", "HomeScaled"}) {
    std::string b = std::string("BM_") + scene;
    double s = rep.get(b + "_Soft"), c = rep.get(b + "_Cairo");
    const char* size = std::string(scene) == "HomeScaled" ? "640x960" : "768x1024";
    if (s > 0 && c > 0)
      std::printf("%s %s: ours %.3f ms, Cairo %.3f ms, ours/Cairo = %.2f%s\n", scene, size, s, c, s / c,
                  std::string(scene) == "Home" ? " (target <= 0.5)" : "");
  }
  return 0;
}

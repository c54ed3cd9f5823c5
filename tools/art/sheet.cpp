/*
 * Turns cut pictures into a sprite sheet: frames are made by trimmed or plain, laid out by
 * makeSheet, and written by save as a texture with a JSON descriptor. Sheet::frames and
 * Sheet::place run in parallel, so one index ties a frame's pixels to its rectangle and its number
 * in the descriptor. makeSheet fills both, and descriptor and save rely on that without checking.
 * It leaves the folder empty, so a caller that wants one sets it before save.
 */
#include "tools/art/sheet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tools/art/pack.h"

namespace nb::art {

namespace fs = std::filesystem;

// Keep rel relative: joining an absolute path with / drops root. A folder that cannot be made
// throws.
std::string Out::path(const std::string& rel) const {
  fs::path p = fs::path(root) / rel;
  fs::create_directories(p.parent_path());
  return p.string();
}
std::string Out::galleryPath(const std::string& file) const {
  fs::create_directories(gallery);
  return (fs::path(gallery) / file).string();
}

Frame trimmed(std::string name, const Pic& pic, std::optional<Rect> box) {
  Rect r = box ? *box : pic.alphaBox();
  // An empty box from the caller gets the same 1 × 1 fallback; a 101 × 50 picture yields {50, 25,
  // 1, 1}. A 0 × 0 picture still fails the check below, since 1 > 0.
  if (r.empty()) r = {pic.w() / 2, pic.h() / 2, 1, 1};
  if (r.x < 0 || r.y < 0 || r.right() > pic.w() || r.bottom() > pic.h())
    throw std::runtime_error("frame " + name + " reaches out of its picture");
  Frame f;
  // Moved only now, because the error above still needs the name.
  f.name = std::move(name);
  f.img = pic.crop(r);
  f.src = r;
  f.srcW = pic.w();
  f.srcH = pic.h();
  f.trimmed = true;
  return f;
}

Frame plain(std::string name, Pic&& img) {
  Frame f;
  f.name = std::move(name);
  f.src = {0, 0, img.w(), img.h()};
  f.srcW = img.w();
  f.srcH = img.h();
  // Moved last: the lines above read the size from img.
  f.img = std::move(img);
  return f;
}

Sheet makeSheet(std::string name, int w, int h, std::vector<Frame>&& frames, int gutter) {
  Sheet s;
  s.name = std::move(name);
  s.w = w;
  s.h = h;
  s.frames = std::move(frames);
  // One frame without a fixed place sends the whole sheet to the packer, and the places of the
  // others are then ignored.
  bool byHand = std::all_of(s.frames.begin(), s.frames.end(), [](const Frame& f) { return f.at.has_value(); });
  if (byHand) {
    // The cast cuts fractions off, so a place at x 10.9 lands on pixel 10.
    for (const Frame& f : s.frames) s.place.push_back({int(f.at->x), int(f.at->y), f.img.w(), f.img.h()});
  } else {
    std::vector<Size> sizes;
    for (const Frame& f : s.frames) sizes.push_back({f.img.w(), f.img.h()});
    auto placed = pack(sizes, w, h, gutter);
    if (!placed) {
      std::string msg = "frames of " + s.name + " do not fit " + std::to_string(w) + "x" + std::to_string(h) + ":";
      for (const Frame& f : s.frames) {
        msg += ' ';
        msg += std::to_string(f.img.w());
        msg += 'x';
        msg += std::to_string(f.img.h());
      }
      throw std::runtime_error(msg);
    }
    // Taken over by index, so the packer's result has to follow the order of sizes.
    s.place = *placed;
  }
  // Both layouts pass through these checks, which matter most for places set by hand. The gutter
  // is not checked here.
  Rect tex{0, 0, w, h};
  for (size_t i = 0; i < s.place.size(); ++i) {
    if (!tex.contains(s.place[i])) throw std::runtime_error("frame " + s.frames[i].name + " outside its texture");
    for (size_t j = 0; j < i; ++j) {
      const Rect &a = s.place[i], &b = s.place[j];
      // Strict comparisons let frames touch: with a at x 0, 10 wide, and b at x 10, b.x <
      // a.right() is 10 < 10, so there is no overlap.
      if (a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom())
        throw std::runtime_error("frames " + s.frames[i].name + " and " + s.frames[j].name + " overlap");
    }
  }
  return s;
}

std::string descriptor(const Sheet& s) {
  using nlohmann::json;
  std::string o = "{\n  \"sheet\": {\n    \"frames\": [\n";
  for (size_t i = 0; i < s.frames.size(); ++i) {
    const Frame& f = s.frames[i];
    const Rect& p = s.place[i];
    o += "      {\"x\": " + std::to_string(p.x) + ", \"y\": " + std::to_string(p.y) +
         ", \"width\": " + std::to_string(p.w) + ", \"height\": " + std::to_string(p.h);
    // Plain frames leave these fields out.
    if (f.trimmed)
      o += ", \"sourceX\": " + std::to_string(f.src.x) + ", \"sourceY\": " + std::to_string(f.src.y) +
           ", \"sourceWidth\": " + std::to_string(f.srcW) + ", \"sourceHeight\": " + std::to_string(f.srcH);
    // JSON allows no comma after the last element.
    o += i + 1 < s.frames.size() ? "},\n" : "}\n";
  }
  o += "    ],\n    \"sheetContentWidth\": " + std::to_string(s.w) + ",\n    \"sheetContentHeight\": " +
       std::to_string(s.h) + "\n  },\n  \"frameIndex\": {\n";
  // Frame numbers count from 1. Names become keys of one object, so they should be unique; dump()
  // adds the quotes and escapes.
  for (size_t i = 0; i < s.frames.size(); ++i)
    o += "    " + json(s.frames[i].name).dump() + ": " + std::to_string(i + 1) + (i + 1 < s.frames.size() ? ",\n" : "\n");
  o += "  }\n}\n";
  return o;
}

void save(const Sheet& s, const Out& out) {
  Pic tex(s.w, s.h);
  for (size_t i = 0; i < s.frames.size(); ++i) blit(tex, s.frames[i].img, s.place[i].x, s.place[i].y);
  writePng(tex, out.path("imgs/" + s.folder + s.name + ".png"));
  // Binary mode keeps the line ends as "\n" on every platform. The folder applies to the image
  // only, so sheet names must differ even across folders.
  std::ofstream(out.path("sheets/" + s.name + ".json"), std::ios::binary) << descriptor(s);
  if (!out.gallery.empty()) contactSheet(s, out.galleryPath("sheet_" + s.name + ".png"));
}

namespace {
void checker(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  // Squares run past the edge and the clip cuts them: a width of 25 draws three, the last one only
  // half visible.
  for (int j = 0; j * 10 < h; ++j)
    for (int i = 0; i * 10 < w; ++i) {
      set(cr, (i + j) % 2 ? hex(0xdedede) : hex(0xf6f6f6));
      cairo_rectangle(cr, x + i * 10, y + j * 10, 10, 10);
      cairo_fill(cr);
    }
  cairo_restore(cr);
}
}  // namespace

void contactSheet(const Sheet& s, const std::string& file) {
  const double cw = 220, ch = 260, label = 34, pad = 10;
  int n = int(s.frames.size());
  // Trimmed frames of one picture size are shown over the union of their
  // boxes, so the figures come out large enough to judge.
  Rect view{};
  bool common = true;
  for (const Frame& f : s.frames) {
    // One plain frame or one differing picture size is enough to show every frame in its own full
    // picture instead.
    if (!f.trimmed || f.srcW != s.frames[0].srcW || f.srcH != s.frames[0].srcH) common = false;
    if (view.empty()) {
      view = f.src;
    } else {
      int x0 = std::min(view.x, f.src.x), y0 = std::min(view.y, f.src.y);
      int x1 = std::max(view.right(), f.src.right()), y1 = std::max(view.bottom(), f.src.bottom());
      view = {x0, y0, x1 - x0, y1 - y0};
    }
  }
  // A margin of 8 on each side keeps the outer trim lines off the view's edge; the view may then
  // reach beyond the picture.
  if (common) view = {view.x - 8, view.y - 8, view.w + 16, view.h + 16};
  // Rows round up: 14 frames give 6 columns and (14 + 5) / 6 = 3 rows.
  int cols = std::min(n, 6), rows = (n + cols - 1) / cols;
  Pic g(int(cols * (cw + pad) + pad), int(rows * (ch + label + pad) + pad + 40));
  Draw cr(g);
  set(cr, hex(0xffffff));
  cairo_paint(cr);
  text(cr, s.name + "  " + std::to_string(s.w) + "x" + std::to_string(s.h) + "  " + std::to_string(n) + " frames", 20,
       {pad, 28}, hex(0x222222), {}, 0, Align::Left);
  for (int i = 0; i < n; ++i) {
    const Frame& f = s.frames[i];
    double x = pad + (i % cols) * (cw + pad), y = 40 + pad + (i / cols) * (ch + label + pad);
    Rect v = common ? view : Rect{0, 0, f.srcW, f.srcH};
    // Fits the view into its cell but enlarges at most twice: 100 × 200 gives min(2.2, 1.3, 2) =
    // 1.3.
    double k = std::min({cw / v.w, ch / v.h, 2.0});
    // Where the untrimmed picture's origin lands, so any picture point p is drawn at ox + p * k.
    // With x = 10, v.x = 30, v.w = 100 and k = 1.3, ox is 16 and the view starts at 16 + 39 = 55,
    // centred in the cell.
    double ox = x + (cw - v.w * k) / 2 - v.x * k, oy = y + (ch - v.h * k) / 2 - v.y * k;
    checker(cr, ox + v.x * k, oy + v.y * k, v.w * k, v.h * k);
    cairo_save(cr);
    cairo_rectangle(cr, ox + v.x * k, oy + v.y * k, v.w * k, v.h * k);
    cairo_clip(cr);
    paint(cr, f.img, ox + f.src.x * k, oy + f.src.y * k, k);
    if (f.trimmed) {
      cairo_rectangle(cr, ox + f.src.x * k, oy + f.src.y * k, f.src.w * k, f.src.h * k);
      strokeWith(cr, hex(0xff2040, 0.8), 1);
    }
    // Lifts the clip, which would otherwise swallow the captions below the cell.
    cairo_restore(cr);
    // The same number that the descriptor gives the frame.
    std::string cap = std::to_string(i + 1) + " " + f.name;
    text(cr, cap, 13, {x + cw / 2, y + ch + 15}, hex(0x111111));
    text(cr, std::to_string(f.src.w) + "x" + std::to_string(f.src.h), 11, {x + cw / 2, y + ch + 29}, hex(0x777777));
  }
  writePng(g, file, true);
}

}  // namespace nb::art

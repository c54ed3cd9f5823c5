/*
 * Turns font names into loaded font files and styled text into textures. Fonts resolves a name
 * through the JSON table to a path, opens that file once and keeps both answers, so later lookups
 * are map hits. Measuring and drawing share one layout step that works in font units, so the box
 * they report does not depend on pixel density. Drawing then places glyphs on the pixel grid, sums
 * their coverage into one byte per pixel and tints that into a texture made by the cache.
 */
#include "engine/render/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// stb_truetype is compiled into this file only, with internal linkage.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "engine/render/texture_cache.h"

namespace nb {

// A font file's bytes: mapped from the file where the system can (only the
// pages of the tables that glyphs are read from come into memory, and they
// stay the file's), else read whole.
struct Font {
  std::vector<uint8_t> data;
  // Points into either `mapped` or `data`. stb_truetype keeps this pointer inside `info` and reads
  // tables through it on every call, so the bytes must stay put as long as the Font lives.
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  void* mapped = nullptr;
  stbtt_fontinfo info{};
  int ascent = 0, descent = 0, gap = 0; // font units; descent < 0

  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() {
#ifndef __EMSCRIPTEN__
    if (mapped) munmap(mapped, size);
#endif
  }
};

namespace {

// Tries a mapping first; any failure there falls through to reading the file with stdio. An empty
// file counts as unreadable on both routes.
bool readFile(const std::string& path, Font& out) {
#ifndef __EMSCRIPTEN__
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    void* m = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    // The mapping stays valid after the descriptor is closed; ~Font releases it.
    if (m != MAP_FAILED) {
      out.mapped = m;
      out.bytes = static_cast<const uint8_t*>(m);
      out.size = size_t(st.st_size);
      return true;
    }
  }
#endif
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.data.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.data.insert(out.data.end(), buf, buf + n);
  std::fclose(f);
  out.bytes = out.data.data();
  out.size = out.data.size();
  return !out.data.empty();
}

// An absolute `rel` wins over `dir`; otherwise exactly one slash is ensured between them: "a" and
// "b" give "a/b", and so do "a/" and "b".
std::string join(const std::string& dir, const std::string& rel) {
  if (dir.empty() || (!rel.empty() && rel[0] == '/')) return rel;
  return dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::vector<uint32_t> decodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    uint8_t c = uint8_t(s[i]);
    // Sequence length from the lead byte; 0 marks a byte that cannot start one, such as a stray
    // continuation byte.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    // A sequence cut off by the end of the string is malformed too; this check also keeps the loop
    // below inside the string.
    bool ok = len > 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      uint8_t cc = uint8_t(s[i + size_t(k)]);
      if ((cc >> 6) != 2) ok = false;
      else cp = (cp << 6) | (cc & 0x3f);
    }
    // Only one byte is skipped, so decoding picks up again at the next possible lead byte: E2 82
    // 41 gives U+FFFD, U+FFFD, 'A'.
    if (!ok) {
      out.push_back(0xfffd);
      ++i;
    } else {
      out.push_back(cp);
      i += size_t(len);
    }
  }
  return out;
}

struct Line {
  std::vector<int> glyphs;
  int width = 0; // font units, advances plus kerning
};

struct Layout {
  std::vector<Line> lines;
  float unitScale = 0; // canvas units per font unit
  int lineAdvance = 0; // font units
  float boxW = 0, boxH = 0; // canvas units
};

// Kerning belongs to glyph pairs, so the width of joined runs is not the sum of their widths;
// callers measure the whole line again after changing it.
int lineWidth(const Font& f, const std::vector<int>& gl) {
  int w = 0;
  for (size_t i = 0; i < gl.size(); ++i) {
    int adv, lsb;
    stbtt_GetGlyphHMetrics(&f.info, gl[i], &adv, &lsb);
    w += adv;
    if (i + 1 < gl.size()) w += stbtt_GetGlyphKernAdvance(&f.info, gl[i], gl[i + 1]);
  }
  return w;
}

Layout layout(const Font& f, const TextDesc& d) {
  Layout L;
  float size = std::max(d.size, 0.f);
  // With size 24 and a font of 2048 units per em this is 24 / 2048 = 0.01171875.
  L.unitScale = stbtt_ScaleForMappingEmToPixels(&f.info, size);
  // Descent is negative, so subtracting it adds: 1900 - (-500) + 0 = 2400.
  L.lineAdvance = f.ascent - f.descent + f.gap;
  std::vector<uint32_t> cps = decodeUtf8(d.text);
  int space = stbtt_FindGlyphIndex(&f.info, ' ');
  // A zero scale turns wrapping off, which also avoids dividing by it on the next line.
  bool wrap = d.wrapWidth > 0 && L.unitScale > 0;
  float limit = wrap ? d.wrapWidth / L.unitScale : 0;

  size_t i = 0;
  // The loop runs once more when the text ends in a newline: "" yields one empty line and "a\n"
  // yields two lines, each adding to the box height.
  do { // one paragraph per "\n"
    size_t end = i;
    while (end < cps.size() && cps[end] != '\n') ++end;
    if (!wrap) {
      Line ln;
      for (size_t k = i; k < end; ++k)
        if (cps[k] != '\r') ln.glyphs.push_back(stbtt_FindGlyphIndex(&f.info, int(cps[k])));
      ln.width = lineWidth(f, ln.glyphs);
      L.lines.push_back(std::move(ln));
    } else {
      // Greedy: add words while the line fits; a word wider than the
      // limit gets a line of its own.
      Line ln;
      // True until the line holds its first word, even a zero-length one. The first word is
      // accepted whatever its width, so every pass makes progress.
      bool empty = true;
      size_t k = i;
      // k == end is still visited: it gives an empty paragraph its line and keeps a trailing space
      // as an empty last word.
      while (k <= end) {
        size_t w = k;
        while (w < end && cps[w] != ' ') ++w;
        std::vector<int> word;
        for (size_t m = k; m < w; ++m)
          if (cps[m] != '\r') word.push_back(stbtt_FindGlyphIndex(&f.info, int(cps[m])));
        std::vector<int> cand = ln.glyphs;
        if (!empty) cand.push_back(space);
        cand.insert(cand.end(), word.begin(), word.end());
        int cw = lineWidth(f, cand);
        if (empty || cw <= limit) {
          ln.glyphs = std::move(cand);
          ln.width = cw;
          empty = false;
        } else {
          // The space at the break is dropped, and the word that did not fit opens the next line,
          // so `empty` stays false.
          L.lines.push_back(std::move(ln));
          ln = Line{};
          ln.glyphs = std::move(word);
          ln.width = lineWidth(f, ln.glyphs);
        }
        k = w + 1;
      }
      L.lines.push_back(std::move(ln));
    }
    i = end + 1;
  } while (i <= cps.size());

  int widest = 0;
  for (auto& ln : L.lines) widest = std::max(widest, ln.width);
  // When wrapping, the box keeps the requested width even if a single long word sticks out of it.
  L.boxW = wrap ? d.wrapWidth : widest * L.unitScale;
  L.boxH = float(L.lines.size()) * float(L.lineAdvance) * L.unitScale;
  return L;
}

} // namespace

Fonts::Fonts(FontsDef def) : def_(std::move(def)) {
  std::string path = join(def_.assetsDir, "fonts/fonts.json");
  std::ifstream in(path);
  if (!in) {
    warn("fonts: no " + path + ", every font falls back");
    return;
  }
  // Exceptions are off: malformed JSON comes back as a discarded value, which the object test
  // below rejects.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) {
    warn("fonts: " + path + " is not a JSON object, every font falls back");
    return;
  }
  for (auto& [name, file] : j.items())
    if (file.is_string()) table_[name] = join(def_.assetsDir, file.get<std::string>());
}

Fonts::~Fonts() = default;

// Failures are stored as null, so an unreadable path is tried only once. The returned pointer
// stays valid while Fonts lives, since the map owns each Font through a unique_ptr.
const Font* Fonts::open(const std::string& path) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second.get();
  auto f = std::make_unique<Font>();
  bool ok = readFile(path, *f);
  if (ok) {
    int off = stbtt_GetFontOffsetForIndex(f->bytes, 0);
    ok = off >= 0 && stbtt_InitFont(&f->info, f->bytes, off);
  }
  if (ok) stbtt_GetFontVMetrics(&f->info, &f->ascent, &f->descent, &f->gap);
  else f.reset();
  return (files_[path] = std::move(f)).get();
}

// The outcome is remembered per name, including the fallback or null, which is what limits the
// warnings to one per name.
const Font* Fonts::find(const std::string& name) {
  auto it = byName_.find(name);
  if (it != byName_.end()) return it->second;
  const Font* f = nullptr;
  auto t = table_.find(name);
  if (t != table_.end()) {
    f = open(t->second);
    if (!f) warn("font \"" + name + "\": cannot read " + t->second + ", using the fallback");
  } else if (!table_.empty()) {
    warn("font \"" + name + "\" is not in fonts/fonts.json, using the fallback");
  }
  // The fallback is looked for only when a name needs it.
  if (!f && !fallbackTried_) {
    // Set before trying, so a failed search is not repeated for the next name. The system fonts
    // are also tried when a configured fallback cannot be read.
    fallbackTried_ = true;
    std::vector<std::string> cands;
    if (!def_.fallback.empty()) cands.push_back(def_.fallback);
    cands.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    cands.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    for (auto& c : cands)
      if ((fallback_ = open(c))) break;
    if (!fallback_) warn("fonts: no fallback font can be read, text in such fonts is not drawn");
  }
  if (!f) f = fallback_;
  byName_[name] = f;
  return f;
}

TextBox measureText(Fonts& fonts, const TextDesc& d) {
  const Font* f = fonts.find(d.font);
  if (!f) return {};
  Layout L = layout(*f, d);
  return {L.boxW, L.boxH};
}

TextRaster rasterText(Fonts& fonts, const TextDesc& d, float ppu, TextureCache& cache) {
  TextRaster out;
  const Font* f = fonts.find(d.font);
  if (!f) return out;
  Layout L = layout(*f, d);
  out.width = L.boxW;
  out.height = L.boxH;
  // The box is already filled in, so callers get the text's size even when no texture results. The
  // negated test also catches a NaN density.
  if (!(ppu > 0) || L.unitScale <= 0) return out;

  // Glyph placement in texture pixels relative to the box's top-left.
  float px = L.unitScale * ppu; // pixels per font unit
  float boxWf = L.boxW / L.unitScale; // box width in font units
  struct Glyph {
    int g, x, y, x0, y0, x1, y1; // pen pixel and bitmap box relative to it
    float sx, sy;                // sub-pixel shift
  };
  std::vector<Glyph> gl;
  // Starts inside out, so the first glyph with ink replaces all four bounds.
  int bx0 = 1 << 30, by0 = 1 << 30, bx1 = -(1 << 30), by1 = -(1 << 30);
  for (size_t li = 0; li < L.lines.size(); ++li) {
    const Line& ln = L.lines[li];
    // In a box of 1000 units a line of 600 starts at 0, 200 or 400 for left, centre or right. A
    // line wider than the box starts at a negative offset unless left-aligned.
    float lx = d.align < 0 ? 0.f : d.align > 0 ? boxWf - ln.width : (boxWf - ln.width) * 0.5f;
    float base = (float(f->ascent) + float(li) * float(L.lineAdvance)) * px;
    float pen = lx;
    for (size_t k = 0; k < ln.glyphs.size(); ++k) {
      Glyph G{};
      G.g = ln.glyphs[k];
      float gx = pen * px;
      // Floor rather than truncation keeps the sub-pixel shift in 0..1 left of the box as well:
      // -0.25 becomes pixel -1 with shift 0.75.
      G.x = int(std::floor(gx));
      G.y = int(std::floor(base));
      G.sx = gx - G.x;
      G.sy = base - G.y;
      stbtt_GetGlyphBitmapBoxSubpixel(&f->info, G.g, px, px, G.sx, G.sy, &G.x0, &G.y0, &G.x1, &G.y1);
      // Glyphs without ink, such as spaces, are not kept for drawing but still advance the pen
      // below.
      if (G.x1 > G.x0 && G.y1 > G.y0) {
        bx0 = std::min(bx0, G.x + G.x0);
        by0 = std::min(by0, G.y + G.y0);
        bx1 = std::max(bx1, G.x + G.x1);
        by1 = std::max(by1, G.y + G.y1);
        gl.push_back(G);
      }
      int adv, lsb;
      stbtt_GetGlyphHMetrics(&f->info, G.g, &adv, &lsb);
      pen += adv;
      if (k + 1 < ln.glyphs.size()) pen += stbtt_GetGlyphKernAdvance(&f->info, G.g, ln.glyphs[k + 1]);
    }
  }
  if (gl.empty()) return out;
  // One pixel of clear margin so filtering fades the edges out.
  bx0 -= 1;
  by0 -= 1;
  bx1 += 1;
  by1 += 1;
  int tw = bx1 - bx0, th = by1 - by0;
  if (tw > 16384 || th > 16384) return out;

  std::vector<uint8_t> cov(size_t(tw) * size_t(th), 0), tmp;
  for (const Glyph& G : gl) {
    int gw = G.x1 - G.x0, gh = G.y1 - G.y0;
    tmp.assign(size_t(gw) * size_t(gh), 0);
    stbtt_MakeGlyphBitmapSubpixel(&f->info, tmp.data(), gw, gh, gw, px, px, G.sx, G.sy, G.g);
    // Shifts from box coordinates to texture coordinates. The bounds cover each kept glyph plus
    // the margin, so the writes below stay inside `cov`.
    int ox = G.x + G.x0 - bx0, oy = G.y + G.y0 - by0;
    for (int j = 0; j < gh; ++j) {
      uint8_t* dst = &cov[size_t(oy + j) * size_t(tw) + size_t(ox)];
      const uint8_t* src = &tmp[size_t(j) * size_t(gw)];
      // Neighbouring glyph boxes may overlap; coverage adds up and saturates, so 200 + 100 gives
      // 255 instead of wrapping to 44.
      for (int i = 0; i < gw; ++i) dst[i] = uint8_t(std::min(255, dst[i] + src[i]));
    }
  }

  TextureRef tex = cache.make(tw, th, ppu, "");
  float a = std::clamp(d.color.a, 0.f, 1.f);
  unsigned A = unsigned(a * 255 + 0.5f);
  unsigned R = unsigned(std::clamp(d.color.r, 0.f, 1.f) * 255 + 0.5f);
  unsigned G = unsigned(std::clamp(d.color.g, 0.f, 1.f) * 255 + 0.5f);
  unsigned B = unsigned(std::clamp(d.color.b, 0.f, 1.f) * 255 + 0.5f);
  uint8_t* p = tex->pixels.data();
  for (size_t i = 0; i < cov.size(); ++i, p += 4) {
    // Alpha is coverage times colour alpha, and the colour is then scaled by it, so no channel
    // exceeds alpha, as premultiplied pixels require. Coverage 128 with A = 128 gives pa = 64, and
    // R = 128 then gives 32.
    unsigned pa = (cov[i] * A + 127) / 255;
    p[0] = uint8_t((R * pa + 127) / 255);
    p[1] = uint8_t((G * pa + 127) / 255);
    p[2] = uint8_t((B * pa + 127) / 255);
    p[3] = uint8_t(pa);
  }
  out.tex = tex;
  // Back to canvas units: a left bound of -1 pixel at 2 pixels per unit gives -0.5.
  out.left = bx0 / ppu;
  out.top = by0 / ppu;
  out.texWidth = tw / ppu;
  out.texHeight = th / ppu;
  return out;
}

} // namespace nb

/*
 * Turns each shape or text description into a byte-string key and rasterises only when the key is
 * new. Requests stamp their entry with the current frame and, between beginDraw and endDraw, the
 * current draw list; endFrame drops entries by those stamps.
 */
#include "engine/render/raster_cache.h"

#include <cstring>

namespace nb {

namespace {

// Keys hold the exact bits of every field, so two descriptions share a
// raster only when they would rasterise to the same pixels.
template <class T> void addBits(std::string& k, const T& v) {
  // Bitwise keys let a NaN match itself, while 0.0 and -0.0 get separate entries.
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  k.append(b, sizeof(T));
}
void addColor(std::string& k, const Color& c) {
  addBits(k, c.r);
  addBits(k, c.g);
  addBits(k, c.b);
  addBits(k, c.a);
}

} // namespace

RasterCache::RasterCache(TextureCache& t, Fonts& f, int keepFrames)
    : tex_(t), fonts_(f), keep_(keepFrames < 1 ? 1 : keepFrames) {}

ShapeRaster RasterCache::shape(const ShapeDesc& d, float ppu) {
  std::string k;
  addBits(k, int(d.kind));
  addBits(k, d.w);
  addBits(k, d.h);
  addBits(k, d.radius);
  addColor(k, d.fill);
  addColor(k, d.stroke);
  addBits(k, d.strokeWidth);
  addBits(k, ppu);
  auto it = shapes_.find(k);
  if (it == shapes_.end()) {
    ShapeRaster r = rasterShape(d, ppu, tex_);
    // An empty result is stored too, so an invisible shape is not retried on each request.
    if (r.tex) r.tex->key = "shape";
    it = shapes_.emplace(std::move(k), Entry<ShapeRaster>{r, frame_}).first;
  }
  it->second.used = frame_;
  if (drawing_) it->second.drawn = draws_;
  return it->second.raster;
}

TextRaster RasterCache::text(const TextDesc& d, float ppu) {
  std::string k;
  addBits(k, d.size);
  addColor(k, d.color);
  addBits(k, d.align);
  addBits(k, d.wrapWidth);
  addBits(k, ppu);
  k += d.font;
  // Keeps font "ab" with text "c" apart from font "a" with text "bc".
  k += '\0';
  k += d.text;
  auto it = texts_.find(k);
  if (it == texts_.end()) {
    TextRaster r = rasterText(fonts_, d, ppu, tex_);
    if (r.tex) r.tex->key = "text:" + d.text.substr(0, 32);
    it = texts_.emplace(std::move(k), Entry<TextRaster>{r, frame_}).first;
  }
  it->second.used = frame_;
  if (drawing_) it->second.drawn = draws_;
  return it->second.raster;
}

void RasterCache::endFrame() {
  ++frame_;
  auto sweep = [&](auto& m) {
    for (auto i = m.begin(); i != m.end();) {
      // With keep_ 3, an entry last used in frame 10 goes when frame_ reaches 14, unless the
      // latest draw list used it.
      if (frame_ - i->second.used > uint64_t(keep_) && i->second.drawn != draws_) i = m.erase(i);
      else ++i;
    }
  };
  sweep(shapes_);
  sweep(texts_);
}

} // namespace nb

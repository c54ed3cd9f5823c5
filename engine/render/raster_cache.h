// Shape and text rasters kept between frames, keyed by what they look like.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/render/shape.h"
#include "engine/render/text.h"

namespace nb {

class TextureCache;

class RasterCache {
public:
  // Entries not asked for during the last keepFrames frames are dropped by
  // endFrame(), unless the last draw list used them (a backend that draws
  // only when something changed keeps what is on screen); their textures
  // live on while someone still holds them.
  RasterCache(TextureCache& textures, Fonts& fonts, int keepFrames = 3);

  ShapeRaster shape(const ShapeDesc& d, float pixelsPerUnit);
  TextRaster text(const TextDesc& d, float pixelsPerUnit);
  void endFrame();
  // Around the flattening of a draw list: requests in between count as on screen.
  void beginDraw() { ++draws_; drawing_ = true; }
  void endDraw() { drawing_ = false; }

  size_t size() const { return shapes_.size() + texts_.size(); }
  Fonts& fonts() { return fonts_; }

private:
  template <class R> struct Entry {
    R raster;
    uint64_t used = 0; // frame of the last request
    uint64_t drawn = 0; // draw list that last used it
  };
  TextureCache& tex_;
  Fonts& fonts_;
  int keep_;
  uint64_t frame_ = 0;
  uint64_t draws_ = 1; // never 0, the mark of entries no draw list used
  bool drawing_ = false;
  std::unordered_map<std::string, Entry<ShapeRaster>> shapes_;
  std::unordered_map<std::string, Entry<TextRaster>> texts_;
};

} // namespace nb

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
  // endFrame(); their textures live on while someone still holds them.
  RasterCache(TextureCache& textures, Fonts& fonts, int keepFrames = 3);

  ShapeRaster shape(const ShapeDesc& d, float pixelsPerUnit);
  TextRaster text(const TextDesc& d, float pixelsPerUnit);
  void endFrame();

  size_t size() const { return shapes_.size() + texts_.size(); }
  Fonts& fonts() { return fonts_; }

private:
  template <class R> struct Entry {
    R raster;
    uint64_t used = 0; // frame of the last request
  };
  TextureCache& tex_;
  Fonts& fonts_;
  int keep_;
  uint64_t frame_ = 0;
  std::unordered_map<std::string, Entry<ShapeRaster>> shapes_;
  std::unordered_map<std::string, Entry<TextRaster>> texts_;
};

} // namespace nb

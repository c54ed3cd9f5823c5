// Textures, sheets, fonts and rasterised shapes/text, shared by every user.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw.h"
#include "engine/sheet.h"

namespace nb {

class Engine;
struct Object;
class TextureCache;
class RasterCache;
class Fonts;

struct TextDesc;
struct ShapeDesc;
// What the rasterisers need of a text or shape object.
TextDesc textDescOf(const Object& o);
ShapeDesc shapeDescOf(const Object& o);

class Resources {
public:
  explicit Resources(Engine& e);
  ~Resources();

  // An image of the asset tree; "@2x"/"@4x" twins by the device's pixels per unit.
  TextureRef texture(const std::string& path);
  // The image and its descriptor sheets/<stem>.json. Null (with a console
  // line) when either is missing or bad.
  SheetRef sheet(const std::string& imagePath);
  // Sets width/height of a text object from its laid-out box.
  void measureText(Object& o);
  // A sprite whose sequence was just set: at the end of the frame, the
  // sheet of the sequence it then plays is decoded ahead (once the backend
  // lets the decoding thread run) when the sprite is shown, so that the
  // frame that draws it waits less. A sequence set and replaced within one
  // frame, and sprites that are hidden, decode nothing ahead: their sheets
  // are decoded when first drawn, like every other picture.
  void upcoming(const Object& sprite);
  // Drops rasters that have not been used for a while.
  void endFrame();
  int liveTextures() const;

  TextureCache& textures() { return *tex_; }
  RasterCache& rasters() { return *raster_; }
  float pixelsPerUnit() const { return ppu_; }

private:
  Engine& eng_;
  float ppu_ = 1;
  std::unique_ptr<TextureCache> tex_;
  std::unique_ptr<Fonts> fonts_;
  std::unique_ptr<RasterCache> raster_;
  std::map<std::string, std::weak_ptr<Sheet>> sheets_;
  std::vector<std::weak_ptr<const Object>> upcoming_; // sprites whose sequence was set this frame
};

} // namespace nb

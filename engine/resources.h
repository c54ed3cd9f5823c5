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
  // The sheet a sprite's next frames show (its sequence was just set):
  // decoded ahead once the backend lets the decoding thread run, so that
  // the frame that shows it waits less. Sheets of sequences not set are
  // not decoded until then, and other pictures are decoded when first
  // drawn.
  void upcoming(const SheetRef& sheet);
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
};

} // namespace nb

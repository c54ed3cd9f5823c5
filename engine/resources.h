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
  // A sprite made with this sheet and these sequences. One whose
  // sequences lie on several sheets (the pet) switches sheets in the middle
  // of an animation, where decoding a sheet would hold up a frame: its
  // sheets are decoded ahead once the backend lets the decoding thread run.
  // Other pictures are decoded when first drawn.
  void sprite(const SheetRef& own, const std::vector<Sequence>& seqs);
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

/*
 * Turns asset paths into shared pictures and frame sheets, and text objects into measured boxes.
 * The constructor ties a texture cache to the platform, then makes the fonts and the raster cache
 * that works on both. Sheets are remembered by weak pointers, so one stays loaded only while
 * something outside holds it. During a frame upcoming() gathers sprites; endFrame() then queues
 * the sheets they need for decoding ahead and takes over what was finished.
 */
#include "engine/resources.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/render/raster_cache.h"
#include "engine/render/texture_cache.h"

namespace nb {

Resources::Resources(Engine& e) : eng_(e) {
  ppu_ = e.platform.pixelsPerUnit();
  tex_ = std::make_unique<TextureCache>();
  tex_->setLog([&e](const std::string& l) { e.print(l); });
  Platform& plat = e.platform;
  tex_->setPlatformPictures({[&plat](const std::string& path, int& w, int& h) { return plat.pictureSize(path, w, h); },
                             [&plat](const std::string& path, int w, int h, std::vector<uint8_t>& out) {
                               return plat.picturePixels(path, w, h, out);
                             }});
  FontsDef fd;
  fd.assetsDir = e.platform.assetsDir();
  fd.log = [&e](const std::string& l) { e.print(l); };
  fonts_ = std::make_unique<Fonts>(fd);
  // Built on the other two, so it comes last here; being declared after them, it is also destroyed
  // before them.
  raster_ = std::make_unique<RasterCache>(*tex_, *fonts_);
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full types.
Resources::~Resources() = default;

TextureRef Resources::texture(const std::string& path) {
  TextureRef t = tex_->get(eng_.platform.assetsDir(), path, ppu_);
  if (!t) eng_.print("image: cannot load " + path);
  return t;
}

// "imgs/hero.idle.png" gives "hero.idle": only the last dot of the file name cuts, and a name
// without one stays whole.
static std::string stemOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

SheetRef Resources::sheet(const std::string& imagePath) {
  auto it = sheets_.find(imagePath);
  // An entry whose sheet is gone fails to lock and falls through to a fresh load, which overwrites
  // it. Failures are not remembered, so the next call tries again.
  if (it != sheets_.end())
    if (SheetRef s = it->second.lock()) return s;
  std::string descPath = eng_.platform.assetsDir() + "/sheets/" + stemOf(imagePath) + ".json";
  std::ifstream f(descPath, std::ios::binary);
  if (!f) {
    eng_.print("sheet: cannot read " + descPath);
    return nullptr;
  }
  SheetDescriptor d;
  try {
    d = SheetDescriptor::parse(nlohmann::json::parse(f));
  } catch (const std::exception& ex) {
    eng_.print("sheet: " + descPath + ": " + ex.what());
    return nullptr;
  }
  // The texture keeps only the part of the file that the frames cover.
  int keepW = 0, keepH = 0;
  // The kept size is the furthest right and bottom edge of the frames: x 64 with width 32 needs 96
  // columns. Without frames both stay 0, which get() takes as the whole file.
  for (const Frame& f : d.frames) {
    keepW = std::max(keepW, f.x + f.width);
    keepH = std::max(keepH, f.y + f.height);
  }
  if (d.frames.empty()) keepW = keepH = 0;
  TextureRef t = tex_->get(eng_.platform.assetsDir(), imagePath, ppu_, keepW, keepH);
  if (!t) {
    eng_.print("image: cannot load " + imagePath);
    return nullptr;
  }
  auto s = std::make_shared<Sheet>();
  s->path = imagePath;
  s->tex = t;
  s->frames = d.frames;
  s->contentWidth = d.sheetContentWidth;
  s->contentHeight = d.sheetContentHeight;
  sheets_[imagePath] = s;
  return s;
}

TextDesc textDescOf(const Object& o) {
  TextDesc d;
  d.text = o.text;
  d.font = o.font;
  d.size = o.fontSize;
  d.color = o.fill;
  d.align = o.align;
  d.wrapWidth = o.wrapWidth;
  return d;
}

ShapeDesc shapeDescOf(const Object& o) {
  ShapeDesc d;
  // Every kind other than Rect and RoundRect becomes a Circle, so callers must pass shape objects
  // only.
  d.kind = o.kind == Kind::Rect ? ShapeDesc::Rect : o.kind == Kind::RoundRect ? ShapeDesc::RoundRect : ShapeDesc::Circle;
  d.w = o.width;
  d.h = o.height;
  d.radius = o.radius;
  d.fill = o.fill;
  d.stroke = o.stroke;
  d.strokeWidth = o.strokeWidth;
  return d;
}

void Resources::measureText(Object& o) {
  TextRaster r = raster_->text(textDescOf(o), ppu_);
  o.width = r.width;
  o.height = r.height;
}

void Resources::endFrame() {
  raster_->endFrame();
  for (auto& w : upcoming_) {
    std::shared_ptr<const Object> o = w.lock();
    if (!o || !o->sprite || !o->visibleInTree()) continue;
    const SpriteState& s = *o->sprite;
    if (s.seq < 0 || s.seq >= int(s.sequences.size())) continue;
    // A sequence's own sheet wins over the sprite's general one.
    const SheetRef& sheet = s.sequences[size_t(s.seq)].sheet ? s.sequences[size_t(s.seq)].sheet : s.sheet;
    if (sheet && sheet->tex) tex_->queue(sheet->tex);
  }
  upcoming_.clear();
  tex_->collect();
}

int Resources::liveTextures() const { return tex_->live(); }

void Resources::upcoming(const Object& sprite) {
  std::weak_ptr<const Object> w = sprite.weak_from_this();
  // An object not owned by a shared_ptr gives an expired pointer and could not be found again at
  // the end of the frame.
  if (w.expired()) return;
  // Neither ordering before the other means the same owner, so a sprite set twice in a frame is
  // listed once, without locking.
  for (auto& u : upcoming_)
    if (!u.owner_before(w) && !w.owner_before(u)) return;
  upcoming_.push_back(std::move(w));
}

} // namespace nb

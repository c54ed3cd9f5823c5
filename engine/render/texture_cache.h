// Shared textures: one decoded picture per file, whoever asks for it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/draw.h"

namespace nb {

class TextureCache {
public:
  // The picture assetsDir/relPath, or its resolution twin: the "@4x" file
  // (e.g. imgs/idle@4x.png) when pixelsPerUnit >= 4, "@2x" when >= 2,
  // falling back to the lower twins and then the plain file when a twin is
  // absent or unreadable. The texture's scale is 4, 2 or 1 accordingly.
  // Every caller of the same file shares one texture; it is freed when the
  // last reference drops. Null when no candidate can be decoded.
  TextureRef get(const std::string& assetsDir, const std::string& relPath, float pixelsPerUnit);
  // One exact file, shared like get(), scale 1.
  TextureRef load(const std::string& path);

  // A fresh transparent texture of w x h pixels that nobody shares (shape
  // and text rasters, camera pictures), with an id of this cache.
  TextureRef make(int w, int h, float scale, std::string key);
  // Gives a texture made elsewhere (e.g. decodeImageMemory) an id of this
  // cache.
  void adopt(Texture& t) { t.id = nextId_++; }

  // Textures loaded from files that are still referenced somewhere.
  int live() const;

  // "imgs/a.png" + "@2x" -> "imgs/a@2x.png" (suffix before the extension).
  static std::string twinPath(const std::string& relPath, const char* suffix);

private:
  TextureRef loadScaled(const std::string& path, float scale);

  std::unordered_map<std::string, std::weak_ptr<Texture>> files_;
  uint64_t nextId_ = 1;
};

} // namespace nb

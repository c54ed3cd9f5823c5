#include "engine/render/texture_cache.h"

#include <sys/stat.h>

#include "engine/render/image_io.h"

namespace nb {

std::string TextureCache::twinPath(const std::string& rel, const char* suffix) {
  size_t slash = rel.find_last_of('/');
  size_t dot = rel.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return rel + suffix;
  return rel.substr(0, dot) + suffix + rel.substr(dot);
}

TextureRef TextureCache::loadScaled(const std::string& path, float scale) {
  auto it = files_.find(path);
  if (it != files_.end()) {
    if (TextureRef t = it->second.lock()) return t;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  TextureRef t = decodeImageFile(path);
  if (!t) return nullptr;
  t->scale = scale;
  t->id = nextId_++;
  files_[path] = t;
  // Forget entries whose textures are gone, so the map does not grow with
  // every file ever shown.
  for (auto i = files_.begin(); i != files_.end();) {
    if (i->second.expired()) i = files_.erase(i);
    else ++i;
  }
  return t;
}

TextureRef TextureCache::get(const std::string& dir, const std::string& rel, float ppu) {
  std::string base = dir.empty() ? rel : (dir.back() == '/' ? dir + rel : dir + "/" + rel);
  struct Cand {
    const char* suffix;
    float scale;
  };
  static constexpr Cand cands[] = {{"@4x", 4}, {"@2x", 2}, {"", 1}};
  int first = ppu >= 4 ? 0 : ppu >= 2 ? 1 : 2;
  for (int i = first; i < 3; ++i) {
    std::string p = cands[i].scale == 1 ? base : twinPath(base, cands[i].suffix);
    if (TextureRef t = loadScaled(p, cands[i].scale)) return t;
  }
  return nullptr;
}

TextureRef TextureCache::load(const std::string& path) { return loadScaled(path, 1); }

TextureRef TextureCache::make(int w, int h, float scale, std::string key) {
  auto t = std::make_shared<Texture>();
  t->width = w > 0 ? w : 0;
  t->height = h > 0 ? h : 0;
  t->scale = scale;
  t->key = std::move(key);
  t->id = nextId_++;
  t->pixels.assign(size_t(t->width) * size_t(t->height) * 4, 0);
  return t;
}

int TextureCache::live() const {
  int n = 0;
  for (auto& [k, w] : files_) n += !w.expired();
  return n;
}

} // namespace nb

#include "engine/render/image_io.h"

#include <algorithm>
#include <cstdio>

// stb is compiled into this file only, with internal linkage, so other
// libraries may embed their own copy without clashing.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_FAILURE_STRINGS
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace nb {

namespace {

TextureRef fromStb(uint8_t* data, int w, int h, const std::string& key) {
  if (!data) return nullptr;
  auto t = std::make_shared<Texture>();
  t->width = w;
  t->height = h;
  t->key = key;
  t->pixels.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  premultiply(t->pixels.data(), size_t(w) * size_t(h));
  return t;
}

} // namespace

void premultiply(uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
  }
}

TextureRef decodeImageFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  int w = 0, h = 0, n = 0;
  uint8_t* data = stbi_load_from_file(f, &w, &h, &n, 4);
  std::fclose(f);
  return fromStb(data, w, h, path);
}

TextureRef decodeImageMemory(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0 || size > size_t(1) << 30) return nullptr;
  int w = 0, h = 0, n = 0;
  uint8_t* data = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
  return fromStb(data, w, h, "");
}

bool writePng(const Image& img, const std::string& path) {
  if (img.width <= 0 || img.height <= 0) return false;
  std::vector<uint8_t> out(img.px);
  for (size_t i = 0; i < out.size(); i += 4) {
    unsigned a = out[i + 3];
    if (a == 255 || a == 0) continue;
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t(std::min(255u, (out[i + c] * 255 + a / 2) / a));
  }
  return stbi_write_png(path.c_str(), img.width, img.height, 4, out.data(), img.width * 4) != 0;
}

bool writeJpeg(const Image& img, int x, int y, int w, int h, const std::string& path,
               int quality) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, img.width), y1 = std::min(y + h, img.height);
  if (x1 <= x0 || y1 <= y0) return false;
  int cw = x1 - x0, ch = y1 - y0;
  std::vector<uint8_t> rgb(size_t(cw) * size_t(ch) * 3);
  uint8_t* o = rgb.data();
  for (int j = y0; j < y1; ++j) {
    const uint8_t* s = img.at(x0, j);
    for (int i = 0; i < cw; ++i, s += 4, o += 3) {
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
    }
  }
  quality = std::clamp(quality, 1, 100);
  return stbi_write_jpg(path.c_str(), cw, ch, 3, rgb.data(), quality) != 0;
}

} // namespace nb

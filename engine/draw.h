// The flat draw list: what every renderer (software, GL) draws.
// The display list is flattened into textured quads each frame; shapes and
// text are rasterised once into cached textures, so a renderer only needs
// to draw quads.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nb {

// Colour with components in 0..1, straight (not premultiplied) alpha.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
};

// A decoded picture in premultiplied RGBA8, row-major, top row first.
// `scale` is the resolution factor of the file it came from (1, 2 or 4 for
// "@2x"/"@4x" twins): the picture covers width/scale x height/scale base
// pixels. Shared by every user through the texture cache; freed with the
// last reference.
struct Texture {
  int width = 0, height = 0;   // device pixels of the pixel buffer
  float scale = 1;             // pixels per base pixel
  std::vector<uint8_t> pixels; // premultiplied RGBA8, width*height*4 bytes
  std::string key;             // cache key (path, or shape/text signature)
  uint64_t id = 0;             // unique per texture for the life of the engine
  uint32_t version = 0;        // bumped when pixels change (GPU re-upload)

  // A picture of a file is decoded when it is first drawn: until then
  // `pixels` is empty, width and height are already right, and `pending`
  // says how to decode it (see ensurePixels). Null once decoded.
  std::shared_ptr<struct PendingPixels> pending;

  // Slot for a GPU backend: its handle and how to free it. The destructor
  // runs gpuFree so GL textures die with the engine's texture.
  uintptr_t gpuHandle = 0;
  std::function<void(uintptr_t)> gpuFree;
  ~Texture() {
    if (gpuHandle && gpuFree) gpuFree(gpuHandle);
  }
};
using TextureRef = std::shared_ptr<Texture>;

// Makes sure a texture's pixels are there to read: decodes a picture whose
// decoding is still pending (or takes what the decoding thread made of it).
// False when it has no pixels: it could not be decoded, or a GPU backend
// dropped them after uploading. Renderers call it before they read pixels;
// so does anything else that reads the pixels of a picture from a file.
// App thread only.
bool ensurePixels(const Texture* t);

// One textured quad in device pixels. Corners are in order top-left,
// top-right, bottom-right, bottom-left of the source rectangle; u, v are in
// texture pixels (not normalised) so renderers can filter exactly.
struct Quad {
  const Texture* tex = nullptr;
  float x[4], y[4]; // device pixels
  float u[4], v[4]; // texture pixels
  Color tint;       // multiplied into the texel; tint.a carries the alpha
  float emboss = 0; // 0: off; >0: emboss filter intensity (0..1 typical)
};

struct DrawList {
  int width = 0, height = 0; // target size in device pixels
  Color clear{0, 0, 0, 1};
  std::vector<Quad> quads;   // back to front
};

} // namespace nb

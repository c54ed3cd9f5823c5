// The software renderer: draws a DrawList into a framebuffer.
#pragma once
#include <memory>

#include "engine/draw.h"
#include "engine/render/image_io.h"

namespace nb {

struct SoftOptions {
  // Use the host's vector unit where there is one.
  bool simd = true;
  // Skip pixels that a later quad covers with opaque texels.
  bool occlusion = true;
  // Specialised loops for translated, axis-aligned and general quads;
  // off: every pixel through the one reference sampler.
  bool fastPaths = true;
  // With `simd`: 256-bit vectors where the host has them.
  bool wide = true;
  // None of these changes a single output byte; they exist so tests can
  // compare the fast paths with the reference.
};

// Draws a DrawList: resizes target to list.width x list.height (when those
// are set), fills it with list.clear and draws the quads back to front:
// - a pixel is covered when its centre lies inside the quad (left and top
//   edges inclusive, right and bottom exclusive), so quads sharing an edge
//   leave neither gaps nor double-drawn pixels;
// - texels are filtered bilinearly (8-bit weights), clamped to the texel
//   rectangle the quad's u, v span, so sheet neighbours never bleed in;
// - the texel is multiplied by tint.rgb and tint.a and blended "over" in
//   premultiplied alpha; emboss > 0 replaces it by a grey relief of the
//   texture's luma and alpha gradient, tinted and blended the same way.
// Corners 0, 1 and 3 give the texture mapping (an affine map: corner 2 is
// expected at 1 + 3 - 0). Textures must hold valid premultiplied pixels
// and bump `version` when their pixels change.
// Integer arithmetic throughout the pixel loops: the output is the same
// bytes on every run and toolchain.
//
// The renderer remembers, per texture, where its rows are clear and where
// opaque (to skip what lies underneath), so keep one for the life of the
// screen. It knows textures by address, id, version and size; textures
// with id 0 (not made by a TextureCache) are looked at afresh every frame.
class SoftRenderer {
public:
  explicit SoftRenderer(const SoftOptions& opt = {});
  ~SoftRenderer();
  SoftRenderer(const SoftRenderer&) = delete;
  SoftRenderer& operator=(const SoftRenderer&) = delete;

  void draw(const DrawList& list, Image& target);
  // Textures it currently keeps facts about.
  size_t knownTextures() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One frame with a throw-away renderer.
void drawSoftware(const DrawList& list, Image& target, const SoftOptions& opt = {});

} // namespace nb

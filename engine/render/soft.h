// The software renderer: draws a DrawList into a framebuffer.
#pragma once
#include "engine/draw.h"
#include "engine/render/image_io.h"

namespace nb {

struct SoftOptions {
  // Use the host's vector unit where there is one. The output is the same
  // bytes either way; off forces the portable code (tests compare them).
  bool simd = true;
};

// Resizes target to list.width x list.height (when those are set), fills
// it with list.clear and draws the quads back to front:
// - a pixel is covered when its centre lies inside the quad (left and top
//   edges inclusive, right and bottom exclusive), so quads sharing an edge
//   leave neither gaps nor double-drawn pixels;
// - texels are filtered bilinearly (8-bit weights), clamped to the texel
//   rectangle the quad's u, v span, so sheet neighbours never bleed in;
// - the texel is multiplied by tint.rgb and tint.a and blended "over" in
//   premultiplied alpha; emboss > 0 replaces it by a grey relief of the
//   texture's luma and alpha gradient, tinted and blended the same way.
// Corners 0, 1 and 3 give the texture mapping (an affine map: corner 2 is
// expected at 1 + 3 - 0). Textures must hold valid premultiplied pixels.
// Integer arithmetic throughout the pixel loops: the output is the same
// bytes on every run and toolchain.
void drawSoftware(const DrawList& list, Image& target, const SoftOptions& opt = {});

} // namespace nb

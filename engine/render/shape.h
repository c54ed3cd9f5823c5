// Rectangles, rounded rectangles and circles rasterised into textures.
#pragma once
#include "engine/draw.h"

namespace nb {

class TextureCache;

struct ShapeDesc {
  enum Kind { Rect, RoundRect, Circle } kind = Rect;
  float w = 0, h = 0;   // canvas units; a circle's box is 2*radius square
  float radius = 0;     // corner radius (RoundRect, clamped to half the
                        // shorter side) or the circle's radius (Circle;
                        // <= 0 takes half the shorter of w, h)
  Color fill{1, 1, 1, 1};   // a == 0: no fill
  Color stroke{0, 0, 0, 0}; // a == 0 or strokeWidth == 0: no outline
  float strokeWidth = 0;    // canvas units, centred on the edge
};

// The texture covers the rectangle (left, top, width, height) in canvas
// units relative to the shape's own top-left corner; left and top are
// negative by the outer half of the stroke plus a pixel of margin for the
// anti-aliased edge. The texture's scale is the pixels per unit it was made
// at, so width == tex->width / pixelsPerUnit. tex is null when the shape
// has neither a visible fill nor a visible stroke, or no size.
struct ShapeRaster {
  TextureRef tex;
  float left = 0, top = 0, width = 0, height = 0;
};

// Rasterises with anti-aliased edges at pixelsPerUnit device pixels per
// canvas unit (the outline is drawn over the fill).
ShapeRaster rasterShape(const ShapeDesc& d, float pixelsPerUnit, TextureCache& cache);

// The shape's box in canvas units (w x h, or the circle's 2r x 2r).
void shapeBox(const ShapeDesc& d, float& w, float& h);

} // namespace nb

// Scaled placement. Positions are canvas units of the 768 x 1024 canvas; a
// picture, sprite, shape or text is drawn at its own size in canvas units
// times the app's scale factors scX, scY, which keep it in proportion on the
// screen whatever the screen's shape. Offsets that the layout scales with
// the pictures are multiplied by the same factors.
#pragma once
#include "core/state.h"

namespace nb {

// scX and scY as the display list takes them (horizontal, vertical).
struct PictureScale {
  float x = 1, y = 1;
};
PictureScale pictureScale(const Nubik& app);

// Gives o the app's scale factors, times `k`, as its own scale.
void applyScale(const Nubik& app, Object& o, float k = 1);
// Puts o's anchor at (x, y), canvas units, and gives it the app's scale
// times `k`.
void place(const Nubik& app, Object& o, float x, float y, float k = 1);

} // namespace nb

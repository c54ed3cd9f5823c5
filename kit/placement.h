// Scaled placement. Positions are canvas units of the 768 x 1024 canvas; a
// picture, sprite, shape or text is drawn at its own size in canvas units
// times the app's scale factors scX, scY, which keep it in proportion on the
// screen whatever the screen's shape. Offsets that the layout scales with
// the pictures are multiplied by the same factors.
#pragma once
#include <string>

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

// Where the point (x, y) of the tablet's layout lies on `pic` as it is
// placed and scaled now: its offset from the picture's anchor, canvas
// units, is scaled with it. The same point on the tablet.
struct Point {
  float x = 0, y = 0;
};
Point onPicture(const Object& pic, float x, float y);
// Puts o, a part of pic's scenery, at pic's point (x, y) as above and
// scales it as pic is scaled.
void placeOn(const Object& pic, Object& o, float x, float y);

// A scene's backdrop: the picture of w x h units (as on the 3:4 tablet),
// centred on the canvas and named `name`. It keeps its proportions on the
// screen and covers the whole canvas: on a screen taller than 3:4 it is
// grown until it fills the canvas's height, and its sides lie past the
// canvas's edges. The bands beside the canvas show it on (fillsBands),
// above and below dissolving into the colours of its top and bottom edges.
Ref newBackdrop(Nubik& app, const Ref& parent, const std::string& path, float w, float h, Color above,
                Color below, const std::string& name = "background");

// A part of a backdrop's scenery that a child should see whole (a lamp, a
// poster): its box on the backdrop's picture in the tablet's layout (canvas
// units), its picture and the picture of what the backdrop shows behind it,
// both of that box's size, and the spot on the canvas it goes to where the
// backdrop's sides lie past the canvas's edges and would cut it.
struct SceneryPart {
  const char* picture;
  const char* behind;
  float xMin, yMin, xMax, yMax;
  Point spot;
};

// Where the backdrop `bg` shows `part` whole, it stays in the backdrop and
// this returns null. Elsewhere the part is drawn apart, named `name`: what
// lies behind it covers it where the backdrop has it (placed and scaled as
// the backdrop), and the part itself stands at its spot, scaled as the
// scene's pictures are and moved in as far as it takes to lie wholly on the
// canvas.
Ref keepWhole(Nubik& app, const Ref& parent, const Ref& bg, const SceneryPart& part, const std::string& name);

// A colour from 0..255 components.
inline Color rgb255(int r, int g, int b) { return rgb(r / 255.0f, g / 255.0f, b / 255.0f); }

} // namespace nb

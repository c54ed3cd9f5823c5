// Where the 768 x 1024 canvas lies on a screen.
//
// The canvas is stretched to fill screens from the 3:4 tablet to the 9:16
// phone: there the picture scale factors keep every picture in proportion
// and every control on the screen. A screen of another shape (today's
// 19.5:9 and 20:9 phones, a landscape window) shows the canvas in the
// nearest shape of that range, as large as fits and centred; the bands
// beside it show the scene's backdrop (objects marked fillsBands),
// mirrored at the canvas's edge.
//
// The shape is fixed when the app starts, from the screen it starts on,
// because the scale factors are worked out for it; a later resize or
// rotation shows that same shape in the new window.
#pragma once
#include <string>

namespace nb {

constexpr double kTabletShape = 4.0 / 3.0; // height / width of a 3:4 screen
constexpr double kPhoneShape = 16.0 / 9.0; // of a 9:16 screen

// Height / width of the canvas on a screen of w x h pixels: the screen's own
// shape, brought into the range from 3:4 to 9:16. A screen the device
// reports tall keeps the scale factors' tall rule, which makes pictures
// wider than the canvas allows on shapes past 2:3: there the canvas keeps
// the 2:3 shape (where the tall rule gives the tablet's width).
double canvasShape(double w, double h, bool tall);

// Whether a screen counts as tall: only on iOS, when its height is at
// least 1.7 times its width. Backends fill DeviceInfo::isTall with this
// unless the runner forces the flag.
bool isTallScreen(const std::string& platformName, int pixelWidth, int pixelHeight);

struct Viewport {
  float x = 0, y = 0, w = 768, h = 1024; // the canvas's rectangle on the target, target units
  // Target units to canvas units and back.
  float canvasX(float px) const { return (px - x) * 768.0f / w; }
  float canvasY(float py) const { return (py - y) * 1024.0f / h; }
  float screenX(float cx) const { return x + cx * w / 768.0f; }
  float screenY(float cy) const { return y + cy * h / 1024.0f; }
  // True when the canvas covers the whole target.
  bool fills(float tw, float th) const { return x == 0 && y == 0 && w == tw && h == th; }
};

// The canvas of the given shape on a target of w x h units (device
// pixels, CSS pixels or window points: the result is in the same units).
// A target of the shape itself, to a thousandth, is covered whole.
Viewport fitCanvas(double w, double h, double shape);

// The edges of a screen that a notch, rounded corners or a home indicator
// take, as shares of its width (left, right) and of its height (top,
// bottom). Nothing that can be touched belongs there: the canvas is fitted
// into what they leave, and the bands beside it reach over them.
struct SafeArea {
  float top = 0, right = 0, bottom = 0, left = 0;
  bool none() const { return top <= 0 && right <= 0 && bottom <= 0 && left <= 0; }
};
Viewport fitCanvas(double w, double h, double shape, const SafeArea& safe);

} // namespace nb

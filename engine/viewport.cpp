/*
 * Picks a canvas shape for a screen and centres a rectangle of that shape on a target. Shapes are
 * height over width throughout. The overload with a safe area shrinks the target first, then
 * relies on the plain fit.
 */
#include "engine/viewport.h"

#include <algorithm>
#include <cmath>

namespace nb {

namespace {
constexpr double kTallShape = 1.5; // 2:3
constexpr double kSlack = 0.002;   // shapes this close count as the same
} // namespace

bool isTallScreen(const std::string& platformName, int pixelWidth, int pixelHeight) {
  return platformName == "ios" && pixelWidth > 0 && pixelHeight >= 1.7 * pixelWidth;
}

double canvasShape(double w, double h, bool tall) {
  if (w <= 0 || h <= 0) return kTabletShape;
  return std::clamp(h / w, kTabletShape, tall ? kTallShape : kPhoneShape);
}

Viewport fitCanvas(double w, double h, double shape) {
  Viewport v;
  if (w <= 0 || h <= 0 || shape <= 0) return v;
  v.w = float(w);
  v.h = float(h);
  double own = h / w;
  if (std::fabs(own - shape) <= kSlack * shape) return v;
  // On 1080 x 2400 with a 16:9 shape, own is 2.22 against 1.78, so the height becomes 1920 and y
  // 240.
  if (own > shape) { // taller: bands above and below
    v.h = float(w * shape);
    v.y = float((h - w * shape) / 2);
  } else {           // wider: bands left and right
    v.w = float(h / shape);
    v.x = float((w - h / shape) / 2);
  }
  return v;
}

Viewport fitCanvas(double w, double h, double shape, const SafeArea& safe) {
  if (safe.none()) return fitCanvas(w, h, shape);
  double x0 = w * std::max(0.0f, safe.left), y0 = h * std::max(0.0f, safe.top);
  double iw = w - x0 - w * std::max(0.0f, safe.right), ih = h - y0 - h * std::max(0.0f, safe.bottom);
  if (iw <= 0 || ih <= 0) return fitCanvas(w, h, shape);
  Viewport v = fitCanvas(iw, ih, shape);
  // The inner fit is measured from the inset corner, so adding the offset restores whole-target
  // coordinates.
  v.x += float(x0);
  v.y += float(y0);
  return v;
}

} // namespace nb

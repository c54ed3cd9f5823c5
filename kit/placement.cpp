/*
 * Turns tablet layout coordinates into positions and scales on the canvas. Ordinary objects take
 * the app's scale through place, while scenery takes its backdrop's through placeOn. keepWhole
 * measures a part against the backdrop's current position and scale, so newBackdrop's settings
 * must be in place before it runs.
 */
#include "kit/placement.h"

#include <algorithm>

namespace nb {

PictureScale pictureScale(const Nubik& app) { return PictureScale{(float)app.scX, (float)app.scY}; }

void applyScale(const Nubik& app, Object& o, float k) {
  PictureScale s = pictureScale(app);
  o.xScale = k * s.x;
  o.yScale = k * s.y;
}

void place(const Nubik& app, Object& o, float x, float y, float k) {
  o.x = x;
  o.y = y;
  applyScale(app, o, k);
}

Point onPicture(const Object& pic, float x, float y) {
  // With pic.x 384 and pic.xScale 1.25, x = 100 lands at 384 - 284 * 1.25 = 29.
  return Point{pic.x + (x - pic.x) * pic.xScale, pic.y + (y - pic.y) * pic.yScale};
}

void placeOn(const Object& pic, Object& o, float x, float y) {
  Point p = onPicture(pic, x, y);
  o.x = p.x;
  o.y = p.y;
  o.xScale = pic.xScale;
  o.yScale = pic.yScale;
}

Ref newBackdrop(Nubik& app, const Ref& parent, const std::string& path, float w, float h, Color above,
                Color below, const std::string& name) {
  Ref bg = app.eng.newImage(parent, path, w, h);
  bg->x = kCanvasW / 2;
  bg->y = kCanvasH / 2;
  // In proportion on the screen, its scale across is `wide` times its
  // scale down (1 on the tablet); the smallest such scale that covers the
  // canvas both ways.
  PictureScale s = pictureScale(app);
  const float wide = s.x / s.y;
  // For a 768 x 1024 picture and scales 1 and 0.8, wide is 1.25 and down is max(0.8, 1) = 1, so
  // the picture spans 960 units across.
  const float down = std::max(kCanvasW / (w * wide), kCanvasH / h);
  bg->xScale = wide * down;
  bg->yScale = down;
  bg->name = name;
  bg->fillsBands = true;
  bg->bandAbove = above;
  bg->bandBelow = below;
  return bg;
}

Ref keepWhole(Nubik& app, const Ref& parent, const Ref& bg, const SceneryPart& part, const std::string& name) {
  const float w = part.xMax - part.xMin, h = part.yMax - part.yMin;
  const Point a = onPicture(*bg, part.xMin, part.yMin), b = onPicture(*bg, part.xMax, part.yMax);
  // Half a unit of tolerance, so that float rounding alone doesn't count as a cut.
  const float slack = 0.5f;
  if (a.x >= -slack && a.y >= -slack && b.x <= kCanvasW + slack && b.y <= kCanvasH + slack) return nullptr;
  Engine& e = app.eng;
  Ref behind = e.newImage(parent, part.behind, w, h);
  placeOn(*bg, *behind, (part.xMin + part.xMax) / 2, (part.yMin + part.yMax) / 2);
  Ref o = e.newImage(parent, part.picture, w, h);
  place(app, *o, part.spot.x, part.spot.y);
  o->name = name;
  Bounds box = o->contentBounds();
  // Subtracting a negative xMin moves o right: a box starting at -12 then starts at 0.
  if (box.xMin < 0) o->x -= box.xMin;
  else if (box.xMax > kCanvasW) o->x -= box.xMax - kCanvasW;
  if (box.yMin < 0) o->y -= box.yMin;
  else if (box.yMax > kCanvasH) o->y -= box.yMax - kCanvasH;
  return o;
}

} // namespace nb

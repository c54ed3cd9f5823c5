#include "kit/placement.h"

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

} // namespace nb

/*
 * Builds the countdown bar from two rectangles of equal place and size, then wears the upper one
 * down by its width alone.
 */
#include "kit/progress_bar.h"

#include <algorithm>

namespace nb {

ProgressBar newProgressBar(Engine& e, const Ref& parent, const ProgressBarDef& d) {
  auto rect = [&](const char* name, Color fill) {
    Ref r = e.newRoundedRect(parent, d.x, d.y, d.w, d.h, 4);
    r->anchorX = r->anchorY = 0;
    r->xScale = d.xScale;
    r->yScale = d.yScale;
    r->fill = fill;
    r->name = name;
    return r;
  };
  ProgressBar p;
  p.track = rect("baseBarra", d.track);
  p.bar = rect("barra", d.bar);
  return p;
}

bool shrinkProgress(const Ref& bar, float step) {
  bar->width = std::max(0.0f, bar->width - step);
  return bar->width <= 2;
}

Handle runProgress(Engine& e, const Ref* bar, double ms, float step, std::function<void()> onOut) {
  // The Ref is read through the pointer on each tick, and fn runs again on every tick after the
  // end until the timer stops.
  return e.every(ms, 0, [bar, step, fn = std::move(onOut)](int) {
    if (shrinkProgress(*bar, step)) fn();
  });
}

} // namespace nb

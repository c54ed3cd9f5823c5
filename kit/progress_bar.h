// The countdown bar the scenes share: a track and the bar over it, two
// rounded rectangles (corner radius 4) named "baseBarra" and "barra",
// anchored at their top-left corner so that scaling keeps that corner in
// place and the bar shrinks from its right end. The bar has run out once
// its width is 2 or less.
#pragma once
#include <functional>

#include "engine/engine.h"

namespace nb {

struct ProgressBar {
  Ref track, bar;
};

struct ProgressBarDef {
  float x = 0, y = 0; // the top-left corner, in the parent's units
  float w = 0, h = 0;
  Color track, bar;
  float xScale = 1, yScale = 1;
};

// The track, then the bar over it, both full, into `parent`.
ProgressBar newProgressBar(Engine& e, const Ref& parent, const ProgressBarDef& d);

// Takes `step` off the bar's right end (never below 0); true once it has run out.
bool shrinkProgress(const Ref& bar, float step);

// A repeating timer that shrinks `bar` by `step` every `ms` and runs `onOut`
// on the tick it runs out; `onOut` stops the timer (or lets it run on an
// empty bar). The bar is reached through `bar`, which must outlive the timer.
Handle runProgress(Engine& e, const Ref* bar, double ms, float step, std::function<void()> onOut);

} // namespace nb

#include "kit/back_key.h"

#include "kit/placement.h"

namespace nb {

Ref newBackKey(Nubik& app, const Ref& parent, std::function<void()> onPress) {
  Engine& e = app.eng;
  // The size is given so the key can be touched even while its picture is missing.
  Ref k = e.newImage(parent, "imgs/_back.png", 105, 62);
  place(app, *k, 80, 60);
  k->name = "backKey";
  // Alone in its corner: a fingertip at least, whatever the picture's size.
  k->hitMinW = (float)app.fingerW;
  k->hitMinH = (float)app.fingerH;
  Nubik* a = &app;
  k->onTouch = [a, fn = std::move(onPress)](const TouchEvent& t) {
    if (t.phase != Phase::Began) return true;
    a->eng.play(a->clickSnd);
    if (fn) fn();
    return true;
  };
  return k;
}

} // namespace nb

// The whole app started headless for the dance and jigsaw tests: the home
// fixture, on a screen of any size, with helpers to look at the screen.
#pragma once
#include "tests/support/home_fixture.h"

namespace nbtest {

class GameTest : public HomeTest {
protected:
  Screen screen{768, 1024};

  // Starts the app on `screen`; `edit` (if any) changes the saved record it finds.
  void launchOn(Screen s, const std::function<void(Record&)>& edit = {}) {
    screen = s;
    launchApp(s.w, s.h, edit);
  }

  nlohmann::json globals() { return host->dump()["globals"]; }
  Bounds bounds(const std::string& name) { return obj(name)->contentBounds(); }
  static float midX(const Bounds& b) { return (b.xMin + b.xMax) / 2; }
  static float midY(const Bounds& b) { return (b.yMin + b.yMax) / 2; }

  // ---- the screen ----------------------------------------------------------
  Image render() { return renderCanvas(eng()); }
  // Share of the pixels inside `box` (canvas units, clipped) that differ.
  static double changed(const Image& a, const Image& b, const Bounds& box) { return changedShare(a, b, box); }
  // Each object must show: hiding it alone changes enough pixels inside its bounds.
  void expectVisible(const std::vector<std::string>& names, double least = 0.05) {
    Image all = render();
    for (const std::string& n : names) {
      Ref o = obj(n);
      o->isVisible = false;
      Image without = render();
      o->isVisible = true;
      EXPECT_GE(changed(all, without, o->contentBounds()), least) << n << " is not visible inside its bounds";
    }
  }
};

} // namespace nbtest

// The whole app started headless for the dance and jigsaw tests: the home
// fixture, on a screen of any size, with helpers to look at the screen.
#pragma once
#include "tests/home/home_fixture.h"

#include <algorithm>

#include "engine/render/soft.h"

namespace nbtest {

struct Screen {
  int w, h;
};
// The canvas's own size, a tall phone and a tablet: scale factors 1 and not 1.
inline const Screen kScreens[] = {{768, 1024}, {640, 1136}, {1536, 2048}};

inline std::string screenName(const ::testing::TestParamInfo<Screen>& i) {
  return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
}

class GameTest : public HomeTest {
protected:
  Screen screen{768, 1024};

  // Starts the app on `screen`; `edit` (if any) changes the saved record it finds.
  void launchOn(Screen s, const std::function<void(Record&)>& edit = {}) {
    screen = s;
    host.reset();
    plat.reset();
    docs = freshDir("docs");
    if (edit) writeRecord(docs, edit);
    HeadlessConfig c;
    c.docs = docs.string();
    c.assets = assets;
    c.echo = false;
    c.epoch = kEpoch;
    c.screenW = s.w;
    c.screenH = s.h;
    plat = std::make_unique<HeadlessPlatform>(c);
    host = std::make_unique<Host>(*plat, HostOptions{1, true, ""});
    host->launch(&makeNubik, {});
  }

  float sx() { return (float)app().scX; }
  float sy() { return (float)app().scY; }
  nlohmann::json globals() { return host->dump()["globals"]; }
  Bounds bounds(const std::string& name) { return obj(name)->contentBounds(); }
  static float midX(const Bounds& b) { return (b.xMin + b.xMax) / 2; }
  static float midY(const Bounds& b) { return (b.yMin + b.yMax) / 2; }
  bool consoleHas(const std::string& part) {
    for (auto& l : eng().console())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // ---- the screen ----------------------------------------------------------
  Image render() {
    DrawList dl;
    eng().buildDrawList(dl, 768, 1024);
    Image img;
    img.resize(768, 1024);
    drawSoftware(dl, img);
    return img;
  }
  // Share of the pixels inside `box` (canvas units, clipped) that differ.
  static double changed(const Image& a, const Image& b, const Bounds& box) {
    int x0 = std::max(0, (int)std::floor(box.xMin)), y0 = std::max(0, (int)std::floor(box.yMin));
    int x1 = std::min(a.width, (int)std::ceil(box.xMax)), y1 = std::min(a.height, (int)std::ceil(box.yMax));
    if (x1 <= x0 || y1 <= y0) return 0;
    long diff = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = a.at(x, y);
        const uint8_t* q = b.at(x, y);
        if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++diff;
      }
    return double(diff) / double(long(x1 - x0) * (y1 - y0));
  }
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

// What every scene test needs to run the whole app headless: a fresh
// documents folder per test (optionally with a saved record), the build's
// asset tree, seed 1, the screens to try, and helpers to step time, touch,
// look at the objects and the console, and draw the screen.
//
// The fixtures of each area (home, the games, the card) derive from AppTest
// and add their own scene's helpers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "core/state.h"
#include "core/record.h"
#include "engine/host.h"
#include "engine/render/soft.h"
#include "platform/headless/headless.h"
#include "tests/support/temp_dir.h"

namespace nbtest {

using namespace nb;
namespace fs = std::filesystem;

constexpr double kEpoch = 1798000000; // wall clock at launch, seconds

// A saved record with every time stamp at the launch time, changed by `edit`.
inline void writeRecord(const fs::path& docs, const std::function<void(Record&)>& edit) {
  Record r = defaultRecord([] { return kEpoch; });
  if (edit) edit(r);
  std::ofstream(docs / "myTable.json") << recordToJson(r).dump();
}

// The four need levels of a record: health, happiness, energy, hunger.
inline void setLevels(Record& r, double s, double f, double e, double h) {
  r.levelSalute = s;
  r.levelFelicita = f;
  r.levelEnerigia = e;
  r.levelFame = h;
}

inline nlohmann::json readRecord(const fs::path& docs) {
  std::ifstream f(docs / "myTable.json");
  return nlohmann::json::parse(f);
}

// A headless device of w x h pixels over `docs` and `assets`, its clock at
// kEpoch, its console kept quiet.
inline HeadlessConfig deviceConfig(const fs::path& docs, const std::string& assets, int w = 768, int h = 1024) {
  HeadlessConfig c;
  c.docs = docs.string();
  c.assets = assets;
  c.echo = false;
  c.epoch = kEpoch;
  c.screenW = w;
  c.screenH = h;
  return c;
}

struct Screen {
  int w, h;
};
// The canvas's own size, a tall phone and a tablet: scale factors 1 and not 1.
inline const Screen kScreens[] = {{768, 1024}, {640, 1136}, {1536, 2048}};

inline std::string screenName(const ::testing::TestParamInfo<Screen>& i) {
  return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
}

// The screen as the runner's screenshot draws it, w x h pixels.
inline Image renderScreen(Engine& e, int w, int h) {
  DrawList dl;
  e.buildDrawList(dl, w, h);
  Image img;
  img.resize(w, h);
  drawSoftware(dl, img);
  return img;
}

// The canvas alone at w x h pixels, whatever the screen's shape: pictures
// whose pixels are canvas units (times w/768, h/1024).
inline Image renderCanvas(Engine& e, int w = 768, int h = 1024) {
  DrawList dl;
  e.buildCanvasDrawList(dl, w, h);
  Image img;
  img.resize(w, h);
  drawSoftware(dl, img);
  return img;
}

// Share of the pixels inside `box` that differ between a and b. The box is
// in canvas units, times kx, ky for the pictures' pixels, clipped to them.
inline double changedShare(const Image& a, const Image& b, const Bounds& box, double kx = 1, double ky = 1) {
  int x0 = std::max(0, (int)std::floor(box.xMin * kx)), y0 = std::max(0, (int)std::floor(box.yMin * ky));
  int x1 = std::min(a.width, (int)std::ceil(box.xMax * kx)), y1 = std::min(a.height, (int)std::ceil(box.yMax * ky));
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

// The app on a headless device of type P (a HeadlessPlatform or one derived
// from it), and the helpers every scene test uses.
template <class P = HeadlessPlatform>
class AppTest : public ::testing::Test {
protected:
  fs::path docs;
  std::string assets = NB_ASSETS_DIR;
  std::unique_ptr<P> plat;
  std::unique_ptr<Host> host;

  void TearDown() override {
    stopApp();
    if (!docs.empty()) fs::remove_all(docs);
  }

  // Ends the running app, if any, and its device.
  void stopApp() {
    host.reset();
    plat.reset();
  }
  // Ends the running app and empties a fresh documents folder for the next,
  // with the saved record `edit` makes (none without it).
  void freshDocs(const std::function<void(Record&)>& edit = {}) {
    stopApp();
    docs = freshDir("docs");
    if (edit) writeRecord(docs, edit);
  }
  // The device and its host over `c`; the app starts with startApp().
  void makeDevice(const HeadlessConfig& c, const std::string& audioOut = "") {
    plat = std::make_unique<P>(c);
    host = std::make_unique<Host>(*plat, HostOptions{1, true, audioOut});
  }
  void startApp() { host->launch(&makeNubik, {}); }
  // All of it: a fresh folder with the record `edit` makes, a device of
  // w x h pixels, the app started (no frame run yet).
  void launchApp(int w, int h, const std::function<void(Record&)>& edit = {}, const std::string& audioOut = "") {
    freshDocs(edit);
    makeDevice(deviceConfig(docs, assets, w, h), audioOut);
    startApp();
  }

  Engine& eng() { return host->eng; }
  Nubik& app() { return static_cast<Nubik&>(*host->app); }
  float sx() { return (float)app().scX; }
  float sy() { return (float)app().scY; }
  Ref obj(const std::string& name) {
    Ref o = eng().find(name);
    if (!o) throw std::runtime_error("no object named " + name);
    return o;
  }
  std::string scene() { return eng().currentSceneName(); }

  void frame() {
    host->frame();
    plat->advance(1.0 / 60);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void ms(double t) { frames((int)std::ceil(t / kFrameMs - 1e-9)); }
  // One touch event, delivered in the next frame.
  void touch(Phase ph, float x, float y, int id = 1) {
    eng().touch(ph, id, x, y);
    frame();
  }
  // Touch-down at a point, then the lift, each in its own frame.
  void tap(float x, float y, int id = 1) {
    touch(Phase::Began, x, y, id);
    touch(Phase::Ended, x, y, id);
  }
  void tapObj(const std::string& name) {
    Bounds b = obj(name)->contentBounds();
    tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  }

  int countLines(const std::string& line) {
    int n = 0;
    for (auto& l : eng().console())
      if (l == line) ++n;
    return n;
  }
  bool consoleHas(const std::string& part) {
    for (auto& l : eng().console())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

} // namespace nbtest

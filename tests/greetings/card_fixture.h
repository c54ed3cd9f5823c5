// The whole app started headless and taken to the greeting card, for the
// card tests: a fresh documents folder per test, a chosen screen and
// platform, the build's asset tree, and helpers to touch, pinch and look.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/state.h"
#include "engine/host.h"
#include "engine/render/image_io.h"
#include "greetings/auguri.h"
#include "platform/headless/headless.h"

namespace nb {
// The runner's dump of a headless run.
nlohmann::json dumpState(Host& h, HeadlessPlatform& p);
} // namespace nb

namespace cardtest {

using namespace nb;
namespace fs = std::filesystem;

constexpr double kEpoch = 1798000000;

inline fs::path freshDir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("nb_card_") + tag + "_" + (info ? info->test_suite_name() : "x") + "_" +
                     (info ? info->name() : "x") + "_" + std::to_string((long)getpid());
  for (char& c : name)
    if (!std::isalnum((unsigned char)c) && c != '_') c = '_';
  fs::path d = fs::temp_directory_path() / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A picture file of w x h: left half red, right half blue (opaque).
inline std::string writePicture(const fs::path& dir, const std::string& name, int w, int h, bool jpeg = true) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      bool left = x < w / 2;
      p[0] = left ? 230 : 20, p[1] = 30, p[2] = left ? 20 : 230, p[3] = 255;
    }
  std::string path = (dir / name).string();
  if (jpeg) writeJpeg(img, 0, 0, w, h, path, 92);
  else writePng(img, path);
  return path;
}

// A headless device whose camera and library answer only when told to, as
// a real picker does some frames later.
class SlowPicker : public HeadlessPlatform {
public:
  using HeadlessPlatform::HeadlessPlatform;
  bool slow = false;
  std::function<void(std::string)> waiting;
  void pickPhoto(PhotoSource src, std::function<void(std::string)> done) override {
    if (!slow) return HeadlessPlatform::pickPhoto(src, std::move(done));
    photoRequests.push_back(src == PhotoSource::Camera ? "camera" : "library");
    waiting = std::move(done);
  }
};

struct Screen {
  int w, h;
  const char* platform;
};

struct Pt {
  float x, y;
};

class CardTest : public ::testing::Test {
protected:
  fs::path docs;
  std::string assets = NB_ASSETS_DIR;
  std::unique_ptr<SlowPicker> plat;
  std::unique_ptr<Host> host;
  Screen screen{768, 1024, "simulator"};

  void TearDown() override {
    host.reset();
    plat.reset();
    if (!docs.empty()) fs::remove_all(docs);
  }

  // Starts the app and goes to the card by the home bar's key.
  void open(Screen s = {768, 1024, "simulator"}, const std::function<void(const fs::path&)>& prepare = {}) {
    screen = s;
    docs = freshDir("docs");
    if (prepare) prepare(docs);
    HeadlessConfig c;
    c.docs = docs.string();
    c.assets = assets;
    c.echo = false;
    c.epoch = kEpoch;
    c.screenW = s.w;
    c.screenH = s.h;
    c.platform = s.platform;
    plat = std::make_unique<SlowPicker>(c);
    host = std::make_unique<Host>(*plat, HostOptions{1, true, ""});
    plat->capture = [this](float x, float y, float w, float h, Image& out) {
      return host->capture(x, y, w, h, screen.w, screen.h, out);
    };
    host->launch(&makeNubik, {});
    frames(2);
    tap(340, 62);
    ASSERT_EQ(scene(), "scena_auguri");
  }

  Engine& eng() { return host->eng; }
  Nubik& app() { return static_cast<Nubik&>(*host->app); }
  AuguriScene& card() {
    AuguriScene* s = auguriScene(eng());
    if (!s) throw std::runtime_error("the card scene is not built");
    return *s;
  }
  Ref obj(const std::string& name) {
    Ref o = eng().find(name);
    if (!o) throw std::runtime_error("no object named " + name);
    return o;
  }
  std::string scene() { return eng().currentSceneName(); }
  float sx() { return (float)app().scX; }
  float sy() { return (float)app().scY; }

  void frame() {
    host->frame();
    plat->advance(1.0 / 60);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void ms(double t) { frames((int)std::ceil(t / kFrameMs - 1e-9)); }
  void touch(Phase ph, float x, float y, int id = 1) {
    eng().touch(ph, id, x, y);
    frame();
  }
  void tap(float x, float y, int id = 1) {
    touch(Phase::Began, x, y, id);
    touch(Phase::Ended, x, y, id);
  }
  Pt centre(const std::string& name) {
    Bounds b = obj(name)->contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
  }
  void tapObj(const std::string& name) {
    Pt c = centre(name);
    tap(c.x, c.y);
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
  // Index of an object among the scene's own children (drawing order).
  int depth(const Ref& o) {
    auto& ch = card().view->children;
    for (size_t i = 0; i < ch.size(); ++i)
      if (ch[i] == o) return (int)i;
    return -1;
  }
  // Opens the objects picker and picks theme k (1-based) by touch.
  void pickTheme(int k) {
    tapObj("accessori");
    int row = (k - 1) / 3, col = (k - 1) % 3;
    tap(156 + 228.f * col, 210 + 200.f * row);
  }
  void pickBackground(int k) {
    tapObj("fondali");
    if (k == 1) return tap(384, 110);
    int row = (k - 2) / 3, col = (k - 2) % 3;
    tap(156 + 228.f * col, 250 + 250.f * row);
  }
  nlohmann::json dump() { return dumpState(*host, *plat); }
};

} // namespace cardtest

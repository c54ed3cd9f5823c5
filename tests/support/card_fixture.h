// The whole app started headless and taken to the greeting card, for the
// card tests: a fresh documents folder per test, a chosen screen and
// platform, the build's asset tree, and helpers to touch, pinch and look.
#pragma once
#include <functional>
#include <string>

#include "engine/render/image_io.h"
#include "greetings/greeting_scene.h"
#include "platform/headless/runner.h"
#include "tests/support/app_fixture.h"

namespace cardtest {

using namespace nb;
namespace fs = std::filesystem;
using nbtest::freshDir;
using nbtest::kEpoch;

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

class CardTest : public nbtest::AppTest<SlowPicker> {
protected:
  Screen screen{768, 1024, "simulator"};

  // Starts the app and goes to the card by the home bar's key.
  void open(Screen s = {768, 1024, "simulator"}, const std::function<void(const fs::path&)>& prepare = {}) {
    screen = s;
    freshDocs();
    if (prepare) prepare(docs);
    HeadlessConfig c = nbtest::deviceConfig(docs, assets, s.w, s.h);
    c.platform = s.platform;
    makeDevice(c);
    plat->capture = [this](float x, float y, float w, float h, Image& out) {
      return host->capture(x, y, w, h, screen.w, screen.h, out);
    };
    startApp();
    frames(2);
    tap(340, 62);
    ASSERT_EQ(scene(), "scena_auguri");
  }

  GreetingScene& card() {
    GreetingScene* s = greetingScene(eng());
    if (!s) throw std::runtime_error("the card scene is not built");
    return *s;
  }
  Pt centre(const std::string& name) {
    Bounds b = obj(name)->contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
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

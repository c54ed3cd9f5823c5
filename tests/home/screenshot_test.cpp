// A screenshot of the home screen shows the pet, the 13 bar keys, the help
// key, the four meters and the jigsaw icon. Each is checked by pixels inside
// its own bounds: the screenshot is taken again with that one object hidden,
// and enough pixels there must change. This holds for any art, and fails
// when an object is missing, empty, off its place or covered by another.
#include "tests/home/home_fixture.h"

#include "engine/render/image_io.h"
#include "engine/render/soft.h"

using namespace nbtest;

namespace {

} // namespace

class HomeScreenshot : public HomeTest {
protected:
  fs::path shots;
  void TearDown() override {
    HomeTest::TearDown();
    if (!shots.empty()) fs::remove_all(shots);
  }
  // The screen as the runner's screenshot draws it, 768 x 1024 pixels.
  Image render() {
    DrawList dl;
    eng().buildDrawList(dl, 768, 1024);
    Image img;
    img.resize(768, 1024);
    drawSoftware(dl, img);
    return img;
  }
  // Share of the pixels inside `b` (clipped to the screen) that differ.
  static double changed(const Image& a, const Image& b, const Bounds& box) {
    int x0 = std::max(0, (int)std::floor(box.xMin)), y0 = std::max(0, (int)std::floor(box.yMin));
    int x1 = std::min(a.width, (int)std::ceil(box.xMax)), y1 = std::min(a.height, (int)std::ceil(box.yMax));
    if (x1 <= x0 || y1 <= y0) return 0;
    long diff = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = a.at(x, y);
        const uint8_t* q = b.at(x, y);
        int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
        if (d > 24) ++diff;
      }
    return double(diff) / double(long(x1 - x0) * (y1 - y0));
  }
};

TEST_F(HomeScreenshot, PetBarKeysHelpKeyMetersAndJigsawIconAreVisible) {
  shots = freshDir("shots");
  launch();
  ms(500);

  std::vector<std::string> names = {"nubik", "help", "puzzleIcon"};
  for (const BarButton& b : kBarButtons)
    if (b.made && b.y > 0) names.push_back(b.name);
  for (const char* m : {"salute", "felicita", "energia", "fame"}) names.push_back(std::string("meterBar_") + m);
  ASSERT_EQ(names.size(), 3u + 13u + 4u);

  // The runner's screenshot file is the picture the checks start from.
  std::string file = (shots / "home.png").string();
  ASSERT_TRUE(host->screenshot(file, 768, 1024));
  TextureRef png = decodeImageFile(file);
  ASSERT_TRUE(png);
  Image all = render();
  ASSERT_EQ(png->width, all.width);
  ASSERT_EQ(png->height, all.height);
  EXPECT_TRUE(std::equal(all.px.begin(), all.px.end(), png->pixels.begin())) << "an opaque screen reads back as drawn";
  for (const std::string& n : names) {
    Ref o = obj(n);
    o->isVisible = false;
    Image without = render();
    o->isVisible = true;
    double share = changed(all, without, o->contentBounds());
    // A bar at level 100 is 64 x 64 inside its frame; the others fill much of their box.
    EXPECT_GE(share, 0.05) << n << " is not visible inside its bounds";
  }
}

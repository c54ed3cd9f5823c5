// A screenshot of the home screen shows the pet, the 13 bar keys, the help
// key, the four meters and the jigsaw icon. Each is checked by pixels inside
// its own bounds: the screenshot is taken again with that one object hidden,
// and enough pixels there must change. This holds for any art, and fails
// when an object is missing, empty, off its place or covered by another.
#include "tests/support/home_fixture.h"

#include "engine/render/image_io.h"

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
  Image render() { return renderCanvas(eng()); }
  // Share of the pixels inside `b` (clipped to the screen) that differ.
  static double changed(const Image& a, const Image& b, const Bounds& box) { return changedShare(a, b, box); }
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

// The picture of a sheet frame within its untrimmed box, in canvas units;
// other objects: their content bounds.
static Bounds pictureBounds(const Object& o) {
  Bounds b = o.contentBounds();
  if (!o.sheet || o.frame < 1 || o.frame > o.sheet->numFrames()) return b;
  const Frame& f = o.sheet->frames[o.frame - 1];
  if (!f.trimmed) return b;
  const float w = b.xMax - b.xMin, h = b.yMax - b.yMin; // unrotated sprites only
  const float kx = w / f.sourceWidth, ky = h / f.sourceHeight;
  return {b.xMin + f.sourceX * kx, b.yMin + f.sourceY * ky, b.xMin + (f.sourceX + f.width) * kx,
          b.yMin + (f.sourceY + f.height) * ky};
}

// Each mode on screen: the keypad with a number on it, the talking figure,
// a fruit in the hand. Every object the mode shows is seen inside its own
// picture's box, on a tablet and on a tall phone.
TEST_F(HomeScreenshot, EachModeShowsItsObjects) {
  struct Case {
    const char* mode;
    std::function<void()> setUp;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"phone",
       [&] {
         tap(688, 442);
         ms(600);
         for (const char* k : {"key_3", "key_2", "key_1", "key_5"}) tapObj(k);
       },
       {"keypad", "displayNum", "tel", "backKey"}},
      {"talking figure",
       [&] {
         tap(688, 322);
         tap(114, 970);
         ms(600);
         tap(114, 970);
         ms(600); // speaking
       },
       {"nubik", "faccia", "micKey", "backKey"}},
      {"recording",
       [&] {
         tap(688, 322);
         tap(114, 970);
         ms(1000);
       },
       {"micKey", "barra", "baseBarra", "backKey"}},
      {"fruit in the hand",
       [&] {
         eng().touch(Phase::Began, 1, 174, 944);
         frame();
         eng().touch(Phase::Moved, 1, 174, 894);
         frame();
         eng().touch(Phase::Moved, 1, 500, 800);
         frame();
       },
       {"item", "backKey"}},
  };
  for (auto [w, h] : {std::pair{1536, 2048}, std::pair{640, 1136}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.mode) + " on " + std::to_string(w) + "x" + std::to_string(h));
      screenW = w, screenH = h;
      launch();
      ms(300);
      c.setUp();
      Image all = render();
      for (const std::string& n : c.names) {
        Ref o = obj(n);
        ASSERT_TRUE(o->visibleInTree()) << n;
        o->isVisible = false;
        Image without = render();
        o->isVisible = true;
        // The face differs from the body's own face by its eyes and mouth only.
        const double least = n == "faccia" ? 0.02 : 0.05;
        EXPECT_GE(changed(all, without, pictureBounds(*o)), least) << n << " is not visible inside its bounds";
      }
      if (std::string(c.mode) == "talking figure") {
        // The mouth moves: a later frame of the face looks different there.
        Ref face = obj("faccia");
        const int before = face->framePlace();
        while (face->framePlace() == before) frame();
        EXPECT_GE(changed(all, render(), pictureBounds(*face)), 0.01) << "the mouth does not move";
      }
      if (std::string(c.mode) == "fruit in the hand") {
        EXPECT_FLOAT_EQ(obj("item")->x, 500);
        EXPECT_FLOAT_EQ(obj("item")->y, 750);
      }
      TearDown();
    }
}

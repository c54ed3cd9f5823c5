// The three scenes on three screens: every object of each is seen inside its
// own bounds (the screen drawn again with that one object hidden must change
// there), scaled pictures are scaled by scX and scY and placed where the
// scene puts them, and the paper takes touches only on its strip.
#include "tests/support/timed_fixture.h"

#include <cstring>

#include "kit/placement.h"

using namespace nbtest;

namespace {

class Screens : public TimedTest, public ::testing::WithParamInterface<Screen> {
protected:
  Image render() { return renderScreen(eng(), GetParam().w, GetParam().h); }
  // Share of the pixels inside canvas box b that differ between a and c.
  double changed(const Image& a, const Image& c, const Bounds& b) {
    Screen s = GetParam();
    return changedShare(a, c, b, s.w / 768.0, s.h / 1024.0);
  }
  void expectVisible(const std::vector<std::string>& names, double minShare = 0.04) {
    Image all = render();
    for (const std::string& n : names) {
      Ref o = obj(n);
      o->isVisible = false;
      Image without = render();
      o->isVisible = true;
      // Where its own pixels can be: a sheet frame's trimmed box, else its box.
      EXPECT_GE(changed(all, without, o->drawnBox()), minShare) << n << " is not seen inside its bounds";
    }
  }
  void expectAt(const std::string& name, float x, float y, float xs, float ys) {
    Ref o = obj(name);
    EXPECT_NEAR(o->x, x, 1e-3) << name;
    EXPECT_NEAR(o->y, y, 1e-3) << name;
    EXPECT_NEAR(o->xScale, xs, 1e-6) << name;
    EXPECT_NEAR(o->yScale, ys, 1e-6) << name;
  }
  // A part of the backdrop's scenery sits at the backdrop's point (x, y) of
  // the tablet's layout, scaled as the backdrop is.
  void expectOnBackdrop(const std::string& name, float x, float y) {
    Ref bg = obj("background");
    nb::Point p = nb::onPicture(*bg, x, y);
    expectAt(name, p.x, p.y, bg->xScale, bg->yScale);
  }
};

} // namespace

TEST_P(Screens, RaceRunningAndItsResult) {
  launchOn(GetParam());
  const float sx = (float)app().scX, sy = (float)app().scY;
  // The tall phone's factors differ from 1 (the tablet's are 1, its pictures twice as fine).
  if (GetParam().w == 640) {
    EXPECT_TRUE(sx != 1 || sy != 1);
  }
  enter("scena_corsa");
  ms(1000);
  expectVisible({"backKey", "schermo", "displaySec", "labelSec", "displayMetri", "labelMetres", "nastro", "nubik",
                 "corsa_help"});
  expectAt("backKey", 80, 60, sx, sy);
  expectAt("nubik", 384, 562, sx, sy);
  expectOnBackdrop("nastro", 384, 532);
  // The text stands with its left edge where the monitor's rows begin.
  EXPECT_NEAR(obj("displaySec")->contentBounds().xMin, 85, 1);
  EXPECT_NEAR(obj("labelMetres")->contentBounds().xMin, 220, 1);
  // The swipe zone covers the lower part of the screen, not the top.
  Bounds z = obj("swipeZone")->contentBounds();
  EXPECT_NEAR(z.yMin, 424, 1e-3);
  EXPECT_NEAR(z.yMax, 1024, 1e-3);
  for (int i = 0; i < 40 * 60 && !race().raceOver; ++i) frame();
  ASSERT_TRUE(race().raceOver);
  ms(300);
  expectVisible({"newRecord", "scorePlate", "scoreText"});
  expectAt("newRecord", 384, 361, sx, sy);
  expectAt("scorePlate", 384, 512, sx, sy);
  // The white score stays legible over Nubik's pale belly: next to its
  // letters (the pixels it changes) the screen is dark.
  {
    const Screen sc = GetParam();
    Image all = render();
    Ref t = obj("scoreText");
    t->isVisible = false;
    Image without = render();
    t->isVisible = true;
    Bounds b = t->contentBounds();
    const double kx = sc.w / 768.0, ky = sc.h / 1024.0;
    int x0 = std::max(1, int(b.xMin * kx)), x1 = std::min(sc.w - 1, int(b.xMax * kx));
    int y0 = std::max(1, int(b.yMin * ky)), y1 = std::min(sc.h - 1, int(b.yMax * ky));
    auto letter = [&](int x, int y) { return std::memcmp(all.at(x, y), without.at(x, y), 3) != 0; };
    long rim = 0, dark = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        if (letter(x, y) || !(letter(x - 1, y) || letter(x + 1, y) || letter(x, y - 1) || letter(x, y + 1))) continue;
        const uint8_t* p = all.at(x, y);
        ++rim;
        dark += p[0] * 30 + p[1] * 59 + p[2] * 11 < 100 * 100;
      }
    ASSERT_GT(rim, 100);
    EXPECT_GT(double(dark) / rim, 0.8) << "the score's letters are not set off from what lies under them";
  }
  back();
  EXPECT_EQ(scene(), "menu");
}

TEST_P(Screens, RollAndItsTouchArea) {
  launchOn(GetParam());
  const float sx = (float)app().scX, sy = (float)app().scY;
  enter("scena_rotolo");
  ms(300);
  expectVisible({"backKey", "rotolo", "carta", "corpo_rotolo", "nubikTestaR", "displaySec", "labelSec",
                 "displayMetri", "labelMetres"});
  expectAt("corpo_rotolo", 384 + 190 * sx, 512 + 180 * sy, sx, sy);
  expectAt("nubikTestaR", 384 + 38 * sx, 512 + 22 * sy, 0.9f * sx, 0.9f * sy);
  expectOnBackdrop("carta", 384, 615);
  // The strip, x 152 … 360 from y 357 on the tablet (and where the backdrop
  // puts those points elsewhere): a touch beside it inside the paper's
  // picture is not the paper's.
  struct Case { float x, y; bool paper; } cases[] = {{140, 600, false}, {370, 600, false}, {250, 340, false},
                                                    {160, 600, true},  {350, 370, true},  {250, 1000, true}};
  for (const Case& c : cases) {
    int before = roll().touchSerial;
    nb::Point p = nb::onPicture(*obj("background"), c.x, c.y);
    tap(p.x, p.y);
    EXPECT_EQ(roll().touchSerial - before, c.paper ? 1 : 0) << c.x << "," << c.y;
  }
  for (int i = 0; i < 40 * 60 && !roll().gameOver; ++i) frame();
  ASSERT_TRUE(roll().gameOver);
  ms(300);
  expectVisible({"scorePlate", "scoreText"});
  back();
  EXPECT_EQ(scene(), "menu");
}

TEST_P(Screens, Sleep) {
  launchOn(GetParam());
  const float sx = (float)app().scX, sy = (float)app().scY;
  enter("scena_dorme");
  ms(3000);
  expectVisible({"backKey", "nubikD", "baseBarra", "barra"});
  expectAt("nubikD", 384, 512, sx, sy);
  // The bar is in canvas units whatever the screen: left edge 134, top 970.
  Bounds b = obj("barra")->contentBounds();
  EXPECT_NEAR(b.xMin, 134, 1e-3);
  EXPECT_NEAR(b.yMin, 970, 1e-3);
  EXPECT_NEAR(b.xMax - b.xMin, 500 - 2 * 10, 1e-3);
  back();
  EXPECT_EQ(scene(), "menu");
}

INSTANTIATE_TEST_SUITE_P(ThreeScreens, Screens, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

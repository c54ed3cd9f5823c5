// What the card gesture needs of the engine: every touch on one object
// while it holds them, and a picture decoded elsewhere shown as an image.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/fake_platform.h"

using namespace nb;

namespace {

struct Seen {
  std::vector<std::string> log;
  TouchFn handler(const std::string& who) {
    return [this, who](const TouchEvent& t) {
      log.push_back(who + " " + phaseName(t.phase) + " " + std::to_string(t.id));
      return true;
    };
  }
};

} // namespace

TEST(FocusOfEveryTouch, ReachesTheHolderWhereverItLandsUntilReleased) {
  FakePlatform p;
  Engine e(p);
  e.setMultitouch(true);
  Seen seen;
  Ref pet = e.newRect(e.stage, 100, 100, 50, 50);
  pet->onTouch = seen.handler("pet");
  Ref key = e.newRect(e.stage, 500, 500, 50, 50);
  key->onTouch = seen.handler("key");
  e.setFocusAll(pet);
  EXPECT_EQ(e.focusAll(), pet.get());
  e.touch(Phase::Began, 1, 100, 100);
  e.touch(Phase::Began, 2, 500, 500); // on the key: still the pet's
  e.touch(Phase::Moved, 2, 510, 500);
  e.touch(Phase::Ended, 2, 510, 500);
  e.step();
  EXPECT_EQ(seen.log, (std::vector<std::string>{"pet began 1", "pet began 2", "pet moved 2", "pet ended 2"}));
  // Released: the key answers again.
  seen.log.clear();
  e.setFocusAll(nullptr);
  EXPECT_EQ(e.focusAll(), nullptr);
  e.touch(Phase::Began, 3, 500, 500);
  e.step();
  EXPECT_EQ(seen.log, std::vector<std::string>{"key began 3"});
  // A holder that is removed holds nothing.
  seen.log.clear();
  e.setFocusAll(pet);
  pet->removeSelf();
  EXPECT_EQ(e.focusAll(), nullptr);
  e.touch(Phase::Began, 4, 500, 500);
  e.step();
  EXPECT_EQ(seen.log, std::vector<std::string>{"key began 4"});
}

TEST(FocusOfEveryTouch, OneFingerAtATimeWithoutMultitouch) {
  FakePlatform p;
  Engine e(p);
  Seen seen;
  Ref pet = e.newRect(e.stage, 100, 100, 50, 50);
  pet->onTouch = seen.handler("pet");
  e.setFocusAll(pet);
  e.touch(Phase::Began, 1, 100, 100);
  e.touch(Phase::Began, 2, 300, 300); // a second finger is not followed
  e.touch(Phase::Ended, 1, 100, 100);
  e.step();
  EXPECT_EQ(seen.log, (std::vector<std::string>{"pet began 1", "pet ended 1"}));
}

TEST(PictureFromOutside, ShownAtItsPixelSizeWithAnIdOfItsOwn) {
  FakePlatform p;
  Engine e(p);
  auto t = std::make_shared<Texture>();
  t->width = 40, t->height = 30;
  t->pixels.assign(40 * 30 * 4, 255);
  Ref a = e.newImage(e.stage, t);
  EXPECT_EQ(a->width, 40);
  EXPECT_EQ(a->height, 30);
  EXPECT_NE(t->id, 0u);
  Ref b = e.newImage(e.stage, t, 80, 60);
  EXPECT_EQ(b->width, 80);
  a->x = 100, a->y = 100;
  DrawList dl;
  e.buildDrawList(dl, 768, 1024);
  ASSERT_FALSE(dl.quads.empty());
  EXPECT_EQ(dl.quads.front().tex, t.get());
  EXPECT_FLOAT_EQ(dl.quads.front().x[0], 80);
}

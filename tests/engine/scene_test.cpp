// Scene manager: phases, building inside the request, discarding scenes and
// everything a destroyed scene owned.
#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

using namespace nb;

namespace {

struct Probe : Scene {
  std::string* log;
  std::string tag;
  std::function<void(Probe&)> onCreate;
  Probe(std::string* l, std::string t) : log(l), tag(std::move(t)) {}
  void create() override {
    *log += tag + ".create ";
    if (onCreate) onCreate(*this);
  }
  void show(ScenePhase p) override { *log += tag + (p == ScenePhase::Will ? ".willShow " : ".didShow "); }
  void hide(ScenePhase p) override { *log += tag + (p == ScenePhase::Will ? ".willHide " : ".didHide "); }
  void destroy() override { *log += tag + ".destroy "; }
};

} // namespace

TEST(Scenes, PhasesInOrderAndBuiltInsideTheRequest) {
  std::string log; // outlives the engine, whose scenes write to it as they go
  FakePlatform p;
  Engine e(p);
  e.addScene("menu", [&](Engine&) { return std::make_unique<Probe>(&log, "m"); });
  e.addScene("game", [&](Engine&) {
    auto s = std::make_unique<Probe>(&log, "g");
    s->onCreate = [&](Probe& self) {
      EXPECT_EQ(e.currentScene(), &self);
      e.removeScene("menu"); // a scene discards the one it came from while it is built
    };
    return s;
  });
  e.gotoScene("menu");
  EXPECT_EQ(log, "m.create m.willShow m.didShow ");
  log.clear();
  e.gotoScene("game");
  EXPECT_EQ(e.currentSceneName(), "game");
  EXPECT_EQ(log, "m.willHide g.create m.destroy g.willShow g.didShow ");
  EXPECT_EQ(e.scene("menu"), nullptr);
  log.clear();
  e.gotoScene("menu"); // rebuilt from scratch
  EXPECT_EQ(log, "g.willHide m.create g.didHide m.willShow m.didShow ");
  log.clear();
  e.removeHidden();
  EXPECT_EQ(log, "g.destroy ");
  e.gotoScene("nowhere");
  EXPECT_EQ(e.currentSceneName(), "menu");
}

TEST(Scenes, DestroyedSceneLosesObjectsTimersTweensAndListeners) {
  std::string log; // outlives the engine, whose scenes write to it as they go
  FakePlatform p;
  Engine e(p);
  int fired = 0;
  Ref kept;
  e.addScene("a", [&](Engine&) {
    auto s = std::make_unique<Probe>(&log, "a");
    s->onCreate = [&](Probe& self) {
      Ref r = e.newRect(self.view, 0, 0, 10, 10);
      r->name = "thing";
      kept = r;
      e.after(100, [&] { ++fired; });
      e.every(10, 0, [&](int) { ++fired; });
      e.onFrame([&] { ++fired; });
      TweenDef d;
      d.time = 100;
      d.x = 50;
      d.onComplete = [&] { ++fired; };
      e.tween(r, d);
      Sequence q{"q", nullptr, 1, 2, {}, 100, 0, ""};
      Ref sp = e.newSprite(nullptr, fakeSheet(2), {q});
      sp->play();
      sp->addListener([&](const SpriteEvent&) { ++fired; });
    };
    return s;
  });
  e.addScene("b", [&](Engine&) { return std::make_unique<Probe>(&log, "b"); });
  e.gotoScene("a");
  e.gotoScene("b");
  e.removeScene("a");
  steps(e, 30);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(kept->removed);
  EXPECT_EQ(e.find("thing"), nullptr);
  EXPECT_EQ(e.pendingTimers(), 0);
}

TEST(Scenes, AHandlerMayLeaveForASceneThatDiscardsItsOwnScene) {
  // A key of "a" goes to "b", whose build discards "a"; the key's handler
  // then still reads its scene's members.
  struct A : Scene {
    std::string label = "still here";
    std::string* seen;
    explicit A(std::string* s) : seen(s) {}
    void create() override {
      Ref key = eng->newRect(view, 50, 50, 100, 100);
      key->onTouch = [this](const TouchEvent&) {
        eng->gotoScene("b");
        *seen = label; // this scene is destroyed by now, but not yet freed
        return true;
      };
    }
  };
  struct B : Scene {
    void create() override { eng->removeScene("a"); }
  };
  std::string seen;
  FakePlatform p;
  Engine e(p);
  e.addScene("a", [&](Engine&) { return std::make_unique<A>(&seen); });
  e.addScene("b", [](Engine&) { return std::make_unique<B>(); });
  e.gotoScene("a");
  e.touch(Phase::Began, 1, 50, 50);
  e.step();
  EXPECT_EQ(seen, "still here");
  EXPECT_EQ(e.currentSceneName(), "b");
  EXPECT_EQ(e.scene("a"), nullptr);
}

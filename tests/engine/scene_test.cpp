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

TEST(Scenes, ASceneWhoseFilesAreNotInYetIsBuiltWhenTheyComeOnTheSameFrame) {
  // A platform that has the files of "game" only once `in` is set. A key
  // asks for "game" in the first of two touches of a frame that also has a
  // timer due: nothing more of that frame happens until the files are in,
  // the frame clock stands still, and then the frame goes on from the
  // handler as it would have: the scene is built, the second touch and the
  // timer are delivered, on the frame that asked.
  struct Waiting : FakePlatform {
    bool in = false;
    int asked = 0;
    bool sceneReady(const std::string& s) override { ++asked; return s != "game" || in; }
  };
  std::string log;
  Waiting p;
  Engine e(p);
  e.addScene("menu", [&](Engine& eng) {
    auto s = std::make_unique<Probe>(&log, "m");
    s->onCreate = [&](Probe& self) {
      Ref key = eng.newRect(self.view, 50, 50, 100, 100);
      key->onTouch = [&](const TouchEvent& t) {
        if (t.phase == Phase::Began) log += "key ", eng.gotoScene("game");
        return true;
      };
    };
    return s;
  });
  e.addScene("game", [&](Engine& eng) {
    auto s = std::make_unique<Probe>(&log, "g");
    s->onCreate = [&](Probe& self) {
      Ref all = eng.newRect(self.view, 384, 512, 768, 1024);
      all->onTouch = [&](const TouchEvent& t) { log += "touch@" + std::to_string(eng.frameCount()) + " "; (void)t; return true; };
    };
    return s;
  });
  e.setMultitouch(true);
  e.gotoScene("menu");
  e.after(3 * kFrameMs, [&] { log += "timer@" + std::to_string(e.frameCount()) + " "; });
  steps(e, 2);
  log.clear();
  e.touch(Phase::Began, 1, 50, 50);
  e.touch(Phase::Began, 2, 500, 500);
  e.step();
  EXPECT_EQ(log, "key ");
  EXPECT_EQ(e.waitingScene(), "game");
  EXPECT_EQ(e.frameCount(), 3);
  EXPECT_EQ(e.quietFrames(10), 0);
  steps(e, 5);  // still not in: nothing happens
  EXPECT_EQ(log, "key ");
  EXPECT_EQ(e.frameCount(), 3);
  EXPECT_EQ(e.currentSceneName(), "menu");
  p.in = true;
  e.step();
  EXPECT_FALSE(e.waiting());
  EXPECT_EQ(e.currentSceneName(), "game");
  EXPECT_EQ(log, "key m.willHide g.create m.didHide g.willShow g.didShow touch@3 timer@3 ");
  EXPECT_EQ(e.frameCount(), 3);
  e.step();
  EXPECT_EQ(e.frameCount(), 4);
  // A scene already built is not waited for.
  int asked = p.asked;
  e.gotoScene("menu");
  EXPECT_EQ(e.currentSceneName(), "menu");
  EXPECT_EQ(p.asked, asked);
}

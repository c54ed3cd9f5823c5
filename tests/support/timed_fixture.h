// The app started headless for the timed scenes: the home fixture on a
// screen of a chosen size, with helpers to enter a scene from the bar, pull,
// swipe and read the saved record.
#pragma once
#include "tests/support/home_fixture.h"

#include "care/sleep.h"
#include "games/race.h"
#include "games/roll.h"

namespace nbtest {

class TimedTest : public HomeTest {
protected:
  void launchOn(Screen s, const std::function<void(Record&)>& edit = {}) {
    launchApp(s.w, s.h, edit);
    frames(2);
  }
  void launchWith(const std::function<void(Record&)>& edit) { launchOn(kScreens[0], edit); }
  // Levels at 50 so that every gain shows, stamps at launch.
  static void halfLevels(Record& r) {
    r.levelSalute = r.levelFelicita = r.levelEnerigia = r.levelFame = 50;
  }

  void enter(const std::string& sceneName) {
    tapObj(sceneName);
    ASSERT_EQ(scene(), sceneName);
  }
  void back() { tap(80, 60); }

  RaceScene& race() {
    RaceScene* r = raceScene(eng());
    if (!r) throw std::runtime_error("the race is not built");
    return *r;
  }
  RollScene& roll() {
    RollScene* r = rollScene(eng());
    if (!r) throw std::runtime_error("the roll game is not built");
    return *r;
  }
  SleepScene& sleep() {
    SleepScene* s = sleepScene(eng());
    if (!s) throw std::runtime_error("the sleep scene is not built");
    return *s;
  }

  // One touch: began at (x, y), `moves` moved events evenly to (x2, y2), one
  // per frame, then ended there.
  void stroke(float x, float y, float x2, float y2, int moves) {
    eng().touch(Phase::Began, 1, x, y);
    frame();
    for (int i = 1; i <= moves; ++i) {
      float k = (float)i / moves;
      eng().touch(Phase::Moved, 1, x + (x2 - x) * k, y + (y2 - y) * k);
      frame();
    }
    eng().touch(Phase::Ended, 1, x2, y2);
    frame();
  }

  nlohmann::json saved() { return readRecord(docs); }
  int64_t nowSec() { return app().now(); }
};

} // namespace nbtest

// The race: speed from swipes, the metres and the clock, the end with its
// record, and what leaving pays.
#include "tests/support/timed_fixture.h"

using namespace nbtest;

namespace {

class Race : public TimedTest {
protected:
  // Plays the race untouched to its end.
  void runToEnd() {
    for (int i = 0; i < 40 * 60 && !race().raceOver; ++i) frame();
    ASSERT_TRUE(race().raceOver);
  }
  // A touch in the swipe zone that moves sideways to and fro `moves` times,
  // each move 310 points from where it began (so each one counts).
  void longSwipe(int moves) {
    eng().touch(Phase::Began, 1, 40, 700);
    frame();
    for (int i = 0; i < moves; ++i) {
      eng().touch(Phase::Moved, 1, i % 2 ? 350.f : 352.f, 700);
      frame();
    }
    eng().touch(Phase::Ended, 1, 350, 700);
    frame();
  }
  // Strokes across the lower screen, to and fro as the help strip shows,
  // each 500 ms long and followed by a 400 ms pause, to the end.
  void strokesWithPauses() {
    for (int i = 0; i < 60 && !race().raceOver; ++i) {
      stroke(i % 2 ? 680.f : 100.f, 800, i % 2 ? 100.f : 680.f, 800, 30);
      ms(400);
    }
  }
  // One touch that zigzags from side to side to the end, never lifted.
  void zigzag() {
    float x = 100, step = 580.f / 30;
    eng().touch(Phase::Began, 1, x, 800);
    frame();
    for (int i = 0; i < 40 * 60 && !race().raceOver; ++i) {
      if (x + step > 680 || x + step < 100) step = -step;
      x += step;
      eng().touch(Phase::Moved, 1, x, 800);
      frame();
    }
    eng().touch(Phase::Ended, 1, x, 800);
    frame();
  }
};

} // namespace

// Three ways a child plays it, each for a whole race: no touch at all, the
// strokes the help strip shows with a pause after each, one long zigzag.
// Swiping runs farther than standing by, and standing by still gives about
// a metre a second.
TEST_F(Race, SwipingRunsFartherThanNotTouching) {
  struct Style {
    const char* name;
    std::function<void()> play;
    int metres = 0;
  } styles[] = {{"no touch", [this] { runToEnd(); }},
                {"strokes with pauses", [this] { strokesWithPauses(); }},
                {"one zigzag", [this] { zigzag(); }}};
  for (Style& s : styles) {
    SCOPED_TRACE(s.name);
    host.reset();
    launchWith(halfLevels);
    enter("scena_corsa");
    s.play();
    ASSERT_TRUE(race().raceOver);
    s.metres = race().metres;
  }
  EXPECT_GE(styles[0].metres, 28);
  EXPECT_LE(styles[0].metres, 30);
  for (int i = 1; i < 3; ++i)
    EXPECT_GT(styles[i].metres, styles[0].metres) << styles[i].name << " against " << styles[0].name;
}

TEST_F(Race, WithoutATouchSheRunsAtLevelTwoAndFinishesWithARecord) {
  launchWith(halfLevels);
  const double base = app().levelSalute; // after the start's decay
  enter("scena_corsa");
  EXPECT_EQ(sounding("music/StoryTime_LO.mp3"), 1);
  frames(2);
  EXPECT_EQ(race().vRif, 2);
  EXPECT_EQ(race().nubik->sequenceName(), "run_2");
  int hops = 0;
  bool hopping = false;
  std::vector<int> shown;
  for (int i = 0; i < 40 * 60 && !race().raceOver; ++i) {
    frame();
    std::string s = race().displaySec->text;
    if (shown.empty() || std::to_string(shown.back()) != s) shown.push_back(std::stoi(s));
    ASSERT_EQ(s.size(), 2u) << s;
    bool h = sounding("sounds/hophop.mp3") > 0;
    if (h && !hopping) ++hops;
    hopping = h;
  }
  ASSERT_TRUE(race().raceOver);
  // One metre a second: close to 30, with the hop at the 10th and 20th.
  EXPECT_GE(race().metres, 28);
  EXPECT_LE(race().metres, 30);
  EXPECT_EQ(race().displayMetri->text, std::to_string(race().metres));
  EXPECT_EQ(hops, race().metres / 10);
  EXPECT_GE(hops, 2);
  EXPECT_EQ(shown.back(), 0);
  EXPECT_EQ(race().displaySec->text, "00");
  EXPECT_EQ(sounding("sounds/gong.mp3"), 1);
  EXPECT_EQ(race().nubik->sequenceName(), "run_1");
  ASSERT_TRUE(race().banner);
  EXPECT_TRUE(race().scorePlate && race().scoreText);
  EXPECT_EQ(race().scoreText->text, std::to_string(race().metres) + " m.");
  EXPECT_EQ(saved()["corsa_Score"].get<double>(), race().metres);
  // Nothing counts after the gong.
  int m = race().metres;
  longSwipe(10);
  ms(3000);
  EXPECT_EQ(race().metres, m);
  EXPECT_EQ(race().vInst, 1);

  back();
  EXPECT_EQ(scene(), "menu");
  EXPECT_DOUBLE_EQ(app().levelSalute, base + 40);
  EXPECT_DOUBLE_EQ(app().levelEnerigia, base + 40);
  EXPECT_EQ(app().countJigsaw, 5);
  auto r = saved();
  EXPECT_DOUBLE_EQ(r["levelSalute"].get<double>(), base + 40);
  EXPECT_EQ(r["countJigsaw"], 5);
  EXPECT_EQ(r["timeSalute"].get<int64_t>(), nowSec());
  EXPECT_EQ(r["timeEnerigia"].get<int64_t>(), nowSec());
  // Only the race's own sounds stopped: the home music plays, the click goes on.
  EXPECT_EQ(sounding("music/StoryTime_LO.mp3") + sounding("sounds/gong.mp3"), 0);
  EXPECT_EQ(sounding("music/music_home02.mp3"), 1);
  EXPECT_EQ(sounding("sounds/click_2.mp3"), 1);
}

TEST_F(Race, ARecordMustBeBeatenNotEqualled) {
  // The untouched race gives the same distance every time.
  launchWith(halfLevels);
  enter("scena_corsa");
  runToEnd();
  const int score = race().metres;
  struct Case { int record; bool banner; double gain; } cases[] = {{score, false, 20}, {score - 1, true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    host.reset();
    launchWith([&](Record& r) {
      halfLevels(r);
      r.corsa_Score = c.record;
    });
    const double base = app().levelSalute;
    enter("scena_corsa");
    runToEnd();
    EXPECT_EQ(race().metres, score);
    EXPECT_EQ(race().recordShown, c.banner);
    EXPECT_EQ(race().banner != nullptr, c.banner);
    EXPECT_EQ(saved()["corsa_Score"].get<double>(), c.banner ? score : c.record);
    back();
    EXPECT_DOUBLE_EQ(app().levelSalute, base + c.gain);
    EXPECT_DOUBLE_EQ(app().levelEnerigia, base + c.gain);
    EXPECT_EQ(app().countJigsaw, 5);
  }
}

TEST_F(Race, OnlyLongSidewaysMovesRaiseTheSpeed) {
  struct Case { float dx, dy; double vInst; } cases[] = {
      {350, 0, 1 + 5 * 0.08},  // moves past 300 points sideways: the last five of ten count
      {-350, 0, 1 + 5 * 0.08}, // either way
      {300, 0, 1},             // 300 is not more than 300
      {0, -500, 1},            // upwards
      {320, 330, 1},           // more down than sideways
  };
  launchWith(halfLevels);
  enter("scena_corsa");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    ms(1500); // any earlier speed has decayed
    ASSERT_EQ(race().vInst, 1);
    float x = c.dx < 0 ? 700 : 50, y = c.dy > 0 ? 450 : 950; // every point inside the zone
    // Ten moves, the last five beyond 300 points for the long ones.
    eng().touch(Phase::Began, 1, x, y);
    frame();
    for (int i = 1; i <= 10; ++i) {
      float k = i <= 5 ? 0.8f * i / 5 : 1;
      eng().touch(Phase::Moved, 1, x + c.dx * k, y + c.dy * k);
      frame();
    }
    EXPECT_NEAR(race().vInst, c.vInst, 1e-9);
    eng().touch(Phase::Ended, 1, x + c.dx, y + c.dy);
    frame();
  }
}

TEST_F(Race, SpeedCapsAtElevenDecaysAndKeepsHerStride) {
  launchWith(halfLevels);
  enter("scena_corsa");
  frames(2);
  int metres = race().metres;
  // While the level keeps changing, the metres still come at the pace of
  // the moment: `run` adds up the share of a metre of each frame.
  double run = 0;
  std::string seq = race().nubik->sequenceName();
  int place = race().nubik->framePlace();
  int changes = 0;
  eng().touch(Phase::Began, 1, 40, 700);
  frame();
  for (int i = 0; i < 200; ++i) {
    eng().touch(Phase::Moved, 1, i % 2 ? 350.f : 352.f, 700);
    frame();
    const Ref& n = race().nubik;
    if (n->sequenceName() != seq) {
      ++changes;
      // The new pace goes on from her step, or the one after it.
      // (at the fastest paces one frame of the app can show two of hers)
      int step = (n->framePlace() - place + 18) % 18;
      EXPECT_LE(step, 2)
          << seq << " " << place << " -> " << n->sequenceName() << " " << n->framePlace();
      seq = n->sequenceName();
    }
    place = n->framePlace();
    run += kFrameMs / (2000.0 / race().vRif);
    EXPECT_LE(race().vInst, 11);
  }
  EXPECT_NEAR(race().metres - metres, run, 1.5);
  EXPECT_EQ(race().vInst, 11);
  EXPECT_EQ(race().vRif, 21);
  EXPECT_EQ(race().nubik->sequenceName(), "run_21");
  EXPECT_EQ(changes, 19);
  // At the top pace metres come every 2000 / 21 ms.
  metres = race().metres;
  ms(2000 / 21.0 * 10 + 1);
  EXPECT_GE(race().metres - metres, 8);
  eng().touch(Phase::Ended, 1, 350, 700);
  frame();
  // Decay: 0.5 every 200 ms once the swipes stop, down to 1.
  ms(200 * 21);
  EXPECT_EQ(race().vInst, 1);
  EXPECT_EQ(race().vRif, 2);
}

TEST_F(Race, LeavingPaysByTheTimeRunOnceWhicheverWayItLeaves) {
  struct Case { const char* how; double seconds; double gain; } cases[] = {
      {"back", 0, 0}, {"back", 15, 10}, {"suspend", 15, 10}, {"suspend+back", 15, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " after " + std::to_string(c.seconds));
    host.reset();
    launchWith(halfLevels);
    const double base = app().levelSalute;
    enter("scena_corsa");
    // Whole seconds of the clock: the race started at the entry's second.
    while (nowSec() - race().startTime < c.seconds) frame();
    frame();
    std::string how = c.how;
    if (how == "back") back();
    else {
      if (how == "suspend+back") eng().touch(Phase::Began, 1, 80, 60); // the press lands in the same frame
      host->suspend();
      frame();
      eng().touch(Phase::Ended, 1, 80, 60);
      frame();
    }
    EXPECT_EQ(scene(), "menu");
    EXPECT_NEAR(app().levelSalute, base + c.gain, 1e-9);
    EXPECT_NEAR(app().levelEnerigia, base + c.gain, 1e-9);
    EXPECT_EQ(app().countJigsaw, 4);
    auto r = saved();
    EXPECT_NEAR(r["levelSalute"].get<double>(), base + c.gain, 1e-9);
    EXPECT_NEAR(r["levelEnerigia"].get<double>(), base + c.gain, 1e-9);
    EXPECT_EQ(r["countJigsaw"], 4);
    EXPECT_EQ(r["timeSalute"].get<int64_t>(), nowSec());
    if (how != "back") {
      host->resume();
      frame();
      EXPECT_EQ(scene(), "menu");
    }
  }
}

TEST_F(Race, SuspendOnTheResultScreenPaysLikeTheBackKey) {
  launchWith(halfLevels);
  const double base = app().levelSalute;
  enter("scena_corsa");
  runToEnd();
  host->suspend();
  frame();
  EXPECT_EQ(scene(), "menu");
  EXPECT_DOUBLE_EQ(app().levelSalute, base + 40);
  EXPECT_EQ(app().countJigsaw, 5);
  EXPECT_EQ(plat->notifications.size(), 4u); // the app still schedules its reminders
}

// A late frame or a clock moved forwards can jump past zero; a clock set back
// makes the elapsed time negative. The race still ends, shows "00" at most,
// and never pays below zero.
TEST_F(Race, MovedClocksNeitherSkipTheEndNorPayBelowZero) {
  launchWith(halfLevels);
  const double base = app().levelSalute;
  enter("scena_corsa");
  ms(5000);
  plat->advance(-100);
  frame();
  EXPECT_EQ(race().secondi, 30);
  EXPECT_EQ(race().displaySec->text, "30");
  back();
  EXPECT_DOUBLE_EQ(app().levelSalute, base);
  EXPECT_DOUBLE_EQ(app().levelEnerigia, base);

  enter("scena_corsa");
  ms(3000);
  plat->advance(3600);
  frame();
  EXPECT_EQ(race().secondi, 0);
  EXPECT_EQ(race().displaySec->text, "00");
  frame();
  EXPECT_TRUE(race().raceOver);
  back();
  EXPECT_DOUBLE_EQ(app().levelSalute, base + 40); // a first distance is a record
}

// The dance scene driven headless: free play, a game won by repeating the
// series read from the dump, a wrong press, the time bar running out, the
// toggle, the rewards and saves, and leaving in the middle of a game.
#include "tests/support/game_fixture.h"

#include "games/dance.h"
#include "kit/shuffle.h"

using namespace nbtest;

namespace {

const int kMoveMs[6] = {1200, 1200, 800, 1000, 1200, 1200};

class DanceTest : public GameTest {
protected:
  DanceScene& dance() {
    auto* d = dynamic_cast<DanceScene*>(eng().scene("scena_dance"));
    if (!d) throw std::runtime_error("the dance scene is not built");
    return *d;
  }
  void enter(Screen s = {768, 1024}, const std::function<void(Record&)>& edit = {}) {
    launchOn(s, edit);
    ms(300);
    tapObj("scena_dance");
    ASSERT_EQ(scene(), "scena_dance");
  }
  void press(int n) { tapObj("lettera_" + std::to_string(n)); }
  // Steps frames until `cond` holds; false when it has not within `maxMs`.
  bool until(const std::function<bool()>& cond, double maxMs = 30000) {
    for (double t = 0; t <= maxMs; t += kFrameMs) {
      if (cond()) return true;
      frame();
    }
    return cond();
  }
  bool awaitingAnswer() { return dance().gameMode && dance().buttonsActive && dance().barra; }
  // Presses the toggle and waits until the first demonstration is over.
  std::vector<int> startGame() {
    tapObj("toggle");
    EXPECT_TRUE(until([&] { return awaitingAnswer(); }, 5000));
    std::vector<int> series = globals()["dance"]["listGioco"].get<std::vector<int>>();
    return series;
  }
  int litCount() {
    nlohmann::json g = globals();
    int n = 0;
    for (auto& l : g["dance"]["buttonsLit"]) n += l.get<bool>();
    return n;
  }
  bool lit(int n) { return obj("lettera_" + std::to_string(n))->strokeWidth == 3; }
};

class DanceOnScreen : public DanceTest, public ::testing::WithParamInterface<Screen> {};

} // namespace

// Every button makes her dance its own move, lit with its colour and a white
// outline; a press during a move starts the next move at once; at the end she
// goes back to her bounce and the button goes dim.
TEST_F(DanceTest, FreePlayDancesEachButtonsMove) {
  enter();
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  EXPECT_TRUE(obj("nubik")->isPlaying());
  EXPECT_EQ(sounding("music/disco.mp3"), 1);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    press(n);
    EXPECT_EQ(obj("nubik")->sequenceName(), "dance_" + std::to_string(n));
    EXPECT_TRUE(obj("nubik")->isPlaying());
    EXPECT_TRUE(lit(n));
    EXPECT_EQ(litCount(), 1);
    const DanceButton& b = kDanceButtons[n - 1];
    Color t = obj("lettera_" + std::to_string(n))->tint;
    EXPECT_NEAR(t.r * 255, b.lit[0], 0.5);
    EXPECT_NEAR(t.g * 255, b.lit[1], 0.5);
    EXPECT_NEAR(t.b * 255, b.lit[2], 0.5);
    EXPECT_EQ(sounding("sounds/plop.mp3"), 1);
    EXPECT_TRUE(dance().buttonsActive);
    ms(300);
  }
  EXPECT_DOUBLE_EQ(dance().pressBonus, 3.0);
  // The last move plays to its end.
  ms(kMoveMs[5]);
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  EXPECT_TRUE(obj("nubik")->isPlaying());
  EXPECT_EQ(litCount(), 0);
  EXPECT_EQ(obj("lettera_6")->strokeWidth, 0);
}

// A game won over twelve rounds: the series comes from the dump and is
// repeated round by round. The win saves the happiness of the presses plus
// 40 and one step of the jigsaw counter, and the next home screen unlocks
// the second picture. Laid out where it belongs on every screen.
TEST_P(DanceOnScreen, GameWonOverTwelveRoundsSavesTheRewards) {
  enter(GetParam(), [](Record& r) {
    r.levelFelicita = 10;
    r.countJigsaw = 7;
  });
  // Positions are canvas points; sizes follow the scale factors.
  for (int n = 1; n <= 6; ++n) {
    Ref b = obj("lettera_" + std::to_string(n));
    EXPECT_FLOAT_EQ(b->x, kDanceButtons[n - 1].x);
    EXPECT_FLOAT_EQ(b->y, kDanceButtons[n - 1].y);
    EXPECT_NEAR(bounds(b->name).xMax - bounds(b->name).xMin, 167 * 0.7f * sx(), 0.01);
    EXPECT_NEAR(bounds(b->name).yMax - bounds(b->name).yMin, 167 * 0.7f * sy(), 0.01);
  }
  EXPECT_NEAR(midX(bounds("toggle")), 120, 0.01);
  EXPECT_NEAR(midY(bounds("toggle")), 904, 0.01);
  EXPECT_NEAR(bounds("toggle").xMax - bounds("toggle").xMin, 200 * sx(), 0.01);
  EXPECT_FLOAT_EQ(obj("nubik")->x, 404);
  EXPECT_FLOAT_EQ(obj("nubik")->y, 442);
  EXPECT_FLOAT_EQ(obj("nubik")->xScale, sx());

  const double level0 = app().levelFelicita;  // after the start-up's decay
  std::vector<int> series = startGame();
  ASSERT_EQ(series.size(), 12u);
  std::vector<int> sorted = series;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
  // The time bar: top-left corner at (134, 970), 500 x 40 scaled.
  Bounds bar = bounds("barra");
  EXPECT_NEAR(bar.xMin, 134, 0.01);
  EXPECT_NEAR(bar.yMin, 970, 0.01);
  EXPECT_NEAR(bar.xMax - bar.xMin, 500 * sx(), 0.01);
  EXPECT_NEAR(bar.yMax - bar.yMin, 40 * sy(), 0.01);
  EXPECT_EQ(obj("displayMosse")->text, "12");

  float barLeft = 0;
  for (int round = 1; round <= 12; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(until([&] { return awaitingAnswer(); })) << "no answer awaited";
    barLeft = dance().barWidth();
    EXPECT_EQ(dance().indexCount, round);
    for (int i = 0; i < round; ++i) {
      ASSERT_TRUE(until([&] { return dance().buttonsActive; }));
      press(series[i]);
      EXPECT_FALSE(dance().buttonsActive) << "buttons rest while the pressed move plays";
    }
    if (round < 12) {
      ASSERT_TRUE(until([&] { return obj("nubik")->sequenceName() == "base_dance_2"; }));
      EXPECT_EQ(obj("displayMosse")->text, std::to_string(12 - round));
    }
  }
  ASSERT_TRUE(until([&] { return eng().find("WellDone") != nullptr; }));
  EXPECT_EQ(sounding("sounds/applause.mp3"), 1);
  EXPECT_FALSE(dance().gameMode);
  EXPECT_TRUE(dance().buttonsActive);
  EXPECT_EQ(eng().find("gameGroup"), nullptr);
  EXPECT_GT(barLeft, 2) << "the last round began before the bar ran out";
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  EXPECT_EQ(app().countJigsaw, 8);
  // 78 accepted presses of 0.5 and the win's 40.
  EXPECT_DOUBLE_EQ(app().levelFelicita, level0 + 39 + 40);
  nlohmann::json rec = readRecord(docs);
  EXPECT_EQ(rec["countJigsaw"], 8);
  EXPECT_DOUBLE_EQ(rec["levelFelicita"].get<double>(), level0 + 79);
  EXPECT_EQ(rec["timeFelicita"].get<int64_t>(), app().now());
  // The toggle turns back to its start face and keeps its size.
  ms(450);
  EXPECT_TRUE(dance().startFace);
  EXPECT_FLOAT_EQ(obj("toggle")->xScale, sx());
  expectVisible({"WellDone"});
  // The message stays until the next accepted press.
  press(2);
  EXPECT_EQ(eng().find("WellDone"), nullptr);

  tapObj("backKey");
  ASSERT_EQ(scene(), "menu");
  EXPECT_EQ(app().puzzleFree, 2);
  EXPECT_EQ(readRecord(docs)["puzzleOpen"][1], 1);
  EXPECT_DOUBLE_EQ(readRecord(docs)["levelFelicita"].get<double>(), level0 + 79.5);
}

// In a game, the screen shows the dancer, the six buttons (one lit), the
// toggle, the moves left and the time bar where their bounds say.
TEST_P(DanceOnScreen, GameScreenShowsEveryObjectInItsBounds) {
  enter(GetParam());
  startGame();
  press(dance().listGioco[0]);
  expectVisible({"nubik", "lettera_1", "lettera_2", "lettera_3", "lettera_4", "lettera_5", "lettera_6", "toggle",
                 "displayMosse", "barra", "backKey"});
  // The lit button's white outline follows the rounded tile: along its
  // straight edges and round its corners, not across the picture's square
  // corners outside it. The tile lies 5 pixels inside the 167-pixel picture,
  // with corners of 28.
  int n = dance().listGioco[0];
  Ref b = obj("lettera_" + std::to_string(n));
  Image on = render();
  b->strokeWidth = 0;
  Image off = render();
  b->strokeWidth = 3;
  Bounds e = b->contentBounds();
  const float kx = (e.xMax - e.xMin) / 167, ky = (e.yMax - e.yMin) / 167; // canvas units per picture pixel
  const float edgeY = e.yMin + 5 * ky;
  Bounds topEdge{e.xMin + 40 * kx, edgeY - 1, e.xMax - 40 * kx, edgeY + 1};
  EXPECT_GE(changed(on, off, topEdge), 0.5) << "no outline along the lit tile's top edge";
  for (float cx : {e.xMin, e.xMax - 5 * kx})
    for (float cy : {e.yMin, e.yMax - 5 * ky}) {
      Bounds square{cx, cy, cx + 5 * kx, cy + 5 * ky};
      EXPECT_LT(changed(on, off, square), 0.05) << "an outline in the picture's corner at " << cx << "," << cy;
    }
  const float d = 33 - 28 / std::sqrt(2.f); // the rounded corner's middle, from the picture's corner
  Bounds round{e.xMin + (d - 2) * kx, e.yMin + (d - 2) * ky, e.xMin + (d + 2) * kx, e.yMin + (d + 2) * ky};
  EXPECT_GT(changed(on, off, round), 0.1) << "no outline round the tile's corner";
  // The outline is white: the button's tint does not colour it.
  const uint8_t* px = on.at((int)midX(e), (int)std::floor(edgeY));
  EXPECT_GT(std::min({px[0], px[1], px[2]}), 200) << "the outline is not white";
  // The toggle is a rectangle filled with the picture of its face.
  Ref t = obj("toggle");
  Image stopFace = render();
  t->tex = eng().loadTexture("imgs/dance/game.png");
  Image startFace = render();
  t->tex = eng().loadTexture("imgs/dance/stopgame.png");
  EXPECT_GE(changed(stopFace, startFace, t->contentBounds()), 0.1) << "both faces look alike";
  const uint8_t* mid = stopFace.at((int)midX(t->contentBounds()), (int)(midY(t->contentBounds()) + 36 * sy()));
  EXPECT_FALSE(mid[0] > 240 && mid[1] > 240 && mid[2] > 240) << "the toggle shows a plain white rectangle";
}

INSTANTIATE_TEST_SUITE_P(Screens, DanceOnScreen, ::testing::ValuesIn(kScreens), screenName);

// A wrong press: the wrong sound, moves left back to 12, the first move of
// the same order shown again 2 seconds later; the bar does not refill.
TEST_F(DanceTest, WrongPressStartsTheSeriesAgain) {
  enter();
  std::vector<int> series = startGame();
  press(series[0]);
  ASSERT_TRUE(until([&] { return awaitingAnswer() && dance().indexCount == 2; }));
  press(series[0]);
  ASSERT_TRUE(until([&] { return dance().buttonsActive; }));
  ms(3000);  // the bar runs while the answer is awaited
  float before = dance().barWidth();
  EXPECT_LT(before, 500);
  int wrong = series[1] == 6 ? 1 : series[1] + 1;
  press(wrong);
  EXPECT_EQ(sounding("sounds/wrong.mp3"), 1);
  EXPECT_EQ(obj("displayMosse")->text, "12");
  EXPECT_EQ(dance().indexGame, 1);
  EXPECT_EQ(dance().indexCount, 1);
  EXPECT_FALSE(dance().buttonsActive);
  // Presses are ignored until the replay is over.
  press(series[0]);
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  ms(1900);
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  EXPECT_EQ(litCount(), 0);
  ms(200);
  EXPECT_EQ(obj("nubik")->sequenceName(), "dance_" + std::to_string(series[0]));
  EXPECT_TRUE(lit(series[0]));
  EXPECT_EQ(sounding("sounds/bell.mp3"), 1);
  EXPECT_EQ(dance().listGioco, series) << "the order is not shuffled again";
  EXPECT_LE(dance().barWidth(), before) << "the bar is not refilled";
  ASSERT_TRUE(until([&] { return awaitingAnswer(); }));
  EXPECT_EQ(dance().indexCount, 1);
}

// Left waiting, the bar runs out after 125 ticks: the time-up message, the
// gong, free play again, the start face, and no reward.
TEST_F(DanceTest, TimeBarRunsOutWithoutReward) {
  enter({640, 1136}, [](Record& r) { r.levelFelicita = 50; });
  const double saved = readRecord(docs)["levelFelicita"].get<double>();
  startGame();
  int ticks = 0, shrinks = 0;
  float last = dance().barWidth();
  while (dance().gameMode && ticks < 200) {
    ms(1000);
    if (dance().barra && dance().barWidth() < last) {
      // After the first tick (a part of a second awaited), 4 a second.
      if (shrinks++ > 0) EXPECT_NEAR(last - dance().barWidth(), 4, 1e-3);
      last = dance().barWidth();
    }
    ++ticks;
  }
  ASSERT_FALSE(dance().gameMode);
  EXPECT_NEAR(ticks, 125, 1);
  ASSERT_NE(eng().find("TimeExpired"), nullptr);
  EXPECT_NEAR(midX(bounds("TimeExpired")), 384, 0.01);
  EXPECT_NEAR(bounds("TimeExpired").xMax - bounds("TimeExpired").xMin, 491 * sx(), 0.01);
  EXPECT_EQ(eng().find("gameGroup"), nullptr);
  EXPECT_TRUE(dance().buttonsActive);
  EXPECT_EQ(app().countJigsaw, 4);
  EXPECT_DOUBLE_EQ(readRecord(docs)["levelFelicita"].get<double>(), saved);
  ms(450);
  EXPECT_TRUE(dance().startFace);
  EXPECT_FALSE(dance().flipping);
  EXPECT_FLOAT_EQ(obj("toggle")->xScale, sx());
  EXPECT_NE(eng().find("TimeExpired"), nullptr) << "the message stays until the next press";
  press(3);
  EXPECT_EQ(eng().find("TimeExpired"), nullptr);
  EXPECT_EQ(obj("nubik")->sequenceName(), "dance_3");
}

// The bar is charged with the time spent awaiting answers, however short:
// at every tick it shows 500 - 4 x the seconds awaited so far. Quick answers
// cost their time, not 0 or 4 by where the tick falls.
TEST_F(DanceTest, TheTimeBarChargesTheTimeSpentAwaitingAnswers) {
  enter();
  tapObj("toggle");
  ASSERT_TRUE(until([&] { return dance().barra != nullptr; }, 3000));
  const int64_t start = eng().frameCount(); // the game's first frame: ticks every 60 frames from here
  int awaited = 0, ticks = 0;               // frames, counted here by the test
  auto step = [&] {
    const int before = awaited;
    frame();
    if (!dance().barra) return;
    if ((eng().frameCount() - start) % 60 == 0) {
      ++ticks;
      EXPECT_NEAR(dance().barWidth(), 500 - 4 * before / 60.0, 1e-3) << "tick " << ticks;
    }
    if (awaitingAnswer()) ++awaited;
  };
  // Six rounds, each answer given 0.3 s after it is awaited.
  for (int round = 1; round <= 6; ++round) {
    for (int i = 0; i < round; ++i) {
      while (!awaitingAnswer()) step();
      for (int f = 0; f < 18; ++f) step();
      eng().touch(Phase::Began, 1, kDanceButtons[dance().listGioco[i] - 1].x, kDanceButtons[dance().listGioco[i] - 1].y);
      step();
      eng().touch(Phase::Ended, 1, kDanceButtons[dance().listGioco[i] - 1].x, kDanceButtons[dance().listGioco[i] - 1].y);
      step();
    }
  }
  while (!awaitingAnswer()) step();
  EXPECT_GT(ticks, 30);
  EXPECT_EQ(dance().indexCount, 7);
  // 21 answers of about 0.3 s: some 25 units gone, not a multiple of 4.
  EXPECT_NEAR(dance().barWidth(), 500 - 4 * 21 * 0.3, 2);
}

// A button pressed while the toggle turns over lights nothing: no tile stays
// lit into the game (or into free play after a stop) as a false hint.
TEST_F(DanceTest, PressesWhileTheToggleTurnsLightNothing) {
  struct Case {
    const char* name;
    bool stop; // the flip that stops a running game, else the one that starts it
    double at; // ms into the flip
  } cases[] = {{"start, first half", false, 100}, {"start, second half", false, 300}, {"stop", true, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enter();
    int n = 2;
    if (c.stop) {
      startGame();
      n = dance().listGioco[0]; // the right answer: a wrong one lights nothing anyway
    }
    tapObj("toggle");
    ms(c.at - 2 * kFrameMs);
    ASSERT_TRUE(dance().flipping);
    press(n);
    ASSERT_TRUE(until([&] { return !dance().flipping; }, 1000));
    EXPECT_EQ(litCount(), 0) << "button " << n << " lit after the flip";
    if (!c.stop) {
      ASSERT_TRUE(until([&] { return dance().barra != nullptr && litCount() > 0; }, 2000));
      EXPECT_EQ(litCount(), 1);
      EXPECT_TRUE(lit(dance().listGioco[0]));
    } else {
      ms(1500);
      EXPECT_EQ(litCount(), 0);
    }
  }
}

// The toggle turns over once per press: a press while it turns is ignored.
// Stopping a game while Nubik starts a move of her demonstration leaves
// nothing behind: no later bell, light or move of a ghost demonstration.
TEST_F(DanceTest, ToggleIgnoresPressesWhileTurningAndStopsTheDemonstration) {
  // A second press in either half of the turn: in the second half the face
  // has already changed, and taking the press would turn it back.
  for (double at : {100.0, 300.0}) {
    SCOPED_TRACE(at);
    enter({1536, 2048});
    tapObj("toggle");
    ms(at - 2 * kFrameMs);
    EXPECT_TRUE(dance().flipping);
    tapObj("toggle");
    ASSERT_TRUE(until([&] { return !dance().flipping; }, 1000));
    EXPECT_FALSE(dance().startFace);
    EXPECT_TRUE(dance().gameMode);
    EXPECT_FLOAT_EQ(obj("toggle")->xScale, sx());
  }
  // Round 2: stop just as the demonstration starts its second move, before
  // that move's light and bell are due.
  ASSERT_TRUE(until([&] { return awaitingAnswer(); }, 5000));
  std::vector<int> series = dance().listGioco;
  press(series[0]);
  ASSERT_TRUE(until([&] {
    return dance().indexGame == 2 && dance().indexCount == 2 &&
           obj("nubik")->sequenceName() == "dance_" + std::to_string(series[1]);
  }));
  tapObj("toggle");
  for (int i = 0; i < 30; ++i) {
    frame();
    ASSERT_EQ(litCount(), 0) << "the demonstration lit a button after the stop";
  }
  EXPECT_TRUE(dance().startFace);
  EXPECT_FALSE(dance().gameMode);
  EXPECT_TRUE(dance().buttonsActive);
  EXPECT_EQ(eng().find("gameGroup"), nullptr);
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  // A move in free play ends as a free move, and nothing else follows.
  ASSERT_TRUE(until([&] { return sounding("sounds/bell.mp3") == 0; }, 5000));
  press(5);
  for (int i = 0; i < 240; ++i) {
    frame();
    ASSERT_EQ(sounding("sounds/bell.mp3"), 0) << "a ghost demonstration rang the bell";
    for (int n = 1; n <= 6; ++n)
      if (n != 5) {
        ASSERT_FALSE(lit(n)) << "a ghost demonstration lit button " << n;
      }
  }
  EXPECT_EQ(obj("nubik")->sequenceName(), "base_dance");
  EXPECT_EQ(litCount(), 0);
  EXPECT_FLOAT_EQ(obj("toggle")->xScale, sx());
}

// The presses' happiness survives a suspend and a resume in the middle of
// the dance (the resume's decay rewrites the level from the record) and is
// saved when the scene is left; leaving in the middle of a game stops its
// timers and sounds and gives no jigsaw step.
TEST_F(DanceTest, LeavingMidGameSavesThePressesAfterASuspend) {
  enter({768, 1024}, [](Record& r) { r.levelFelicita = 50; });
  for (int n : {1, 2, 3, 4}) {
    press(n);
    ms(200);
  }
  host->suspend();
  host->resume();
  // The resume's decay rewrote the level from the record.
  const double level = app().levelFelicita;
  EXPECT_DOUBLE_EQ(level, readRecord(docs)["levelFelicita"].get<double>());
  std::vector<int> series = startGame();
  press(series[0]);
  ms(100);  // in the middle of the pressed move
  tapObj("backKey");
  ASSERT_EQ(scene(), "menu");
  EXPECT_EQ(eng().scene("scena_dance"), nullptr);
  nlohmann::json rec = readRecord(docs);
  EXPECT_DOUBLE_EQ(rec["levelFelicita"].get<double>(), level + 2.5);
  EXPECT_EQ(rec["countJigsaw"], 4);
  EXPECT_DOUBLE_EQ(app().levelFelicita, level + 2.5);
  EXPECT_EQ(sounding("music/disco.mp3"), 0);
  // Nothing of the dance runs on: the home screen stays as it is for 3 s.
  ms(3000);
  EXPECT_EQ(scene(), "menu");
  EXPECT_FALSE(consoleHas("cannot"));
}

// Two shuffles within one second give the same order; the next second another.
TEST_F(DanceTest, ShuffleIsReseededEachSecond) {
  launchOn({768, 1024});
  std::vector<int> a = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}, b = a, c = a;
  shuffle(eng(), 1798000000, a);
  shuffle(eng(), 1798000000, b);
  shuffle(eng(), 1798000001, c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::sort(c.begin(), c.end());
  EXPECT_EQ(c, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
}

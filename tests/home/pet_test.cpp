// Nubik on the home screen: the idle order and its pauses, touch reactions,
// and the touches she refuses.
#include "tests/support/home_fixture.h"

using namespace nbtest;

namespace {

std::string idle(int k) { return "nubik_idle1_" + std::to_string(k); }

// The pause between the end of one sequence and the start of the next, in
// ms: drawn from 1000..1500 and delivered at a frame boundary.
void expectPause(double gap, const std::string& what) {
  EXPECT_GE(gap, 1000 - 1e-6) << what;
  EXPECT_LE(gap, 1500 + kFrameMs + 1e-6) << what;
}

} // namespace

TEST_F(HomeTest, IdleOrderFollowsTheListWithPausesAndWraps) {
  launch();
  watch(2300); // "nubik_idle1_3" (2200 ms) is over: the first pause runs
  EXPECT_FALSE(pet()->isPlaying());
  EXPECT_EQ(pet()->framePlace(), 16); // she holds the last frame
  EXPECT_TRUE(eng().pending(home().tmr_idle));
  EXPECT_EQ(app().randomCount, 1);

  // Build, then 29 entries, then the list again from its first.
  while (starts.size() < 31) watch(100);
  ASSERT_GE(stops.size(), 30u);
  EXPECT_EQ(starts[0].seq, idle(3));
  EXPECT_EQ(starts[0].at, 0);
  double shortest = 1e9, longest = 0;
  for (size_t k = 1; k < 31; ++k) {
    EXPECT_EQ(starts[k].seq, idle(randomList[(k - 1) % 29])) << "start " << k;
    double gap = starts[k].at - stops[k - 1];
    expectPause(gap, "before start " + std::to_string(k));
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
  }
  EXPECT_GT(longest - shortest, 100) << "the pauses are drawn, not fixed";
  EXPECT_EQ(app().randomCount, 1);
}

TEST_F(HomeTest, AfterAReactionIdle2PlaysAtOnceAndTheListStartsOver) {
  launch();
  watch(5000); // a few entries into the list
  ASSERT_GE(app().randomCount, 1);
  size_t before = starts.size();
  touchZoneWatched("pancia");
  EXPECT_EQ(sounding("sounds/risatina_01.mp3"), 1);
  watch(2000 + 1000 + 1600);
  ASSERT_GE(starts.size(), before + 3);
  EXPECT_EQ(starts[before].seq, "nubik_risatina");
  EXPECT_EQ(starts[before + 1].seq, idle(2));
  EXPECT_NEAR(starts[before + 1].at - starts[before].at, 2000, kFrameMs + 1e-6); // no pause
  EXPECT_EQ(starts[before + 2].seq, idle(randomList[0]));
  expectPause(starts[before + 2].at - stops.back(), "after nubik_idle1_2");
  EXPECT_EQ(app().randomCount, 1);
}

TEST_F(HomeTest, TouchDuringAPauseStartsTheReactionAndDropsThePendingIdle) {
  launch();
  watch(2300);
  ASSERT_TRUE(eng().pending(home().tmr_idle));
  Handle pause = home().tmr_idle;
  touchZoneWatched("occhi");
  EXPECT_EQ(starts.back().seq, "nubik_dito");
  EXPECT_FALSE(eng().pending(pause));
  EXPECT_EQ(sounding("sounds/dito_occhio.mp3"), 1);
  watch(900 + 1000 + 1600);
  std::vector<std::string> want = {idle(3), "nubik_dito", idle(2), idle(1)};
  EXPECT_EQ(startedSequences(), want);
}

TEST_F(HomeTest, AnotherZoneCutsTheRunningReaction) {
  launch();
  watch(500);
  touchZoneWatched("antenneRect2");
  watch(250); // "nubik_antenne" lasts 600 ms
  ASSERT_EQ(pet()->sequenceName(), "nubik_antenne");
  touchZoneWatched("occhi");
  double cut = starts.back().at;
  EXPECT_EQ(starts.back().seq, "nubik_dito");
  EXPECT_EQ(sounding("sounds/dito_occhio.mp3"), 1);
  watch(900 + 1000 + 1600);
  std::vector<std::string> want = {idle(3), "nubik_antenne", "nubik_dito", idle(2), idle(1)};
  EXPECT_EQ(startedSequences(), want);
  EXPECT_NEAR(starts[3].at - cut, 900, kFrameMs + 1e-6);
}

TEST_F(HomeTest, SecondTouchOnTheSameZoneLetsTheReactionRunOn) {
  launch();
  touchZoneWatched("pancia");
  double began = starts.back().at;
  watch(400);
  int place = pet()->framePlace();
  touchZoneWatched("pancia");
  EXPECT_EQ(pet()->sequenceName(), "nubik_risatina");
  EXPECT_GE(pet()->framePlace(), place);
  EXPECT_EQ(sounding("sounds/risatina_01.mp3"), 1);
  watch(2000);
  std::vector<std::string> want = {idle(3), "nubik_risatina", idle(2)};
  EXPECT_EQ(startedSequences(), want);
  EXPECT_NEAR(starts[2].at - began, 2000, kFrameMs + 1e-6);
}

TEST_F(HomeTest, TouchesAreRefusedWhileSadOrWhileAModeIsOpen) {
  struct Case {
    const char* what;
    bool sad;
  } cases[] = {{"sad", true}, {"help open", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launch([&](Record& r) {
      if (c.sad) r.levelSalute = r.levelFelicita = r.levelEnerigia = r.levelFame = 10;
    });
    if (!c.sad) tapObj("help");
    ASSERT_EQ(app().sonoTriste, c.sad);
    ASSERT_EQ(home().homeControls->isVisible, c.sad);
    watch(300);
    for (const TouchZone& z : kTouchZones) {
      touchZoneWatched(z.name);
      watch(100);
    }
    std::vector<std::string> want = {idle(3)};
    EXPECT_EQ(startedSequences(), want);
    EXPECT_EQ(pet()->sequenceName(), idle(3));
    for (const char* s : {"sounds/antenne.mp3", "sounds/dito_occhio.mp3", "sounds/risatina_01.mp3"})
      EXPECT_EQ(sounding(s), 0) << s;
    TearDown();
    starts.clear();
    stops.clear();
    lastPet_ = nullptr;
  }
}

// She turns sad (the decay of a resume) while reacting to a touch, while
// idling or in the pause between two sequences: at once the sad head shows
// the sad version of the sequence and frame her body shows, and keeps in
// step from then on. A reaction, which has no sad head, ends as if it had
// run out.
TEST_F(HomeTest, TurningSadTheSadHeadTakesOverInStep) {
  for (const char* when : {"reacting", "idling", "pausing"}) {
    SCOPED_TRACE(when);
    launch([](Record& r) { r.levelSalute = r.levelFelicita = r.levelEnerigia = r.levelFame = 53; });
    frames(2);
    ASSERT_FALSE(app().sonoTriste);
    // Into her second idle sequence, after the head last followed her.
    auto until = [&](const std::function<bool()>& cond) {
      for (int i = 0; i < 10 * 60 && !cond(); ++i) frame();
      ASSERT_TRUE(cond());
    };
    until([&] { return pet()->sequenceName() == idle(1) && pet()->isPlaying(); });
    if (std::string(when) == "reacting") {
      tapZone("pancia");
      ms(500);
      ASSERT_EQ(pet()->sequenceName(), "nubik_risatina");
    } else if (std::string(when) == "idling") {
      ms(300);
    } else {
      until([&] { return !pet()->isPlaying(); });
      ms(200);
    }
    host->suspend();
    plat->advance(2 * 3600);
    host->resume();
    ASSERT_TRUE(app().sonoTriste);
    const Ref head = home().nubikTesta;
    auto inStep = [&] {
      EXPECT_TRUE(head->isVisible);
      EXPECT_EQ(head->sequenceName(), pet()->sequenceName() + "TestaTrite");
      EXPECT_EQ(head->framePlace(), pet()->framePlace());
      EXPECT_EQ(head->isPlaying(), pet()->isPlaying());
    };
    inStep();
    EXPECT_NE(pet()->sequenceName(), "nubik_risatina");
    for (int i = 0; i < 3 * 60 && !HasFailure(); ++i) {
      frame();
      inStep();
    }
  }
}

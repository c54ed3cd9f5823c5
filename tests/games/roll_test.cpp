// The toilet-roll game: slow pulls, flings at four speeds, the length in
// tenths, the roll's stages, the head, the end with its record and leaving.
#include "tests/support/timed_fixture.h"

#include "engine/audio/wav.h"

using namespace nbtest;

namespace {

// A plain decimal with at most one digit after the point: "0", "0.3", "12".
bool oneDecimal(const std::string& s) {
  size_t dot = s.find('.');
  std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  auto digits = [](const std::string& d) { return d.find_first_not_of("0123456789") == std::string::npos; };
  return !whole.empty() && digits(whole) && digits(frac) && (dot == std::string::npos || frac.size() == 1);
}

class Roll : public TimedTest {
protected:
  // A quick pull of 600 points down the strip in `moves` frames, released.
  void fling(int moves) { stroke(250, 380, 250, 980, moves); }
  // Frames until the paper is still again.
  void untilStill() {
    for (int i = 0; i < 6 * 60 && roll().fling; ++i) frame();
    ASSERT_FALSE(roll().fling);
  }
  // A finger resting on the strip just below where it touched: every moved
  // event counts as slow pulling.
  void slowPull(int moves) {
    eng().touch(Phase::Began, 1, 250, 500);
    frame();
    for (int i = 0; i < moves; ++i) {
      eng().touch(Phase::Moved, 1, 250, i % 2 ? 510.f : 511.f);
      frame();
    }
    eng().touch(Phase::Ended, 1, 250, 511);
    frame();
  }
  void runToEnd() {
    for (int i = 0; i < 40 * 60 && !roll().gameOver; ++i) frame();
    ASSERT_TRUE(roll().gameOver);
  }
};

} // namespace

// However long the length grows, a space stays between it and "meters".
TEST_F(Roll, ALongLengthKeepsASpaceBeforeItsUnit) {
  launchWith(halfLevels);
  enter("scena_rotolo");
  roll().tenths = 1000;
  fling(9);
  untilStill();
  const Ref& n = roll().displayMetri;
  ASSERT_GE(n->text.size(), 5u) << n->text;
  const float numberRight = n->x + n->width * n->xScale;
  EXPECT_GE(roll().labelMetres->x - numberRight, 0.2f * roll().labelMetres->fontSize) << n->text;
}

TEST_F(Roll, SlowPullsMoveThePaperFrameByFrameAndCountTenths) {
  launchWith(halfLevels);
  enter("scena_rotolo");
  EXPECT_EQ(eng().audio().getVolume(4), 1);
  // Upwards, sideways, or 5 points down: nothing moves.
  stroke(250, 600, 250, 450, 10);
  stroke(200, 600, 350, 640, 10);
  stroke(250, 600, 250, 605, 10);
  EXPECT_EQ(roll().movedCount, 0);
  EXPECT_EQ(roll().paperCount, 0);

  slowPull(60);
  EXPECT_EQ(roll().movedCount, 60);
  EXPECT_EQ(roll().paperCount, 10);
  EXPECT_EQ(roll().carta->sequenceName(), "run_carta");
  EXPECT_EQ(roll().carta->framePlace(), 10);
  EXPECT_EQ(roll().rotolo->framePlace(), 2); // 1, 2, 1, … after ten advances
  EXPECT_EQ(roll().tenths, 3);               // at paper frames 3, 6 and 9
  EXPECT_EQ(roll().displayMetri->text, "0.3");
  // A whole turn of 28 frames gives nine tenths.
  slowPull(28 * 6);
  EXPECT_EQ(roll().paperCount, 10);
  EXPECT_EQ(roll().tenths, 12);
  EXPECT_EQ(roll().displayMetri->text, "1.2");
  EXPECT_EQ(sounding("sounds/reel_single.mp3"), 0); // channel 4 stops with the finger
}

TEST_F(Roll, FlingSpeedsChooseTheFastSequenceAndItsLength) {
  struct Case { int moves; const char* seq; double metres; } cases[] = {
      {9, "run_cartaFast_1", 10.2}, // 600 points in 167 ms: 3.6 points a ms
      {5, "run_cartaFast_2", 16.2}, // 6.0
      {3, "run_cartaFast_3", 10.8}, // 9.0
      {2, "run_cartaFast_4", 9.6},  // 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    host.reset();
    launchWith(halfLevels);
    enter("scena_rotolo");
    fling(c.moves);
    EXPECT_EQ(roll().carta->sequenceName(), c.seq);
    EXPECT_TRUE(roll().fling);
    EXPECT_EQ(roll().rotolo->sequenceName(), "run_rotoloFast_1");
    EXPECT_TRUE(roll().rotolo->isPlaying());
    bool recoiled = false;
    int flingFrames = 0, reeling = 0;
    while (roll().fling) {
      frame();
      ASSERT_TRUE(oneDecimal(roll().displayMetri->text)) << roll().displayMetri->text;
      recoiled = recoiled || roll().carta->sequenceName() == "run_cartaRinculo";
      if (roll().fling) {
        ++flingFrames;
        reeling += sounding("sounds/reel_multi2.mp3");
      }
    }
    EXPECT_TRUE(recoiled);
    // The reel is asked for on every frame of the fling; between two of its
    // plays a frame may pass in silence.
    EXPECT_GE(reeling, flingFrames * 9 / 10);
    EXPECT_NEAR(roll().tenths / 10.0, c.metres, 0.45);
    // The paper goes on from the recoil's last place; the roll stands still.
    EXPECT_EQ(roll().carta->sequenceName(), "run_carta");
    EXPECT_EQ(roll().carta->framePlace(), 11);
    EXPECT_EQ(roll().paperCount, 11);
    EXPECT_EQ(roll().rotolo->sequenceName(), "run_rotolo_1");
    EXPECT_FALSE(roll().rotolo->isPlaying());
    EXPECT_EQ(eng().audio().isPlaying(4), false);
    slowPull(6);
    EXPECT_EQ(roll().paperCount, 12);
  }
}

TEST_F(Roll, APullGoneSlowIsNoFlingAndARestingFingerFlingsSlowly) {
  launchWith(halfLevels);
  enter("scena_rotolo");
  // Past 400 points within the window, then still further after it: slow.
  eng().touch(Phase::Began, 1, 250, 380);
  frame();
  eng().touch(Phase::Moved, 1, 250, 800);
  frame();
  EXPECT_TRUE(roll().fling);
  ms(450);
  eng().touch(Phase::Moved, 1, 250, 820);
  frame();
  EXPECT_FALSE(roll().fling);
  eng().touch(Phase::Ended, 1, 250, 820);
  frame();
  EXPECT_EQ(roll().carta->sequenceName(), "run_carta");
  // Past 400 quickly, then resting a second before lifting: the slowest fling.
  eng().touch(Phase::Began, 1, 250, 380);
  frame();
  eng().touch(Phase::Moved, 1, 250, 800);
  frame();
  ms(1000);
  eng().touch(Phase::Ended, 1, 250, 800);
  frame();
  EXPECT_EQ(roll().carta->sequenceName(), "run_cartaFast_1");
}

// A quick pull whose finger slides off the paper before it lifts (or whose
// touch is cancelled there) launches its fling all the same; afterwards the
// reel is silent and slow pulls count again.
TEST_F(Roll, AQuickPullEndingOffThePaperStillFlings) {
  for (Phase end : {Phase::Ended, Phase::Cancelled}) {
    SCOPED_TRACE(end == Phase::Ended ? "ended" : "cancelled");
    host.reset();
    launchWith(halfLevels);
    enter("scena_rotolo");
    ms(300);
    touch(Phase::Began, 256, 400);
    touch(Phase::Moved, 256, 600);
    touch(Phase::Moved, 256, 850);
    touch(Phase::Moved, 560, 900); // off the strip, over Nubik's body
    touch(end, 560, 900);
    EXPECT_EQ(roll().carta->sequenceName().rfind("run_cartaFast_", 0), 0u) << roll().carta->sequenceName();
    ms(500);
    stroke(256, 450, 256, 750, 120); // a slow pull, partly during the fling
    ms(3000);
    EXPECT_FALSE(roll().fling);
    EXPECT_FALSE(eng().audio().isPlaying(4)) << soundOn(4);
    const int afterFling = roll().tenths;
    EXPECT_GT(afterFling, 50);
    slowPull(6 * 3 * 3); // three turns of three paper frames
    EXPECT_GT(roll().tenths, afterFling);
  }
}

// A finger moving on the paper while the roll spins asks for no reel sound of
// its own: the spinning reel plays on smoothly instead of starting again at
// every frame.
TEST_F(Roll, AFingerOnTheSpinningRollLeavesTheReelPlaying) {
  fs::path work = freshDir("reel");
  const std::string out = (work / "out.wav").string();
  launchApp(768, 1024, halfLevels, out);
  frames(2);
  enter("scena_rotolo");
  ms(1500);
  eng().audio().setVolume(2, 0); // the music, so that only the reel is heard
  fling(9);
  ASSERT_EQ(roll().carta->sequenceName(), "run_cartaFast_1");
  const int64_t from = eng().frameCount();
  slowPull(60);
  const int64_t to = eng().frameCount();
  ASSERT_TRUE(roll().fling);
  host->finish();
  Pcm pcm;
  std::string err;
  ASSERT_TRUE(readPcmFile(out, pcm, err)) << err;
  ASSERT_GE(pcm.frames(), to * 735);
  // Samples of the reel that come again exactly one frame later.
  long heard = 0, repeated = 0;
  for (int64_t i = (from + 2) * 735; i < (to - 2) * 735; ++i) {
    float a = pcm.samples[size_t(2 * i)], b = pcm.samples[size_t(2 * (i + 735))];
    if (std::fabs(a) < 1e-3f) continue;
    ++heard;
    repeated += std::fabs(a - b) < 1e-4f;
  }
  ASSERT_GT(heard, 735 * 20);
  EXPECT_LT(double(repeated) / heard, 0.05);
  fs::remove_all(work);
}

// Touching the paper again while the roll spins must not start a second fling
// over the first (a second recoil, a second listener), and a quick pull that
// begins and ends within one frame has a time of 1 ms, not 0.
TEST_F(Roll, OnlyTheQuickPullLaunchesAndNeverOverARunningFling) {
  launchWith(halfLevels);
  enter("scena_rotolo");
  fling(9);
  ASSERT_EQ(roll().carta->sequenceName(), "run_cartaFast_1");
  ms(300);
  int place = roll().carta->framePlace();
  tap(250, 600);
  stroke(250, 400, 250, 900, 3); // another quick pull while it spins
  EXPECT_EQ(roll().carta->sequenceName(), "run_cartaFast_1");
  EXPECT_GT(roll().carta->framePlace(), place) << "the fling started over";
  untilStill();
  EXPECT_NEAR(roll().tenths / 10.0, 10.2, 0.45);
  EXPECT_EQ(roll().carta->sequenceName(), "run_carta");
  ms(1000);
  EXPECT_EQ(roll().carta->sequenceName(), "run_carta") << "a second recoil";

  int before = roll().tenths;
  eng().touch(Phase::Began, 1, 250, 380);
  eng().touch(Phase::Moved, 1, 250, 980);
  eng().touch(Phase::Ended, 1, 250, 980);
  frame();
  EXPECT_EQ(roll().carta->sequenceName(), "run_cartaFast_4");
  EXPECT_DOUBLE_EQ(roll().pullSpeed, 600);
  untilStill();
  EXPECT_NEAR((roll().tenths - before) / 10.0, 9.6, 0.45);
}

TEST_F(Roll, TheRollThinsByStagesAndTheHeadPlaysOnEveryFifthMetre) {
  launchWith(halfLevels);
  enter("scena_rotolo");
  // Slow pulling: the head starts only where the rounded metres are a multiple of 5.
  std::vector<int> headAt;
  bool was = false;
  eng().touch(Phase::Began, 1, 250, 500);
  frame();
  for (int i = 0; i < 900; ++i) {
    eng().touch(Phase::Moved, 1, 250, i % 2 ? 510.f : 511.f);
    frame();
    bool now = roll().nubikTestaR->isPlaying();
    if (now && !was) headAt.push_back((roll().tenths + 5) / 10);
    was = now;
  }
  eng().touch(Phase::Ended, 1, 250, 511);
  frame();
  ASSERT_GE(roll().tenths, 45);
  ASSERT_FALSE(headAt.empty());
  EXPECT_EQ(headAt.front(), 0);
  EXPECT_EQ(headAt.back(), 5);
  for (int r : headAt) EXPECT_EQ(r % 5, 0) << r;
  EXPECT_EQ(roll().stage, 1);

  // Flings: the roll thins once past 20 metres, and again past 70; the paper hangs lower.
  const float y0 = roll().carta->y;
  std::vector<std::pair<int, int>> changes; // (rounded metres, new stage)
  int stage = roll().stage;
  while (!roll().gameOver && roll().stage < 3) {
    fling(5);
    for (int i = 0; i < 6 * 60 && roll().fling; ++i) {
      frame();
      if (roll().stage != stage) changes.push_back({(roll().tenths + 5) / 10, stage = roll().stage});
    }
  }
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], std::make_pair(21, 2));
  EXPECT_EQ(changes[1], std::make_pair(71, 3));
  EXPECT_FLOAT_EQ(roll().carta->y, y0 + 20);
  EXPECT_EQ(roll().rotolo->sequenceName(), roll().fling ? "run_rotoloFast_3" : "run_rotolo_3");
}

TEST_F(Roll, TheEndKeepsARecordInTenthsAndLeavingPaysOnce) {
  // One slow fling gives the same length every time.
  launchWith(halfLevels);
  enter("scena_rotolo");
  fling(9);
  untilStill();
  runToEnd();
  const int tenths = roll().tenths;
  ASSERT_GT(tenths % 10, 0) << "a length with a fraction shows the tenths";
  struct Case { int record; bool banner; double gain; } cases[] = {{tenths, false, 20}, {tenths - 1, true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    host.reset();
    launchWith([&](Record& r) {
      halfLevels(r);
      r.rotolo_Score = c.record / 10.0;
    });
    const double base = app().levelSalute;
    enter("scena_rotolo");
    fling(9);
    untilStill();
    runToEnd();
    EXPECT_EQ(roll().tenths, tenths);
    EXPECT_EQ(roll().displaySec->text, "00");
    EXPECT_EQ(sounding("sounds/gong.mp3"), 1);
    EXPECT_EQ(roll().banner != nullptr, c.banner);
    EXPECT_EQ(roll().scoreText->text, rollMetresText(tenths) + " m.");
    nlohmann::json rec = saved();
    EXPECT_DOUBLE_EQ(rec["rotolo_Score"].get<double>(), (c.banner ? tenths : c.record) / 10.0);
    EXPECT_TRUE(oneDecimal(rec["rotolo_Score"].dump())) << rec["rotolo_Score"].dump();
    // Pulling after the end changes nothing.
    slowPull(60);
    EXPECT_EQ(roll().tenths, tenths);
    host->suspend(); // leaves like the back key, without the click
    back();
    frame();
    EXPECT_EQ(scene(), "menu");
    EXPECT_DOUBLE_EQ(app().levelSalute, base + c.gain);
    EXPECT_DOUBLE_EQ(app().levelFelicita, base + c.gain);
    EXPECT_EQ(app().countJigsaw, 5);
    EXPECT_EQ(saved()["countJigsaw"], 5);
    EXPECT_EQ(saved()["timeFelicita"].get<int64_t>(), nowSec());
    // Channel 4 is left silent until the next visit.
    EXPECT_EQ(eng().audio().getVolume(4), 0);
    host->resume();
    frame();
  }
  enter("scena_rotolo");
  EXPECT_EQ(eng().audio().getVolume(4), 1);
}

TEST_F(Roll, LeavingEarlyPaysByTimeAndMovedClocksStayInBounds) {
  launchWith(halfLevels);
  const double base = app().levelSalute;
  enter("scena_rotolo");
  while (nowSec() - roll().startTime < 15) frame();
  frame();
  fling(9); // leave while it spins
  back();
  EXPECT_EQ(scene(), "menu");
  EXPECT_NEAR(app().levelSalute, base + 10, 1e-9);
  EXPECT_NEAR(app().levelFelicita, base + 10, 1e-9);
  EXPECT_EQ(app().countJigsaw, 4);
  ms(500);

  // Leaving in the 10 ms between the fast sequence's end and the recoil's
  // listener: the timer goes with the scene.
  enter("scena_rotolo");
  fling(3);
  for (int i = 0; i < 120 && roll().carta->sequenceName() != "run_cartaRinculo"; ++i) frame();
  ASSERT_EQ(roll().carta->sequenceName(), "run_cartaRinculo");
  ASSERT_NE(roll().tmr_recoil, 0u);
  back();
  EXPECT_EQ(scene(), "menu");
  ms(500);
  EXPECT_EQ(scene(), "menu");

  enter("scena_rotolo");
  plat->advance(-500);
  frame();
  EXPECT_EQ(roll().secondi, 30);
  plat->advance(5000);
  frame();
  EXPECT_EQ(roll().secondi, 0);
  frame();
  EXPECT_TRUE(roll().gameOver);
}

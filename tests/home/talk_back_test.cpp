// Talk-back: push to talk, the countdown bar, the talking figure and the
// playback at 1.6 times the pitch, the back key and a suspend in every
// state, and turns that have nothing to play.
#include <cmath>

#include "engine/audio/wav.h"
#include "tests/support/home_fixture.h"

using namespace nbtest;

class TalkBackTest : public HomeTest {
protected:
  void openTalkBack() { tap(688, 322); }
  void pressMic() { tap(114, 970); }
  nlohmann::json g() { return app().globals(); }
  bool recording() { return home().r->isRecording(); }
  // The channel playing the recording, 0 when none.
  int playback() {
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.playing && c.path == docs.string() + "/" + app().dataFileName) return c.channel;
    return 0;
  }
  // Channels whose pitch is not 1.
  int pitched() {
    int n = 0;
    for (const ChannelInfo& c : eng().audio().channelsInfo()) n += c.pitch != 1;
    return n;
  }
  int linesStarting(const std::string& head) {
    int n = 0;
    for (auto& l : eng().console()) n += l.rfind(head, 0) == 0;
    return n;
  }
  // The mode is closed and Nubik idles again as a pet sprite made anew.
  void expectClosedAndIdling(const Ref& petBefore) {
    EXPECT_EQ(eng().find("micKey"), nullptr);
    EXPECT_EQ(eng().find("barGroup"), nullptr);
    EXPECT_EQ(eng().find("faccia"), nullptr);
    EXPECT_EQ(eng().find("backKey"), nullptr);
    EXPECT_NE(pet(), petBefore);
    EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
    EXPECT_TRUE(pet()->isPlaying());
    EXPECT_TRUE(home().homeControls->isVisible);
    EXPECT_FALSE(recording());
    EXPECT_EQ(playback(), 0);
    EXPECT_FALSE(g()["stoRegistrando"].get<bool>());
    EXPECT_FALSE(g()["stoParlando"].get<bool>());
  }
};

TEST_F(TalkBackTest, ARecordingStoppedByPressIsSpokenBackAndTheKeyIsReadyAgain) {
  for (auto [w, h] : {std::pair{640, 1136}, std::pair{1536, 2048}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    screenW = w, screenH = h;
    launch();
    openTalkBack();
    EXPECT_FALSE(home().homeControls->isVisible);
    Ref key = obj("micKey"), bar = obj("barra"), base = obj("baseBarra");
    EXPECT_EQ(key->x, 114);
    EXPECT_EQ(key->y, 970);
    EXPECT_FLOAT_EQ(key->xScale, sx());
    EXPECT_EQ(key->framePlace(), 2);
    EXPECT_FALSE(obj("barGroup")->visibleInTree());
    // The bar and its base: 380 x 40 from their top-left corner at (194, 970).
    for (const Ref& b : {bar, base}) {
      Bounds bb = b->contentBounds();
      EXPECT_NEAR(bb.xMin, 194, 1e-3);
      EXPECT_NEAR(bb.yMin, 970, 1e-3);
      EXPECT_NEAR(bb.xMax - bb.xMin, 380 * sx(), 1e-3);
      EXPECT_NEAR(bb.yMax - bb.yMin, 40 * sy(), 1e-3);
    }

    pressMic();
    const double t0 = eng().nowMs() - kFrameMs; // the press came in the frame before
    EXPECT_TRUE(recording());
    EXPECT_TRUE(g()["stoRegistrando"].get<bool>());
    EXPECT_TRUE(key->isPlaying()); // blinking
    EXPECT_TRUE(obj("barGroup")->visibleInTree());
    // Within the first 440 ms (the bar still 360 or wider) a second press
    // is ignored; the next one stops.
    while (bar->width > 360) frame();
    EXPECT_NEAR(eng().nowMs() - t0, 400, kFrameMs);
    pressMic();
    EXPECT_TRUE(recording());
    EXPECT_TRUE(obj("barGroup")->visibleInTree());
    while (bar->width >= 360) frame();
    Ref petBefore = pet();
    pressMic();
    EXPECT_FALSE(recording());
    EXPECT_FALSE(g()["stoRegistrando"].get<bool>());
    EXPECT_TRUE(g()["stoParlando"].get<bool>());
    EXPECT_FALSE(obj("barGroup")->visibleInTree());
    EXPECT_FALSE(key->isPlaying());
    EXPECT_EQ(key->framePlace(), 1);
    // The talking figure in her place, the mouth still for now.
    EXPECT_NE(pet(), petBefore);
    EXPECT_EQ(pet()->sequenceName(), "corpo");
    EXPECT_EQ(pet()->x, 384);
    EXPECT_EQ(pet()->y, 532);
    EXPECT_FLOAT_EQ(pet()->xScale, sx());
    Ref faccia = obj("faccia");
    EXPECT_EQ(faccia->sequenceName(), "parla");
    EXPECT_FALSE(faccia->isPlaying());
    EXPECT_EQ(playback(), 0);
    // A press while she waits to speak does nothing.
    pressMic();
    EXPECT_FALSE(recording());
    EXPECT_TRUE(g()["stoParlando"].get<bool>());

    ms(500 - 2 * kFrameMs);
    const int ch = playback();
    ASSERT_NE(ch, 0);
    EXPECT_FLOAT_EQ(eng().audio().getPitch(ch), 1.6f);
    EXPECT_TRUE(faccia->isPlaying());
    pressMic(); // ignored while she speaks
    EXPECT_FALSE(recording());

    // About 0.5 s recorded: 0.31 s heard. Then she is herself again and
    // the mode stays open.
    ms(400);
    EXPECT_EQ(playback(), 0);
    EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
    EXPECT_TRUE(pet()->isPlaying());
    EXPECT_EQ(eng().find("faccia"), nullptr);
    EXPECT_EQ(key->framePlace(), 2);
    EXPECT_FALSE(g()["stoParlando"].get<bool>());
    EXPECT_FALSE(g()["stoRegistrando"].get<bool>());
    EXPECT_FALSE(home().homeControls->isVisible);
    TearDown();
  }
}

TEST_F(TalkBackTest, AfterSpeakingTheModeStaysOpenAndTheChannelPlaysAtItsOwnPitch) {
  launch();
  openTalkBack();
  pressMic();
  ms(600);
  pressMic();
  ms(500 + 600 / 1.6 + 100);
  Ref key = obj("micKey");
  EXPECT_EQ(key->framePlace(), 2);
  EXPECT_FALSE(g()["stoParlando"].get<bool>());
  EXPECT_EQ(eng().find("faccia"), nullptr);
  EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
  EXPECT_EQ(pitched(), 0);
  EXPECT_EQ(linesStarting("talk-back:"), 0);
  // The next press records anew, into a file begun afresh.
  const int64_t last = home().r->frames();
  pressMic();
  EXPECT_TRUE(recording());
  EXPECT_LT(home().r->frames(), last / 10);
}

TEST_F(TalkBackTest, AnUnstoppedRecordingEndsAfter189Ticks) {
  launch();
  openTalkBack();
  pressMic();
  const double t0 = eng().nowMs() - kFrameMs;
  ms(7560 - 3 * kFrameMs - (eng().nowMs() - t0));
  EXPECT_TRUE(recording());
  EXPECT_FLOAT_EQ(obj("barra")->width, 380 - 2 * 187);
  while (recording()) frame();
  EXPECT_NEAR(eng().nowMs() - t0, 7560, kFrameMs);
  EXPECT_FALSE(obj("barGroup")->visibleInTree());
  EXPECT_TRUE(g()["stoRegistrando"].get<bool>()); // until the end of the playback
  EXPECT_TRUE(g()["stoParlando"].get<bool>());
  EXPECT_NEAR(home().r->frames() / 44100.0, 7.56, 0.02);
  const double stop = eng().nowMs();
  while (!playback()) frame();
  EXPECT_NEAR(eng().nowMs() - stop, 500, kFrameMs);
}

// A 440 Hz tone into the microphone comes out at 704 Hz in 1/1.6 of the time.
TEST_F(TalkBackTest, ThePlaybackIsHeardAtOnePointSixTimesTheFrequency) {
  fs::path work = freshDir("pitch");
  audioOut = (work / "out.wav").string();
  launch();
  Pcm mic;
  mic.rate = 44100;
  for (int i = 0; i < 3 * 44100; ++i) mic.samples.push_back(0.5f * std::sin(2 * M_PI * 440 * i / 44100.0));
  std::string err;
  ASSERT_TRUE(writePcmFile((work / "mic.wav").string(), PcmFileType::Wav, mic, err)) << err;
  openTalkBack();
  ms(1000); // the music has faded out
  ASSERT_TRUE(host->setMicInput((work / "mic.wav").string()));
  pressMic();
  ms(1600);
  pressMic();
  while (!playback()) frame();
  const int64_t startFrame = eng().frameCount();
  while (playback()) frame();
  const int64_t endFrame = eng().frameCount();
  host->finish();

  Pcm out;
  ASSERT_TRUE(readPcmFile(audioOut, out, err)) << err;
  ASSERT_GE(out.frames(), endFrame * 735);
  // The recording held 1.6 s of tone: 1 s of it is heard.
  const double heard = double(endFrame - startFrame) / 60;
  EXPECT_NEAR(heard, 1.65 / 1.6, 0.06);
  // Zero crossings of the left channel over the middle of the playback.
  int64_t from = (startFrame + 6) * 735, to = (endFrame - 12) * 735;
  int crossings = 0;
  double first = -1, last = -1;
  for (int64_t i = from + 1; i < to; ++i) {
    float a = out.samples[size_t(2 * (i - 1))], b = out.samples[size_t(2 * i)];
    if (a < 0 && b >= 0) {
      double at = double(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  ASSERT_GT(crossings, 100);
  double hz = (crossings - 1) / ((last - first) / 44100.0);
  EXPECT_NEAR(hz, 704, 2);
  fs::remove_all(work);
}

TEST_F(TalkBackTest, BackKeyOrSuspendInEveryStateClosesAndNothingIsHeardLater) {
  struct Case {
    const char* state;
    double recordMs; // < 0: never started
    double afterStopMs; // < 0: still recording
    bool suspend;
  } cases[] = {
      {"ready", -1, -1, false},        {"recording", 800, -1, false},     {"waiting to speak", 800, 200, false},
      {"speaking", 1600, 700, false},  {"suspended while recording", 800, -1, true},
      {"suspended while speaking", 1600, 700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    launch();
    openTalkBack();
    ms(500);
    if (c.recordMs >= 0) {
      pressMic();
      ms(c.recordMs);
      if (c.afterStopMs >= 0) {
        pressMic();
        ms(c.afterStopMs);
      }
    }
    if (c.afterStopMs > 500) {
      ASSERT_NE(playback(), 0);
    }
    Ref petBefore = pet();
    // The pet the close made, taken as soon as the close has run: the stop
    // of a playback reports its end within the same frame, and that end
    // must not rebuild her a second time.
    Ref closedWith;
    if (c.suspend) {
      host->suspend();
      closedWith = pet();
      EXPECT_EQ(countLines("applicationSuspend dal Menu"), 1);
      EXPECT_EQ(countLines("Non sono in registrazione"), 0);
      // Closed without the click.
      for (const ChannelInfo& ci : eng().audio().channelsInfo())
        EXPECT_EQ(ci.path.find("click_2"), std::string::npos);
      plat->advance(30);
      host->resume();
      frame();
    } else {
      Ref key = obj("backKey");
      TouchFn press = key->onTouch;
      key->onTouch = [&, press](const TouchEvent& t) {
        bool r = press(t);
        if (t.phase == Phase::Began) closedWith = pet();
        return r;
      };
      tapObj("backKey");
    }
    expectClosedAndIdling(petBefore);
    EXPECT_EQ(pitched(), 0);
    // Nothing of the closed turn comes later: no playback, no second rebuild.
    ASSERT_TRUE(closedWith);
    bool later = pet() != closedWith;
    for (int i = 0; i < 150; ++i) {
      frame();
      later |= playback() != 0 || pet() != closedWith || eng().find("faccia") != nullptr;
    }
    EXPECT_FALSE(later);
    EXPECT_NEAR(eng().audio().getVolume(1), 0.4f, 1e-4);
    EXPECT_EQ(linesStarting("talk-back:"), 0);
    TearDown();
  }
}

TEST_F(TalkBackTest, NothingToPlayEndsTheTurnWithOneLine) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> before; // before the recording starts
    std::function<void(const fs::path& file)> during; // while she waits to speak
    const char* line;
  } cases[] = {
      {"the file cannot be written", [](const fs::path& f) { fs::create_directories(f / "x"); }, {},
       "talk-back: nothing to play: the recorder could not write \"audiofile.aif\""},
      {"the file is gone", {}, [](const fs::path& f) { fs::remove(f); },
       "talk-back: nothing to play: \"audiofile.aif\" cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launch();
    const fs::path file = docs / app().dataFileName;
    openTalkBack();
    if (c.before) c.before(file);
    pressMic();
    ms(600);
    pressMic();
    if (c.during) c.during(file);
    ms(600);
    EXPECT_EQ(countLines(c.line), 1);
    EXPECT_EQ(linesStarting("talk-back:"), 1);
    // Nubik is herself again, the key ready, the mode open.
    EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
    EXPECT_EQ(eng().find("faccia"), nullptr);
    EXPECT_FALSE(g()["stoParlando"].get<bool>());
    EXPECT_FALSE(g()["stoRegistrando"].get<bool>());
    EXPECT_EQ(obj("micKey")->framePlace(), 2);
    EXPECT_EQ(playback(), 0);
    tapObj("backKey");
    EXPECT_TRUE(home().homeControls->isVisible);
    TearDown();
  }
}

// The home screen around Nubik: the meters and the sad rule, the jigsaw
// indicator, the bar's destinations, the home music and the help pages.
#include <algorithm>

#include "tests/home/home_fixture.h"

using namespace nbtest;

// ---- meters and the sad rule ----------------------------------------------

TEST_F(HomeTest, SadBoundaryIsAnAverageOfFifty) {
  struct Case {
    double fame;
    bool sad;
    const char* line;
  } cases[] = {{50, false, "SONO NEL SETLEVEL200"}, {49.5, true, "SONO NEL SETLEVEL199.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    launch([&](Record& r) { setLevels(r, 50, 50, 50, c.fame); });
    EXPECT_EQ(countLines(c.line), 1);
    EXPECT_EQ(app().sonoTriste, c.sad);
    EXPECT_EQ(obj("nubikTesta")->visibleInTree(), c.sad);
    if (c.sad) {
      // The sad head follows each idle sequence in step with the pet.
      while (pet()->sequenceName() == "nubik_idle1_3") frame();
      frames(10);
      EXPECT_EQ(home().nubikTesta->sequenceName(), pet()->sequenceName() + "TestaTrite");
      EXPECT_EQ(home().nubikTesta->framePlace(), pet()->framePlace());
    }
    TearDown();
  }
}

TEST_F(HomeTest, HomeSadRuleReplacesTheStartUpRule) {
  // 30 + 10 + 5 + 6 = 51: not sad by start-up's rule, sad by the home screen's.
  auto levels = [](Record& r) { setLevels(r, 30, 10, 5, 6); };
  launch(levels);
  EXPECT_TRUE(app().sonoTriste);
  EXPECT_TRUE(obj("nubikTesta")->visibleInTree());
  EXPECT_EQ(countLines("SONO NEL SETLEVEL51"), 1);

  // The same record taken through start-up alone, without a home scene.
  fs::path d = freshDir("startup");
  writeRecord(d, levels);
  HeadlessPlatform p(deviceConfig(d, assets));
  Host h(p, HostOptions{});
  Nubik bare(h.eng);
  bare.loadState();
  bare.finishStart();
  EXPECT_FALSE(bare.sonoTriste);
  fs::remove_all(d);
}

TEST_F(HomeTest, MeterBarsGrowUpFromTheirBaseLines) {
  launch([](Record& r) { setLevels(r, 100, 50, 0, 25); });
  struct Row {
    const char* bar;
    float height, base;
  } rows[] = {
      {"meterBar_salute", 64, 395},
      {"meterBar_felicita", 32, 495},
      {"meterBar_energia", 0, 595},
      {"meterBar_fame", 16, 695},
  };
  for (const Row& r : rows) {
    Ref b = obj(r.bar);
    EXPECT_FLOAT_EQ(b->height, r.height) << r.bar;
    EXPECT_FLOAT_EQ(b->y, r.base - r.height) << r.bar;
    EXPECT_FLOAT_EQ(b->x, 62) << r.bar;
    // The bar's top edge is at y; its bottom stays on the base line.
    EXPECT_FLOAT_EQ(b->contentBounds().yMax, r.base) << r.bar;
  }
  // Each frame button lies over its square and bar.
  auto& kids = home().homeControls->children;
  auto at = [&](const std::string& n) {
    for (size_t i = 0; i < kids.size(); ++i)
      if (kids[i]->name == n) return (int)i;
    return -1;
  };
  for (const char* m : {"salute", "felicita", "energia", "fame"}) {
    EXPECT_GT(at(m), at(std::string("meterBar_") + m)) << m;
    EXPECT_GT(at(std::string("meterBar_") + m), at(std::string("meterBack_") + m)) << m;
  }
}

TEST_F(HomeTest, ResumeRedrawsTheMetersAfterTheDecay) {
  launch([](Record& r) { setLevels(r, 60, 60, 60, 60); });
  float before = obj("meterBar_fame")->height;
  host->suspend();
  EXPECT_EQ(countLines("applicationSuspend dal Menu"), 1);
  EXPECT_EQ(countLines("Non sono in registrazione"), 1);
  plat->advance(30);
  host->resume();
  // The decay lowered hunger; the meter shows the record's new level.
  EXPECT_LT(obj("meterBar_fame")->height, before);
  EXPECT_FLOAT_EQ(obj("meterBar_fame")->height, (float)(64 * app().myTable.levelFame / 100));
}

TEST_F(HomeTest, SadHeadShownLaterLiesOverAPetMadeAnew) {
  launch([](Record& r) { setLevels(r, 60, 60, 60, 60); });
  auto place = [&](const Ref& o) {
    auto& kids = home().view->children;
    return (int)(std::find(kids.begin(), kids.end(), o) - kids.begin());
  };
  // A mode gives her back with a new sprite while she is not sad.
  home().resumeIdleNewSprite();
  ASSERT_GT(place(pet()), place(home().nubikTesta));
  // Later the levels fall and the meters are redrawn.
  setLevels(app().myTable, 10, 10, 10, 10);
  app().setLevel();
  ASSERT_TRUE(app().sonoTriste);
  EXPECT_TRUE(home().nubikTesta->visibleInTree());
  EXPECT_EQ(place(home().nubikTesta), place(pet()) + 1) << "the sad head lies just over the pet";
}

// ---- jigsaw indicator -----------------------------------------------------

TEST_F(HomeTest, UnlockCheckFollowsTheCounter) {
  struct Case {
    int counter;
    std::vector<int> before, after; // pictures unlocked before and after the build
    bool message;
    const char* text;
  } cases[] = {
      {4, {1}, {1}, false, "1/10"},
      {5, {1}, {1}, false, "1/10"},
      {8, {1}, {1, 2}, true, "2/10"},
      {40, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, "10/10"},
      {44, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, "10/10"},
      // 8 was passed between two builds: picture 2 stays locked, 4 is next.
      {16, {1, 3}, {1, 3, 4}, true, "3/10"},
      // The counter still calls for picture 3, which is already unlocked.
      {12, {1, 3}, {1, 3}, false, "2/10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("counter " + std::to_string(c.counter));
    launch([&](Record& r) {
      r.countJigsaw = c.counter;
      r.puzzleOpen.fill(0);
      for (int n : c.before) r.picture(n) = 1;
    });
    EXPECT_EQ(obj("puzzleText")->text, c.text);
    EXPECT_EQ(eng().find("puzzleUnlocked") != nullptr, c.message);
    EXPECT_EQ(app().puzzleFree, (int)c.after.size());
    auto saved = readRecord(docs)["puzzleOpen"];
    for (int n = 1; n <= 10; ++n) {
      bool open = std::find(c.after.begin(), c.after.end(), n) != c.after.end();
      EXPECT_EQ(saved[n - 1].get<int>(), open ? 1 : 0) << "picture " << n;
    }
    TearDown();
  }
}

TEST_F(HomeTest, UnlockMessageBlinksTakesEveryTouchAndIsNotShownTwice) {
  launch([](Record& r) { r.countJigsaw = 8; });
  Color grey = rgb(230 / 255.0f, 230 / 255.0f, 230 / 255.0f);
  auto yellow = [&] {
    const Color& f = obj("puzzleCerchio")->fill;
    return f.r == 1 && f.g == 1 && f.b == 0;
  };
  EXPECT_FALSE(yellow());
  bool shown[4];
  for (bool& s : shown) {
    ms(400);
    s = yellow();
  }
  EXPECT_TRUE(shown[0]);
  EXPECT_FALSE(shown[1]);
  EXPECT_TRUE(shown[2]);
  EXPECT_FALSE(shown[3]);
  ms(200);

  // A touch on the bar goes to the message: it goes, the bar key does nothing.
  Ref race = obj("scena_corsa");
  tap(race->x, race->y);
  EXPECT_EQ(scene(), "menu");
  EXPECT_EQ(eng().find("puzzleUnlocked"), nullptr);
  EXPECT_EQ(obj("puzzleCerchio")->fill.r, grey.r);
  EXPECT_FALSE(yellow());
  ms(1200);
  EXPECT_FALSE(yellow()) << "the blinking stopped";

  // Back on the home screen with the counter still 8: no message.
  tapObj("scena_corsa");
  ASSERT_EQ(scene(), "scena_corsa");
  tapObj("backKey");
  ASSERT_EQ(scene(), "menu");
  EXPECT_EQ(eng().find("puzzleUnlocked"), nullptr);
  EXPECT_EQ(obj("puzzleText")->text, "2/10");
}

// ---- the bar and its destinations -----------------------------------------

TEST_F(HomeTest, EveryBarKeyLeadsToItsSceneAndBack) {
  launch();
  const char* keys[] = {"scena_auguri", "scena_corsa", "scena_rotolo", "scena_dance", "scena_dorme"};
  for (const char* k : keys) {
    SCOPED_TRACE(k);
    tapObj(k);
    EXPECT_EQ(scene(), k);
    EXPECT_EQ(eng().scene("menu"), nullptr) << "the home scene is discarded";
    EXPECT_EQ(sounding("music/music_home02.mp3"), 0);
    tapObj("backKey");
    EXPECT_EQ(scene(), "menu");
    EXPECT_EQ(eng().scene(k), nullptr) << "the scene is discarded";
  }
  EXPECT_EQ(countLines("create SCENE MENU"), 6);
  // Meter frames do nothing, not even a click.
  ms(300); // the back key's click is over
  for (const char* m : {"salute", "felicita", "energia", "fame"}) tapObj(m);
  EXPECT_EQ(scene(), "menu");
  EXPECT_EQ(sounding("sounds/click_2.mp3"), 0);
  // Thirteen bar keys on the canvas, and the help key.
  int onCanvas = 0;
  for (const BarButton& b : kBarButtons)
    if (b.made && eng().find(b.name) && b.y > 0) ++onCanvas;
  EXPECT_EQ(onCanvas, 13);
  EXPECT_TRUE(obj("help")->visibleInTree());
}

TEST_F(HomeTest, LeavingDuringAnIdlePauseSwitchesAtOnce) {
  launch();
  ms(2300);
  ASSERT_TRUE(eng().pending(home().tmr_idle));
  eng().touch(Phase::Began, 1, 454, 944); // "scena_dance"
  frame();
  EXPECT_EQ(scene(), "scena_dance");
  EXPECT_EQ(eng().pendingTimers(), 0);
  ms(1600); // past the longest pause: nothing of the home scene wakes up
  EXPECT_EQ(scene(), "scena_dance");
  eng().touch(Phase::Ended, 1, 454, 944);
  tapObj("backKey");
  ASSERT_EQ(scene(), "menu");
  EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
  EXPECT_EQ(app().randomCount, 0);
}

TEST_F(HomeTest, HomeMusicRestartsAtItsVolumeOnEveryReturn) {
  launch();
  auto music = [&]() -> ChannelInfo {
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.channel == 1) return c;
    return {};
  };
  EXPECT_EQ(music().path, assets + "/music/music_home02.mp3");
  EXPECT_TRUE(music().playing);
  EXPECT_FLOAT_EQ(music().volume, 0.4f);
  EXPECT_EQ(music().loops, -1);

  // A mode faded it; the race stops it; the return plays it again at 0.4.
  eng().audio().fadeTo(1, 400, 0.05f);
  ms(600);
  tapObj("scena_corsa");
  EXPECT_FALSE(eng().audio().isPlaying(1));
  tapObj("backKey");
  EXPECT_TRUE(music().playing);
  EXPECT_FLOAT_EQ(music().volume, 0.4f);

  // The jigsaw icon leaves it playing.
  tapObj("puzzleIcon");
  ASSERT_EQ(scene(), "scena_puzzle");
  EXPECT_EQ(sounding("music/music_home02.mp3"), 1);
}

TEST_F(HomeTest, OnlyTheHomeSceneHandlesSuspendsOnTheHomeScreen) {
  launch();
  struct Case {
    const char* leaveBy;
    const char* scene;
  } cases[] = {{"scena_dance", "scena_dance"}, {"puzzleIcon", "scena_puzzle"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaveBy);
    tapObj(c.leaveBy);
    ASSERT_EQ(scene(), c.scene);
    int menuLines = countLines("applicationSuspend dal Menu");
    host->suspend();
    host->resume();
    EXPECT_EQ(countLines("applicationSuspend dal Menu"), menuLines);
    // With the home scene gone, a resume still sets the sad flag.
    EXPECT_EQ(eng().console()[eng().console().size() - 1].rfind("SONO NEL SETLEVEL", 0), 0u);
    // A scene that leaves on a suspend (sleep) is home already.
    if (scene() != "menu") tapObj("backKey");
    ASSERT_EQ(scene(), "menu");
  }
  host->suspend();
  EXPECT_EQ(countLines("applicationSuspend dal Menu"), 1);
}

// ---- help pages -----------------------------------------------------------

TEST_F(HomeTest, HelpArrowsShowWhereThereIsAPageToGoTo) {
  launch();
  tapObj("help");
  EXPECT_FALSE(home().homeControls->isVisible);
  EXPECT_FALSE(pet()->isVisible);
  auto visible = [&](const std::string& n) { return obj(n)->visibleInTree(); };
  auto shownPage = [&] {
    int page = 0;
    for (int n = 1; n <= 6; ++n)
      if (visible("helpPage" + std::to_string(n))) page = page ? -1 : n;
    return page;
  };
  // Page, back arrow shown, forward arrow shown.
  struct Row {
    int page;
    bool back, forward;
  } forward[] = {{1, false, true}, {2, true, true}, {3, true, true}, {4, true, true}, {5, true, true}, {6, true, false}};
  for (const Row& r : forward) {
    SCOPED_TRACE("page " + std::to_string(r.page));
    EXPECT_EQ(shownPage(), r.page);
    EXPECT_EQ(visible("arrowBack"), r.back);
    EXPECT_EQ(visible("arrowFor"), r.forward);
    if (r.page < 6) tapObj("arrowFor");
  }
  EXPECT_LT(obj("arrowFor")->xScale, 0) << "the forward arrow is mirrored";
  tapObj("arrowBack");
  EXPECT_EQ(shownPage(), 5);
  EXPECT_TRUE(visible("arrowFor"));

  // While open, neither the bar nor the jigsaw icon respond.
  tap(688, 562);
  tap(682, 150);
  EXPECT_EQ(scene(), "menu");

  tapObj("helpClose");
  EXPECT_EQ(eng().find("helpGroup"), nullptr);
  EXPECT_TRUE(home().homeControls->isVisible);
  EXPECT_TRUE(pet()->isVisible);
  EXPECT_FALSE(home().nubikTesta->isVisible) << "not sad: no sad head";
  tapObj("help");
  EXPECT_EQ(shownPage(), 1) << "every opening starts on page 1";
}

TEST_F(HomeTest, ClosingHelpBringsTheSadHeadBackWhenSad) {
  launch([](Record& r) { setLevels(r, 20, 20, 20, 20); });
  tapObj("help");
  EXPECT_FALSE(home().nubikTesta->isVisible);
  tapObj("helpClose");
  EXPECT_TRUE(home().nubikTesta->visibleInTree());
  EXPECT_TRUE(pet()->visibleInTree());
}

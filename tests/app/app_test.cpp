// The whole app started headless: start-up order, device cases, launch from
// a reminder, and determinism of a scripted run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/app.h"
#include "core/state.h"
#include "engine/audio/wav.h"
#include "engine/host.h"
#include "platform/headless/headless.h"

using namespace nb;
namespace fs = std::filesystem;

namespace {

struct AppRun {
  fs::path docs;
  HeadlessPlatform plat;
  Host host;
  AppRun(HeadlessConfig c, LaunchOptions lo = {}, uint64_t seed = 1)
      : docs(c.docs), plat(c), host(plat, HostOptions{seed, true, ""}) {
    host.launch(&makeNubik, lo);
  }
  Nubik& app() { return static_cast<Nubik&>(*host.app); }
  const std::vector<std::string>& console() { return host.eng.console(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      host.frame();
      plat.advance(1.0 / 60);
    }
  }
};

HeadlessConfig config(const std::string& tag, const std::string& platform = "simulator") {
  HeadlessConfig c;
  // Unique per process: other builds may run the same tests at the same time.
  fs::path d = fs::temp_directory_path() / ("nb_app_" + tag + "_" + std::to_string((long)getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  c.docs = d.string();
  c.assets = NB_ASSETS;
  c.platform = platform;
  c.echo = false;
  c.epoch = 1798000000;
  return c;
}

// Index of the first line equal to `want` at or after `from`, or -1.
int indexOf(const std::vector<std::string>& lines, const std::string& want, int from = 0) {
  for (int i = from; i < (int)lines.size(); ++i)
    if (lines[i] == want) return i;
  return -1;
}

} // namespace

TEST(Startup, FirstLaunchCreatesTheRecordAndPrintsInOrder) {
  HeadlessConfig c = config("first");
  {
    AppRun r(c);
    auto& lines = r.console();
    int saved = indexOf(lines, "ho salvato i dati");
    int name = indexOf(lines, "audiofile.aif", saved);
    int start = indexOf(lines, "applicationStart", name);
    EXPECT_GE(saved, 0);
    EXPECT_GT(name, saved);
    EXPECT_GT(start, name);
    EXPECT_EQ(r.host.eng.currentSceneName(), "menu");
    EXPECT_TRUE(fs::exists(fs::path(c.docs) / "myTable.json"));
    EXPECT_TRUE(r.plat.statusBarHidden);
    EXPECT_EQ(r.host.eng.audio().reservedChannels(), 5);
  }
  AppRun again(c); // the second launch loads what the first wrote
  EXPECT_EQ(indexOf(again.console(), "ho salvato i dati"), -1);
  fs::remove_all(c.docs);
}

// Start-up loads every shared sound whole and every pet sheet without a
// complaint on the console, and each of the pet's sequences stays inside the
// frames of its own sheet, whose pictures all share the 720 x 960 size.
TEST(Startup, SharedSoundsAndPetSheetsLoadCleanly) {
  AppRun r(config("shared"));
  const auto& lines = r.console();
  int menu = indexOf(lines, "create SCENE MENU");
  ASSERT_GE(menu, 0);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + menu),
            (std::vector<std::string>{"ho salvato i dati", "audiofile.aif"}));
  Nubik& a = r.app();
  const SoundRef* shared[] = {&a.nubik_ditoSnd, &a.nubik_risatinaSnd, &a.nubik_antenneSnd, &a.fioreSnd,
                              &a.biteSnd,       &a.stellineSnd,       &a.clickSnd,         &a.tastoSnd_1,
                              &a.tastoSnd_2,    &a.tastoSnd_3,        &a.tastoSnd_4,       &a.tastoSnd_5,
                              &a.tastoSnd_6,    &a.telFreeSnd,        &a.telBusySnd,       &a.helloSnd,
                              &a.rips_1Snd,     &a.rips_2Snd,         &a.rips_3Snd,        &a.rips_4Snd};
  for (const SoundRef* s : shared) {
    ASSERT_TRUE(*s);
    EXPECT_FALSE((*s)->streamed) << (*s)->path;
    EXPECT_TRUE((*s)->pcm) << (*s)->path;
  }
  EXPECT_TRUE(a.menuSnd);
  ASSERT_EQ(a.sequenceDataNubik.size(), 12u);
  for (const Sequence& q : a.sequenceDataNubik) {
    SCOPED_TRACE(q.name);
    ASSERT_TRUE(q.sheet);
    EXPECT_EQ(q.loopCount, 1);
    std::vector<int> frames = q.frames;
    for (int i = 0; frames.empty() && i < q.count; ++i) frames.push_back(q.start + i);
    for (int f : frames) {
      EXPECT_GE(f, 1);
      EXPECT_LE(f, q.sheet->numFrames());
    }
    for (const Frame& f : q.sheet->frames) {
      EXPECT_TRUE(f.trimmed);
      EXPECT_EQ(f.pictureWidth(), 720);
      EXPECT_EQ(f.pictureHeight(), 960);
    }
  }
  fs::remove_all(r.docs);
}

TEST(Startup, RecordingFileNameFollowsThePlatform) {
  struct Case { const char* platform; const char* file; bool android; const char* line; } cases[] = {
      {"simulator", "audiofile.aif", false, nullptr},
      {"ios", "audiofile.aif", false, nullptr},
      {"android", "audiofile.wav", true, nullptr},
      {"other", "audiofile", false, "Unknown OS other"},
  };
  for (auto& k : cases) {
    AppRun r(config(std::string("os_") + k.platform, k.platform));
    EXPECT_EQ(r.app().dataFileName, k.file) << k.platform;
    EXPECT_EQ(r.app().isAndroid, k.android);
    if (k.line) {
      EXPECT_GE(indexOf(r.console(), k.line), 0) << k.platform;
    }
    fs::remove_all(r.docs);
  }
}

TEST(Startup, LaunchFromAReminderShowsItsNameAndData) {
  LaunchOptions lo;
  lo.launchedFromNotification = true;
  AppRun r(config("notified"), lo);
  int n = indexOf(r.console(), "notification");
  ASSERT_GE(n, 0);
  EXPECT_EQ(indexOf(r.console(), "bar", n), n + 1);
  EXPECT_EQ(r.host.eng.currentSceneName(), "menu");
  fs::remove_all(r.docs);
}

// Away after a suspend: each reminder is delivered the second its date comes,
// with its badge, and leaves the pending list; the resume cancels what is left.
TEST(Startup, RemindersArriveWhileAwayAndLeaveThePendingList) {
  AppRun r(config("away"));
  r.host.suspend();
  ASSERT_EQ(r.plat.notifications.size(), 4u);
  struct Step { double days; size_t pending; std::vector<int> badges; } steps[] = {
      {1 - 1.0 / 86400, 4, {}}, {1.0 / 86400, 3, {1}}, {4, 1, {1, 2, 3}}, {5, 0, {1, 2, 3, 4}}};
  for (const Step& s : steps) {
    r.plat.advance(s.days * 86400);
    SCOPED_TRACE(r.plat.wallClock());
    EXPECT_EQ(r.plat.pendingNotifications().size(), s.pending);
    std::vector<int> badges;
    for (const Notification& n : r.plat.delivered) badges.push_back(n.badge);
    EXPECT_EQ(badges, s.badges);
  }
  r.plat.setWall(1798000000 + 2 * 86400 + 1); // clock set back: nothing returns to pending
  EXPECT_TRUE(r.plat.pendingNotifications().empty());
  r.host.resume();
  EXPECT_TRUE(r.plat.pendingNotifications().empty());
  EXPECT_EQ(r.plat.delivered.size(), 4u);
  fs::remove_all(r.docs);
}

TEST(Determinism, SameSeedAndTouchesGiveTheSameState) {
  // Two apps side by side, driven alike, end in the same state; the seed matters.
  auto runOnce = [](const std::string& tag, uint64_t seed) {
    AppRun r(config(tag), {}, seed);
    for (int i = 0; i < 20; ++i) {
      r.host.eng.touch(Phase::Began, 1, 100.0f + 30 * i, 300.0f + 20 * i);
      r.frames(7);
      r.host.eng.touch(Phase::Ended, 1, 100.0f + 30 * i, 300.0f + 20 * i);
      r.frames(53);
    }
    std::string s;
    for (auto& o : r.host.eng.namedObjects())
      s += o->name + ":" + std::to_string(o->x) + "," + std::to_string(o->y) + "," + o->sequenceName() + "," +
           std::to_string(o->framePlace()) + "," + std::to_string(o->visibleInTree()) + ";";
    for (auto& l : r.console()) s += l + "\n";
    s += std::to_string(r.host.eng.rng.next());
    fs::remove_all(r.docs);
    return std::hash<std::string>{}(s);
  };
  EXPECT_EQ(runOnce("det_a", 5), runOnce("det_b", 5));
  EXPECT_NE(runOnce("det_c", 5), runOnce("det_d", 6));
}

TEST(Audio, WhatTheHomeScreenPlaysReachesTheOutputFileAndStopsOnSuspend) {
  HeadlessConfig c = config("audio_out");
  std::string wav = c.docs + "/out.wav";
  {
    HeadlessPlatform plat(c);
    Host host(plat, HostOptions{1, true, wav});
    host.launch(&makeNubik, {});
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        host.frame();
        plat.advance(1.0 / 60);
      }
    };
    frames(120); // two seconds of the home music
    host.suspend();
    frames(60);  // one second suspended: silence
    host.resume();
    frames(60);
    host.finish();
  }
  Pcm pcm;
  std::string err;
  ASSERT_TRUE(readPcmFile(wav, pcm, err)) << err;
  EXPECT_EQ(pcm.rate, 44100);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.frames(), 240 * 735); // exactly one frame of audio per frame of the app
  auto rms = [&](double from, double to) {
    double s = 0;
    int64_t a = int64_t(from * 44100) * 2, b = int64_t(to * 44100) * 2;
    for (int64_t i = a; i < b; ++i) s += pcm.samples[size_t(i)] * pcm.samples[size_t(i)];
    return std::sqrt(s / double(b - a));
  };
  double playing = rms(0.5, 2.0), paused = rms(2.1, 2.9), resumed = rms(3.2, 4.0);
  EXPECT_GT(playing, 0.01);   // the music at volume 0.4 is clearly audible
  EXPECT_LT(playing, 0.4);
  EXPECT_LT(paused, 1e-4);
  EXPECT_GT(resumed, 0.01);
  fs::remove_all(c.docs);
}

// The whole app started headless on the home screen, for the home tests:
// a fresh documents folder per test (optionally with a saved record), the
// build's asset tree, seed 1, and helpers to step time, touch and look.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/state.h"
#include "core/record.h"
#include "engine/host.h"
#include "home/home.h"
#include "platform/headless/headless.h"

namespace nbtest {

using namespace nb;
namespace fs = std::filesystem;

constexpr double kEpoch = 1798000000; // wall clock at launch, seconds

inline fs::path freshDir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Unique per process: other builds may run the same tests at the same time.
  std::string name = std::string("nb_home_") + tag + "_" + (info ? info->name() : "x") + "_" +
                     std::to_string((long)getpid());
  for (char& c : name)
    if (!std::isalnum((unsigned char)c) && c != '_') c = '_';
  fs::path d = fs::temp_directory_path() / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A saved record with every time stamp at the launch time, changed by `edit`.
inline void writeRecord(const fs::path& docs, const std::function<void(Record&)>& edit) {
  Record r = defaultRecord([] { return kEpoch; });
  if (edit) edit(r);
  std::ofstream(docs / "myTable.json") << recordToJson(r).dump();
}

inline nlohmann::json readRecord(const fs::path& docs) {
  std::ifstream f(docs / "myTable.json");
  return nlohmann::json::parse(f);
}

class HomeTest : public ::testing::Test {
protected:
  fs::path docs;
  std::string assets = NB_ASSETS_DIR;
  std::unique_ptr<HeadlessPlatform> plat;
  std::unique_ptr<Host> host;

  void TearDown() override {
    host.reset();
    plat.reset();
    if (!docs.empty()) fs::remove_all(docs);
  }

  // The device of the next launch: its screen in pixels, and the file that
  // receives everything the mixer plays ("" for none).
  int screenW = 768, screenH = 1024;
  std::string audioOut;

  // Starts the app; `edit` (if any) changes the saved record it finds.
  void launch(const std::function<void(Record&)>& edit = {}) {
    docs = freshDir("docs");
    if (edit) writeRecord(docs, edit);
    HeadlessConfig c;
    c.docs = docs.string();
    c.assets = assets;
    c.echo = false;
    c.epoch = kEpoch;
    c.screenW = screenW;
    c.screenH = screenH;
    plat = std::make_unique<HeadlessPlatform>(c);
    host = std::make_unique<Host>(*plat, HostOptions{1, true, audioOut});
    host->launch(&makeNubik, {});
  }
  float scX() { return (float)app().scX; }
  float scY() { return (float)app().scY; }

  Engine& eng() { return host->eng; }
  Nubik& app() { return static_cast<Nubik&>(*host->app); }
  HomeScene& home() {
    HomeScene* h = homeScene(eng());
    if (!h) throw std::runtime_error("the home scene is not built");
    return *h;
  }
  Ref obj(const std::string& name) {
    Ref o = eng().find(name);
    if (!o) throw std::runtime_error("no object named " + name);
    return o;
  }
  std::string scene() { return eng().currentSceneName(); }
  Ref pet() { return home().nubik; }

  void frame() {
    host->frame();
    plat->advance(1.0 / 60);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void ms(double t) { frames((int)std::ceil(t / kFrameMs - 1e-9)); }
  // Touch-down at a point, delivered in the next frame (then the lift).
  void tap(float x, float y) {
    eng().touch(Phase::Began, 1, x, y);
    frame();
    eng().touch(Phase::Ended, 1, x, y);
    frame();
  }
  void down(float x, float y) {
    eng().touch(Phase::Began, 1, x, y);
    frame();
  }
  void move(float x, float y) {
    eng().touch(Phase::Moved, 1, x, y);
    frame();
  }
  void up(float x, float y) {
    eng().touch(Phase::Ended, 1, x, y);
    frame();
  }
  void tapObj(const std::string& name) {
    Ref o = obj(name);
    Bounds b = o->contentBounds();
    tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  }
  void tapZone(const std::string& name) {
    for (const TouchZone& z : kTouchZones)
      if (name == z.name) return tap(z.x, z.y);
    throw std::runtime_error("no zone " + name);
  }

  // Channels now sounding `path` (under the asset tree).
  int sounding(const std::string& path) {
    int n = 0;
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.playing && c.path == assets + "/" + path) ++n;
    return n;
  }
  // The sound on a channel, relative to the asset tree ("" when silent).
  std::string soundOn(int channel) {
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.channel == channel && c.playing)
        return c.path.rfind(assets + "/", 0) == 0 ? c.path.substr(assets.size() + 1) : c.path;
    return "";
  }
  int countLines(const std::string& line) {
    int n = 0;
    for (auto& l : eng().console())
      if (l == line) ++n;
    return n;
  }

  // ---- the pet's timeline -------------------------------------------
  struct Start {
    std::string seq;
    double at; // ms since launch
  };
  std::vector<Start> starts;   // every sequence the pet started
  std::vector<double> stops;   // every moment she stopped (sequence ended)
  bool wasPlaying_ = false;
  std::string lastSeq_;
  int lastPlace_ = 0;
  const Object* lastPet_ = nullptr;

  void observe() {
    Ref p = pet();
    bool playing = p->isPlaying();
    std::string s = p->sequenceName();
    int place = p->framePlace();
    bool fresh = p.get() != lastPet_;
    if (playing && (fresh || !wasPlaying_ || s != lastSeq_ || place < lastPlace_))
      starts.push_back({s, eng().nowMs()});
    if (!playing && wasPlaying_ && !fresh) stops.push_back(eng().nowMs());
    wasPlaying_ = playing;
    lastSeq_ = s;
    lastPlace_ = place;
    lastPet_ = p.get();
  }
  // Steps `t` ms while following the pet.
  void watch(double t) {
    if (!lastPet_) observe();
    int n = (int)std::ceil(t / kFrameMs - 1e-9);
    for (int i = 0; i < n; ++i) {
      frame();
      observe();
    }
  }
  void touchWatched(float x, float y) {
    if (!lastPet_) observe();
    eng().touch(Phase::Began, 1, x, y);
    frame();
    observe();
    eng().touch(Phase::Ended, 1, x, y);
    frame();
    observe();
  }
  void touchZoneWatched(const std::string& name) {
    for (const TouchZone& z : kTouchZones)
      if (name == z.name) return touchWatched(z.x, z.y);
    throw std::runtime_error("no zone " + name);
  }
  std::vector<std::string> startedSequences() const {
    std::vector<std::string> v;
    for (auto& s : starts) v.push_back(s.seq);
    return v;
  }
};

} // namespace nbtest

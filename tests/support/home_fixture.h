// The whole app started headless on the home screen, for the home tests:
// the shared app fixture with the home scene's helpers (its touch zones,
// the sounds playing, the pet's timeline).
#pragma once
#include <string>
#include <vector>

#include "home/home.h"
#include "tests/support/app_fixture.h"

namespace nbtest {

class HomeTest : public AppTest<> {
protected:
  // The device of the next launch: its screen in pixels, and the file that
  // receives everything the mixer plays ("" for none).
  int screenW = 768, screenH = 1024;
  std::string audioOut;

  // Starts the app; `edit` (if any) changes the saved record it finds.
  void launch(const std::function<void(Record&)>& edit = {}) { launchApp(screenW, screenH, edit, audioOut); }

  HomeScene& home() {
    HomeScene* h = homeScene(eng());
    if (!h) throw std::runtime_error("the home scene is not built");
    return *h;
  }
  Ref pet() { return home().nubik; }

  void down(float x, float y) { touch(Phase::Began, x, y); }
  void move(float x, float y) { touch(Phase::Moved, x, y); }
  void up(float x, float y) { touch(Phase::Ended, x, y); }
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

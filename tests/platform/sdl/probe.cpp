// A small app for the desktop tests, run through the desktop backend like
// the real one: the home-like scene of the fixture, a touch log over it,
// a key that plays "sounds/tone.wav" and a key that starts and stops a
// recording into "rec.wav" of the documents folder.
#include <cstdio>

#include "engine/audio/recorder.h"
#include "engine/engine.h"
#include "platform/sdl/desktop.h"
#include "tests/support/desktop_fixture.h"

namespace {

using namespace nb;

struct ProbeScene : Scene {
  SoundRef tone;
  std::unique_ptr<Recorder> rec;

  void create() override {
    Engine& e = *eng;
    e.setMultitouch(true);
    fixture::buildScene(e, view, true);
    tone = e.loadSound("sounds/tone.wav");
    Ref play = e.newRect(view, 40, 40, 80, 80);
    play->name = "play";
    play->fill = {1, 1, 0, 1};
    play->onTouch = [this](const TouchEvent& t) {
      if (t.phase != Phase::Began) return true;
      PlayOptions o;
      o.onComplete = [this](bool done) { eng->print(std::string("tone ") + (done ? "ended" : "stopped")); };
      eng->print("play " + std::to_string(eng->play(tone, o)));
      return true;
    };
    Ref recKey = e.newRect(view, 728, 984, 80, 80);
    recKey->name = "rec";
    recKey->fill = {1, 0, 0, 1};
    recKey->onTouch = [this](const TouchEvent& t) {
      if (t.phase != Phase::Began) return true;
      if (!rec) rec = eng->newRecorder("rec.wav");
      if (rec->isRecording()) {
        rec->stop();
        eng->print("rec stop " + std::to_string(rec->frames()));
      } else {
        rec->start();
        eng->print("rec start");
      }
      return true;
    };
    // Over everything, invisible: logs each touch and lets it through.
    Ref log = e.newRect(view, 384, 512, 768, 1024);
    log->alpha = 0;
    log->isHitTestable = true;
    log->onTouch = [this](const TouchEvent& t) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "touch %s %d %.0f %.0f", phaseName(t.phase), t.id, t.x, t.y);
      eng->print(buf);
      return false;
    };
  }
};

struct Probe : App {
  Engine& eng;
  explicit Probe(Engine& e) : eng(e) {}
  void start(const LaunchOptions&) override {
    eng.addScene("menu", [](Engine&) { return std::make_unique<ProbeScene>(); });
    eng.gotoScene("menu");
  }
  void systemEvent(const std::string& type) override { eng.print(type); }
};

std::unique_ptr<App> makeProbe(Engine& e) { return std::make_unique<Probe>(e); }

}  // namespace

int main(int argc, char** argv) { return nb::runDesktop(argc, argv, &makeProbe); }

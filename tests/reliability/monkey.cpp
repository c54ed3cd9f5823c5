// The monkey: random but valid input to the whole app, headless, with a
// seed. It touches what the screen offers (every object with a touch
// handler, so scenes added later are reached through their keys without
// telling it about them), taps and drags anywhere, puts several fingers
// down and cancels touches, suspends and resumes, moves the clock both
// ways, answers alerts, and sets the camera, library and microphone
// results. After every event it checks that the scene is one of the app's,
// the levels lie within 0..100 and no console line reports a failure; at
// the end (and every 1000 events) that the state file decodes as a record.
//
//   nb_monkey --seed N --events N [--screen WxH] [--tall yes|no] [--docs DIR]
// Exit status 0 when nothing broke; the last line gives the figures.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

#include "app/app.h"
#include "core/state.h"
#include "core/record.h"
#include "engine/audio/wav.h"
#include "engine/host.h"
#include "platform/headless/headless.h"

using namespace nb;
namespace fs = std::filesystem;

namespace {

// Console text that means something inside the app went wrong.
const char* kBadLines[] = {"cannot load", "no scene named", "no sequence named", "runtime error", "internal error",
                           "not saved", "does not hold a record", "exception"};

struct Target {
  Bounds b;
};

void collect(const Object& o, bool shown, std::vector<Target>& out) {
  if (o.removed) return;
  bool here = shown && o.isVisible;
  if (o.onTouch && (here || o.isHitTestable)) {
    Bounds b = o.contentBounds();
    if (b.xMax > b.xMin && b.yMax > b.yMin) out.push_back({b});
  }
  for (const Ref& c : o.children) collect(*c, here, out);
}

struct Monkey {
  std::mt19937_64 rng;
  HeadlessPlatform& plat;
  Host& host;
  std::vector<std::string> pictures, mics;
  size_t consoleSeen = 0;
  std::map<std::string, int> scenes;
  std::string broke;
  int64_t frames = 0;

  Monkey(uint64_t seed, HeadlessPlatform& p, Host& h) : rng(seed), plat(p), host(h) {}

  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
  bool chance(double p) { return uni(0, 1) < p; }

  void frame() {
    host.frame();
    plat.advance(1.0 / 60.0);
    ++frames;
  }
  void touch(Phase ph, int id, float x, float y) {
    host.eng.touch(ph, id, x, y);
    frame();
  }
  // A point on something that takes touches, or anywhere.
  std::pair<float, float> point() {
    std::vector<Target> ts;
    collect(*host.eng.stage, true, ts);
    if (ts.empty() || chance(0.2)) return {float(uni(-20, kCanvasW + 20)), float(uni(-20, kCanvasH + 20))};
    const Bounds& b = ts[size_t(pick(0, int(ts.size()) - 1))].b;
    float x = float(uni(std::max(b.xMin, -20.f), std::min(b.xMax, kCanvasW + 20)));
    float y = float(uni(std::max(b.yMin, -20.f), std::min(b.yMax, kCanvasH + 20)));
    return {x, y};
  }

  void event() {
    int k = pick(0, 99);
    if (plat.alert && chance(0.5)) {
      std::string why;
      plat.pressAlert(pick(1, int(plat.alert->buttons.size())), why);
      frame();
    } else if (k < 40) { // a tap on what the screen offers
      auto [x, y] = point();
      touch(Phase::Began, 1, x, y);
      if (chance(0.7)) frame();
      touch(chance(0.9) ? Phase::Ended : Phase::Cancelled, 1, x, y);
    } else if (k < 46) { // the back key, where every scene has it
      touch(Phase::Began, 1, 80, 60);
      touch(Phase::Ended, 1, 80, 60);
    } else if (k < 58) { // a drag
      auto [x, y] = point();
      auto [x2, y2] = point();
      int n = pick(1, 12);
      touch(Phase::Began, 1, x, y);
      for (int i = 1; i <= n; ++i) touch(Phase::Moved, 1, x + (x2 - x) * i / n, y + (y2 - y) * i / n);
      touch(chance(0.85) ? Phase::Ended : Phase::Cancelled, 1, x2, y2);
    } else if (k < 66) { // several fingers
      int fingers = pick(2, 5);
      std::vector<std::pair<float, float>> at;
      for (int f = 0; f < fingers; ++f) {
        at.push_back(point());
        touch(Phase::Began, f + 1, at.back().first, at.back().second);
      }
      for (int step = pick(0, 10); step > 0; --step) {
        int f = pick(0, fingers - 1);
        at[size_t(f)].first += float(uni(-40, 40));
        at[size_t(f)].second += float(uni(-40, 40));
        touch(Phase::Moved, f + 1, at[size_t(f)].first, at[size_t(f)].second);
      }
      for (int f = 0; f < fingers; ++f)
        touch(chance(0.7) ? Phase::Ended : Phase::Cancelled, f + 1, at[size_t(f)].first, at[size_t(f)].second);
    } else if (k < 68) { // a move or an end without a beginning
      auto [x, y] = point();
      touch(chance(0.5) ? Phase::Moved : Phase::Ended, pick(1, 6), x, y);
    } else if (k < 84) { // time passes
      int n = pick(1, chance(0.1) ? 120 : 20);
      for (int i = 0; i < n; ++i) frame();
    } else if (k < 89) { // away and back
      host.suspend();
      frame();
      if (chance(0.6)) plat.advance(uni(0, 12 * 86400.0));
      if (chance(0.1)) frame();
      host.resume();
      frame();
    } else if (k < 93) { // the clock jumps, both ways
      plat.advance(chance(0.7) ? uni(0, 3 * 86400.0) : -uni(0, 2 * 86400.0));
      frame();
    } else if (k < 97) { // what the camera and the library will give
      plat.cameraPresent = chance(0.8);
      plat.cameraPicture = pictures.empty() || chance(0.3) ? "" : pictures[size_t(pick(0, int(pictures.size()) - 1))];
      plat.libraryPicture = pictures.empty() || chance(0.3) ? "" : pictures[size_t(pick(0, int(pictures.size()) - 1))];
      frame();
    } else { // what the microphone will hear
      host.setMicInput(mics.empty() || chance(0.3) ? "" : mics[size_t(pick(0, int(mics.size()) - 1))]);
      frame();
    }
  }

  // The checks after every event; "" when all hold.
  std::string check() {
    std::string scene = host.eng.currentSceneName();
    if (scene != "menu" && scene.rfind("scena_", 0) != 0) return "unknown scene \"" + scene + "\"";
    ++scenes[scene];
    auto& a = static_cast<Nubik&>(*host.app);
    for (double v : {a.levelSalute, a.levelFelicita, a.levelEnerigia, a.levelFame, a.myTable.levelSalute,
                     a.myTable.levelFelicita, a.myTable.levelEnerigia, a.myTable.levelFame})
      if (!(v >= 0 && v <= 100)) return "a level is " + std::to_string(v);
    const auto& lines = host.eng.console();
    for (; consoleSeen < lines.size(); ++consoleSeen)
      for (const char* bad : kBadLines)
        if (lines[consoleSeen].find(bad) != std::string::npos) return "console: " + lines[consoleSeen];
    return "";
  }
};

std::string checkFile(const std::string& docs) {
  std::string bytes, err;
  if (FileOps::readFile(docs + "/myTable.json", bytes, err) != ReadStatus::Ok) return "state file: " + err;
  nlohmann::json j = decodeRecordText(bytes);
  if (!j.is_object()) return "state file does not decode";
  for (const char* k : kRecordKeys)
    if (!j.contains(k)) return std::string("state file lacks ") + k;
  for (const char* k : {"levelSalute", "levelFelicita", "levelEnerigia", "levelFame"})
    if (!j[k].is_number() || j[k].get<double>() < 0 || j[k].get<double>() > 100) return std::string("state file ") + k;
  return "";
}

} // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  long events = 1000;
  HeadlessConfig cfg;
  cfg.assets = NB_ASSETS;
  cfg.echo = false;
  cfg.epoch = 1798000000;
  std::string docs;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--seed") seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--events") events = std::strtol(v.c_str(), nullptr, 10);
    else if (a == "--docs") docs = v;
    else if (a == "--screen") std::sscanf(v.c_str(), "%dx%d", &cfg.screenW, &cfg.screenH);
    else if (a == "--tall") cfg.tall = v == "yes";
    else if (a == "--platform") cfg.platform = v;
    else {
      std::fprintf(stderr, "nb_monkey: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // A folder of this run's own unless one is given, so that runs side by
  // side (the same seed or not) never share one.
  if (docs.empty()) {
    std::string tmpl = (fs::temp_directory_path() / ("nb_monkey_" + std::to_string(seed) + "_XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
      std::perror("nb_monkey: mkdtemp");
      return 2;
    }
    docs = tmpl;
  } else {
    fs::remove_all(docs);
  }
  cfg.docs = docs + "/docs";
  fs::create_directories(docs + "/inputs");

  // Inputs for the camera, the library and the microphone.
  std::vector<std::string> pictures, mics;
  for (const char* p : {"imgs/_back.png", "imgs/idle.png"})
    if (fs::exists(cfg.assets + "/" + p)) pictures.push_back(cfg.assets + "/" + p);
  pictures.push_back(docs + "/inputs/missing.png");
  {
    Pcm tone;
    tone.rate = 22050;
    for (int i = 0; i < 22050; ++i) tone.samples.push_back(float(0.4 * std::sin(i * 0.05)));
    std::string err;
    if (writePcmFile(docs + "/inputs/tone.wav", PcmFileType::Wav, tone, err)) mics.push_back(docs + "/inputs/tone.wav");
  }

  auto t0 = std::chrono::steady_clock::now();
  std::string broke;
  std::map<std::string, int> scenes;
  int64_t frames = 0;
  long done = 0;
  {
    HeadlessPlatform plat(cfg);
    Host host(plat, HostOptions{seed, true, ""});
    host.launch(&makeNubik, {});
    Monkey m(seed, plat, host);
    m.pictures = pictures;
    m.mics = mics;
    broke = m.check();
    for (; done < events && broke.empty(); ++done) {
      m.event();
      broke = m.check();
      if (broke.empty() && done % 1000 == 999) broke = checkFile(cfg.docs);
      if (!broke.empty()) broke = "event " + std::to_string(done + 1) + ": " + broke;
    }
    if (broke.empty()) broke = checkFile(cfg.docs);
    host.finish();
    scenes = m.scenes;
    frames = m.frames;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string seen;
  for (const auto& [name, n] : scenes) seen += (seen.empty() ? "" : " ") + name;
  std::printf("scenes reached: %s\n", seen.c_str());
  if (!broke.empty()) {
    std::printf("monkey seed %llu: BROKE at %s (files kept in %s)\n", (unsigned long long)seed, broke.c_str(),
                docs.c_str());
    return 1;
  }
  fs::remove_all(docs);
  std::printf("monkey seed %llu: %ld events, %lld frames, %.1f s, %.0f events/s, 0 invariant breaks\n",
              (unsigned long long)seed, done, (long long)frames, secs, done / std::max(secs, 1e-9));
  return 0;
}

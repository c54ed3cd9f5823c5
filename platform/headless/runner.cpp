// The headless runner: options, the virtual device and the script played on it.
//
// Script commands (engine/script.h) on this backend:
//  [x] wait, frames, touch, tap, drag: engine frames on the virtual clock,
//      touches straight to the engine with the script's ids
//  [x] suspend, resume, clock
//  [x] mic: the recorder reads the WAV file from then on
//  [x] camera, library: the picture the next request hands over
//  [x] alert, dismiss: the alert on the virtual screen
//  [x] screenshot: the software renderer at --screen; dump: the host's keys
//      plus the mails, notifications and photo writes the fakes saw
//  (nothing missing: every command is played here)
#include "platform/headless/runner.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "engine/host.h"
#include "engine/options.h"
#include "engine/script.h"
#include "engine/utc.h"

namespace nb {

namespace {

struct Options {
  HeadlessConfig cfg;
  uint64_t seed = 1;
  std::string script;
  std::string audioOut;
  bool fromNotification = false;
};

// Fills o from the command line, stopping at the first bad option with the reason in err; o may
// then be half filled. The built-in asset path goes in before the loop so that --assets can
// override it, and a repeated option keeps its last value.
bool parseOptions(int argc, char** argv, Options& o, std::string& err) {
#ifdef NB_DEFAULT_ASSETS
  o.cfg.assets = NB_DEFAULT_ASSETS;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string v;
    if (a == "--headless") continue;
    if (a == "--launched-from-notification") {
      o.fromNotification = true;
      continue;
    }
    // The two flags above stand alone; every option from here on takes a value, so it is fetched
    // before the name is looked at.
    if (!optionValue(argc, argv, i, v, err)) return false;
    if (a == "--docs") o.cfg.docs = v;
    else if (a == "--assets") o.cfg.assets = v;
    else if (a == "--script") o.script = v;
    else if (a == "--audio-out") o.audioOut = v;
    else if (a == "--screen") {
      int w = 0, h = 0;
      char x = 0;
      std::istringstream s(v);
      // For 800x600 the stream yields 800, the character x and 600. Zero, negative and over-8192
      // sizes are refused here, before they become the size of a rendered picture.
      if (!(s >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        err = "--screen takes WIDTHxHEIGHT in pixels, not \"" + v + "\"";
        return false;
      }
      o.cfg.screenW = w, o.cfg.screenH = h;
    } else if (a == "--pixel-ratio") {
      char* end = nullptr;
      double r = std::strtod(v.c_str(), &end);
      // strtod also accepts "nan", which fails every comparison, so the range test is written as a
      // negated "inside" to refuse it. *end catches trailing text: "2x" stops at the x.
      if (v.empty() || *end || !(r >= 0.25 && r <= 8)) {
        err = "--pixel-ratio takes device pixels per CSS pixel, from 0.25 to 8";
        return false;
      }
      o.cfg.pixelsPerPoint = float(r);
    } else if (a == "--tall") {
      if (v != "yes" && v != "no") {
        err = "--tall takes yes or no";
        return false;
      }
      o.cfg.tall = v == "yes";
    } else if (a == "--platform") {
      if (v != "ios" && v != "android" && v != "simulator" && v != "other") {
        err = "--platform takes ios, android, simulator or other";
        return false;
      }
      o.cfg.platform = v;
    } else if (a == "--epoch") {
      if (!epochOption(v, o.cfg.epoch, err)) return false;
    } else if (a == "--seed") {
      if (!seedOption(v, o.seed, err)) return false;
    } else {
      err = "unknown option " + a;
      return false;
    }
  }
  return true;
}

} // namespace

// The headless dump: the host's own keys plus what the fake devices saw.
nlohmann::json dumpState(Host& h, HeadlessPlatform& p) {
  // The alert key appears only while an alert is on screen; the keys added below are there in
  // every dump, even when nothing was recorded.
  nlohmann::json d = h.dump();
  if (p.alert)
    d["alert"] = {{"title", p.alert->title}, {"message", p.alert->message}, {"buttons", p.alert->buttons}};
  // Starting from array() makes an empty list come out as [] and not null, so a reader can loop
  // over it without a special case. The other lists built here do the same.
  nlohmann::json mails = nlohmann::json::array();
  for (auto& sent : p.mails) {
    const MailRequest& m = sent.req;
    nlohmann::json att = nlohmann::json::array();
    // Sizes were recorded in attachment order when the mail was handed over, so index i pairs the
    // two lists. They are not measured again here, since the app may have changed or deleted the
    // file since.
    for (size_t i = 0; i < m.attachments.size(); ++i) {
      const std::string& path = m.attachments[i].path;
      // The name is what follows the last slash: /tmp/a/card.jpg gives card.jpg, and a path
      // without a slash is its own name.
      size_t slash = path.find_last_of('/');
      att.push_back({{"name", slash == std::string::npos ? path : path.substr(slash + 1)},
                     {"path", path},
                     {"type", m.attachments[i].type},
                     {"size", i < sent.sizes.size() ? sent.sizes[i] : -1}});
    }
    mails.push_back({{"to", m.to}, {"subject", m.subject}, {"body", m.body}, {"isBodyHtml", m.isBodyHtml},
                     {"attachments", att}});
  }
  d["mails"] = mails;
  nlohmann::json delivered = nlohmann::json::array();
  for (auto& n : p.delivered)
    delivered.push_back(
        {{"at", isoUtc(n.at)}, {"alert", n.alert}, {"badge", n.badge}, {"sound", n.sound}, {"data", n.data}});
  d["deliveredNotifications"] = delivered;
  nlohmann::json writes = nlohmann::json::array();
  for (auto& w : p.photoWrites)
    writes.push_back({{"from", w.from}, {"kept", w.kept}, {"size", w.size}, {"width", w.width}, {"height", w.height}});
  d["photoWrites"] = writes;
  d["photoRequests"] = p.photoRequests;
  return d;
}

namespace {

// The script's side of the virtual device.
class HeadlessScript : public ScriptTarget {
 public:
  // Keeps references only, so the host, the platform and the configuration must outlive this
  // object; runHeadless declares all three before it.
  HeadlessScript(Host& h, HeadlessPlatform& p, const HeadlessConfig& c) : host_(h), plat_(p), cfg_(c) {}

  bool frame() override {
    // The clock moves after the engine frame, so the app sees the old time throughout the frame
    // and reminders falling due are delivered between frames. Sixty frames make one virtual
    // second, however long they really take.
    host_.frame();
    plat_.advance(1.0 / 60.0);
    return true;
  }
  void touch(Phase ph, int id, float x, float y) override { host_.eng.touch(ph, id, x, y); }
  void suspend() override { host_.suspend(); }
  void resume() override { host_.resume(); }
  void moveClock(double seconds) override { plat_.advance(seconds); }
  void setClock(double epoch) override { plat_.setWall(epoch); }
  ScriptAnswer screenshot(const std::string& path) override {
    return host_.screenshot(path, cfg_.screenW, cfg_.screenH) ? ScriptAnswer::done() : ScriptAnswer::failed("");
  }
  ScriptAnswer dump(const std::string& path) override {
    // If the file cannot be opened the stream is already in a failed state, the write does nothing
    // and the test below reports the failure.
    std::ofstream f(path, std::ios::binary);
    f << dumpState(host_, plat_).dump(1) << "\n";
    return f ? ScriptAnswer::done() : ScriptAnswer::failed("");
  }
  ScriptAnswer mic(const std::string& wav) override {
    return host_.setMicInput(wav) ? ScriptAnswer::done() : ScriptAnswer::failed("");
  }
  ScriptAnswer camera(const std::string& picture, bool present) override {
    // Nothing is handed to the app yet: pickPhoto reads both fields at its next camera request,
    // and ignores the picture when present is false.
    plat_.cameraPresent = present;
    plat_.cameraPicture = picture;
    return ScriptAnswer::done();
  }
  ScriptAnswer library(const std::string& picture) override {
    plat_.libraryPicture = picture;
    return ScriptAnswer::done();
  }
  ScriptAnswer pressAlert(int n) override {
    std::string why;
    return plat_.pressAlert(n, why) ? ScriptAnswer::done() : ScriptAnswer::failed(why);
  }
  // Script messages go to standard error, apart from the app's console lines on standard output.
  void report(const std::string& line) override { std::fprintf(stderr, "nubik: %s\n", line.c_str()); }

 private:
  Host& host_;
  HeadlessPlatform& plat_;
  const HeadlessConfig& cfg_;
};

} // namespace

// Checks the options and the whole script before building anything, so a mistake in either ends
// with status 2 and the app never starts. Otherwise the status is the one the script player
// returns.
int runHeadless(int argc, char** argv, AppFactory make) {
  Options o;
  std::string err;
  if (!parseOptions(argc, argv, o, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  std::vector<ScriptCommand> cmds;
  if (!o.script.empty() && !readScript(o.script, cmds, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  std::fflush(stdout);

  // Must come before the platform and the host exist, because the limit is meant to hold before
  // other threads start allocating.
  shareOneHeap();
  // The platform takes its own copy of the configuration, so o.cfg stays valid for the capture
  // function and the script target below. Being declared before the host, the platform is also
  // destroyed after it.
  HeadlessPlatform plat(o.cfg);
  HostOptions ho;
  ho.seed = o.seed;
  ho.audioOut = o.audioOut;
  ho.headlessAudio = true;
  Host host(plat, ho);
  LaunchOptions lo;
  lo.launchedFromNotification = o.fromNotification;
  // The platform is built first and cannot know the host, so the renderer is attached here, ahead
  // of launch; until then captureScreen returns false.
  plat.capture = [&](float x, float y, float w, float h, Image& out) {
    return host.capture(x, y, w, h, o.cfg.screenW, o.cfg.screenH, out);
  };
  host.launch(make, lo);

  HeadlessScript target(host, plat, o.cfg);
  // Without --script the command list is empty, and the app is launched and finished with no
  // commands played.
  int status = ScriptPlayer(std::move(cmds), target).playAll();
  host.finish();
  std::fflush(stdout);
  return status;
}

} // namespace nb

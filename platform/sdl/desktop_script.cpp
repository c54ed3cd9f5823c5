// The desktop test mode: a script played in the window as a person would
// play it, on the virtual clock, one engine step per rendered frame.
//
// Script commands (engine/script.h) on this backend:
//  [x] wait, frames: rendered frames, paced at 60 per second of real time
//      (--no-pacing: as fast as they come)
//  [x] touch, tap, drag: SDL events through the same input as a person's:
//      touch 1 is the mouse (a cancel is the pointer leaving the window),
//      other ids are fingers, numbered by the input as real ones are (the
//      lowest free from 2, so fingers landed in order keep their ids; a
//      cancel is the window losing focus, which cancels them all)
//  [x] suspend, resume: the window minimised and restored
//  [x] clock
//  [x] camera, library: the picture the next request hands over
//  [x] alert, dismiss: the alert that would have been a message box
//  [x] screenshot: the GL frame read back (--soft-twin also writes
//      NAME.soft.png, the software renderer's frame of the same draw list)
//  [x] dump: the host's keys plus the window, the GL renderer, the audio
//      devices, the pictures decoded and the alerts shown
//  [ ] mic: the microphone is SDL's capture device (for a file, run with
//      SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=RAW)
#include "platform/sdl/desktop_script.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/engine.h"
#include "engine/render/image_io.h"
#include "engine/render/soft.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"
#include "platform/sdl/desktop_window.h"

namespace nb {

namespace {

// The script's events carry this mark.
constexpr Sint32 kScripted = 0x4e42;

class DesktopScript : public ScriptTarget {
 public:
  explicit DesktopScript(Desktop& d) : d_(d) {}

  bool frame() override {
    d_.pump();
    d_.stepOnce();
    d_.render();
    pace();
    return !d_.closed();
  }
  void touch(Phase ph, int id, float x, float y) override;
  void suspend() override { window(SDL_WINDOWEVENT_MINIMIZED); }
  void resume() override { window(SDL_WINDOWEVENT_RESTORED); }
  void moveClock(double seconds) override { d_.platform().advance(seconds); }
  void setClock(double epoch) override { d_.platform().setWall(epoch); }
  ScriptAnswer screenshot(const std::string& path) override;
  ScriptAnswer dump(const std::string& path) override;
  ScriptAnswer mic(const std::string&) override {
    return ScriptAnswer::notHere(
        "the desktop records from SDL's capture device; for a file, run with "
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=RAW");
  }
  ScriptAnswer camera(const std::string& picture, bool present) override {
    d_.platform().cameraPresent = present;
    d_.platform().cameraPicture = picture;
    return ScriptAnswer::done();
  }
  ScriptAnswer library(const std::string& picture) override {
    d_.platform().libraryPicture = picture;
    return ScriptAnswer::done();
  }
  ScriptAnswer pressAlert(int n) override {
    std::string why;
    return d_.platform().pressAlert(n, why) ? ScriptAnswer::done() : ScriptAnswer::failed(why);
  }
  void report(const std::string& line) override { std::fprintf(stderr, "nubik: %s\n", line.c_str()); }

 private:
  void push(SDL_Event e) {
    if (SDL_PushEvent(&e) < 0) std::fprintf(stderr, "nubik: cannot queue an event: %s\n", SDL_GetError());
  }
  // A window event, handed on at once, between frames, as the headless
  // runner does.
  void window(Uint8 ev) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(d_.window());
    e.window.event = ev;
    e.window.data1 = kScripted;
    push(e);
    d_.pump();
  }
  // 60 frames per second of real time unless --no-pacing.
  void pace();

  Desktop& d_;
  Uint64 nextFrame_ = 0;  // performance-counter time of the next paced frame
};

// A scripted touch as the event a person would have made.
void DesktopScript::touch(Phase ph, int id, float x, float y) {
  InputGeom g = d_.geom();
  SDL_Event e{};
  if (id == TouchInput::kMouse) {
    Viewport v = g.viewport();
    int wx = int(std::floor(v.screenX(x))), wy = int(std::floor(v.screenY(y)));
    if (ph == Phase::Began || ph == Phase::Ended) {
      e.type = ph == Phase::Began ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = g.windowId;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = ph == Phase::Began ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.which = Uint32(kScripted);
      e.button.x = wx, e.button.y = wy;
    } else if (ph == Phase::Moved) {
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = g.windowId;
      e.motion.state = SDL_BUTTON_LMASK;
      e.motion.which = Uint32(kScripted);
      e.motion.x = wx, e.motion.y = wy;
    } else {
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = g.windowId;
      e.window.event = SDL_WINDOWEVENT_LEAVE;
      e.window.data1 = kScripted;
    }
  } else if (ph == Phase::Cancelled) {
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = g.windowId;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    e.window.data1 = kScripted;
  } else {
    e.type = ph == Phase::Began ? SDL_FINGERDOWN : ph == Phase::Moved ? SDL_FINGERMOTION : SDL_FINGERUP;
    e.tfinger.touchId = kScripted;
    e.tfinger.fingerId = id;
    Viewport v = g.viewport();
    e.tfinger.x = v.screenX(x) / float(g.width), e.tfinger.y = v.screenY(y) / float(g.height);
    e.tfinger.pressure = 1;
  }
  push(e);
}

void DesktopScript::pace() {
  if (!d_.options().pacing) return;
  Uint64 f = SDL_GetPerformanceFrequency(), now = SDL_GetPerformanceCounter();
  Uint64 step = f / 60;
  if (!nextFrame_ || now > nextFrame_ + step * 4) nextFrame_ = now;
  nextFrame_ += step;
  if (nextFrame_ > now) {
    Uint64 ms = (nextFrame_ - now) * 1000 / f;
    if (ms > 0) SDL_Delay(Uint32(ms));
  }
}

ScriptAnswer DesktopScript::screenshot(const std::string& path) {
  int W = 0, H = 0;
  SDL_GL_GetDrawableSize(d_.window(), &W, &H);
  DrawList list;
  d_.host().eng.buildDrawList(list, W, H);
  d_.gl().draw(list);  // into the back buffer: the next frame draws over it before it is shown
  Image img;
  if (!d_.gl().read(0, 0, W, H, H, img) || !writePng(img, path)) return ScriptAnswer::failed("");
  if (d_.options().softTwin) {
    Image soft;
    drawSoftware(list, soft);
    std::string twin = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0
                           ? path.substr(0, path.size() - 4) + ".soft.png"
                           : path + ".soft.png";
    if (!writePng(soft, twin)) return ScriptAnswer::failed("");
  }
  return ScriptAnswer::done();
}

ScriptAnswer DesktopScript::dump(const std::string& path) {
  Host& host = d_.host();
  DesktopPlatform& plat = d_.platform();
  nlohmann::json d = host.dump();
  nlohmann::json alerts = nlohmann::json::array();
  for (auto& a : plat.alertsShown) alerts.push_back({{"title", a.title}, {"message", a.message}, {"buttons", a.buttons}});
  d["alertsShown"] = alerts;
  d["photoWrites"] = plat.photoWrites;
  d["mailCount"] = plat.mails.size();
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(d_.window(), &w, &h);
  SDL_GL_GetDrawableSize(d_.window(), &pw, &ph);
  d["window"] = {{"width", w}, {"height", h}, {"pixelWidth", pw}, {"pixelHeight", ph}};
  GlRenderer& gl = d_.gl();
  d["gl"] = {{"quads", gl.stats().quads}, {"drawCalls", gl.stats().drawCalls}, {"textures", gl.liveTextures()}};
  d["audio"] = {{"output", d_.audio().hasOutput()}, {"microphone", d_.audio().hasMicrophone()}};
  d["decoded"] = {{"pictureBytes", host.eng.res().textures().decodedBytes()},
                  {"firstFrameBytes", d_.firstFrameBytes()},
                  {"soundBytes", host.eng.audio().decodedBytes()}};
  d["suspended"] = d_.suspended();
  std::ofstream f(path, std::ios::binary);
  f << d.dump(1) << "\n";
  return f ? ScriptAnswer::done() : ScriptAnswer::failed("");
}

}  // namespace

bool fromScript(const SDL_Event& e) {
  switch (e.type) {
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: return e.button.which == Uint32(kScripted);
  case SDL_MOUSEMOTION: return e.motion.which == Uint32(kScripted);
  case SDL_MOUSEWHEEL: return false;
  case SDL_FINGERDOWN:
  case SDL_FINGERUP:
  case SDL_FINGERMOTION: return e.tfinger.touchId == kScripted;
  case SDL_KEYDOWN:
  case SDL_KEYUP: return false;
  case SDL_WINDOWEVENT:
    switch (e.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_LEAVE:
    case SDL_WINDOWEVENT_FOCUS_LOST: return e.window.data1 == kScripted;
    default: return true;
    }
  default: return true;
  }
}

int playDesktopScript(Desktop& d, std::vector<ScriptCommand> cmds) {
  DesktopScript target(d);
  ScriptPlayer player(std::move(cmds), target);
  int status = player.playAll();
  if (!status && d.options().stay && !d.closed()) d.goLive();
  return status;
}

}  // namespace nb

#include "platform/sdl/desktop.h"

#include "engine/utc.h"

#include <SDL2/SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "engine/engine.h"
#include "engine/host.h"
#include "engine/render/soft.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"
#include "platform/gl/gl_renderer.h"
#include "platform/headless/runner.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/desktop_platform.h"
#include "platform/sdl/input.h"
#include "platform/sdl/sanitizer.h"

#ifndef NB_DEFAULT_ASSETS
#define NB_DEFAULT_ASSETS "assets"
#endif

namespace nb {

namespace {

constexpr double kStep = 1.0 / 60.0;  // seconds per engine frame
// The longest sleep through quiet frames: the loop still looks at the
// platform (notifications) twice a second.
constexpr int kMaxQuiet = 30;

struct Options {
  std::string assets = NB_DEFAULT_ASSETS, docs, settings, pictures;
  int windowW = 0, windowH = 0;  // 0: from the screen
  bool fullscreen = false, test = false, softTwin = false, pacing = true, fromNotification = false;
  bool stay = false;        // after the script, run on live
  bool fullRedraw = false;  // draw and present every frame, whole (for comparisons)
  std::string script;
  uint64_t seed = 1;
  double epoch = 1767225600;  // 2026-01-01T00:00:00Z, as the headless runner
};

bool number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end && *end == 0 && std::isfinite(v);
}

bool parseOptions(int argc, char** argv, Options& o, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--desktop-test") { o.test = true; continue; }
    if (a == "--soft-twin") { o.softTwin = true; continue; }
    if (a == "--no-pacing") { o.pacing = false; continue; }
    if (a == "--stay") { o.stay = true; continue; }
    if (a == "--full-redraw") { o.fullRedraw = true; continue; }
    if (a == "--fullscreen") { o.fullscreen = true; continue; }
    if (a == "--launched-from-notification") { o.fromNotification = true; continue; }
    if (i + 1 >= argc) {
      err = a.rfind("--", 0) == 0 ? "option " + a + " needs a value" : "unknown argument " + a;
      return false;
    }
    std::string v = argv[++i];
    double num = 0;
    if (a == "--assets") o.assets = v;
    else if (a == "--docs") o.docs = v;
    else if (a == "--settings") o.settings = v;
    else if (a == "--pictures") o.pictures = v;
    else if (a == "--script") o.script = v, o.test = true;
    else if (a == "--window") {
      int w = 0, h = 0;
      char x = 0;
      std::istringstream s(v);
      if (!(s >> w >> x >> h) || x != 'x' || w < 16 || h < 16 || w > 16384 || h > 16384) {
        err = "--window takes WIDTHxHEIGHT, not \"" + v + "\"";
        return false;
      }
      o.windowW = w, o.windowH = h;
    } else if (a == "--seed") {
      if (!number(v, num) || num < 0 || num != std::floor(num)) {
        err = "--seed takes a whole number";
        return false;
      }
      o.seed = uint64_t(num);
    } else if (a == "--epoch") {
      if (!number(v, num) || num < 0) {
        err = "--epoch takes seconds since 1970";
        return false;
      }
      o.epoch = num;
    } else {
      err = "unknown option " + a;
      return false;
    }
  }
  return true;
}

const char* kNoDisplay =
    "nubik: no display: neither an X11 nor a Wayland session is reachable%s%s.\n"
    "  Without a display, run the headless app:  nubik --headless --script FILE\n"
    "  (see README), or open the web build in a browser.\n";

void noDisplay(const char* why) {
  std::fprintf(stderr, kNoDisplay, why && *why ? ": " : "", why ? why : "");
}

// The window and everything that draws into it.
class Desktop {
 public:
  explicit Desktop(const Options& o) : opt_(o) {}
  ~Desktop();

  // Opens the window and launches the app in it: 0, or the exit status
  // when the window cannot be made.
  int open(AppFactory make);
  void loop();
  int runScript(const std::vector<Command>& cmds);

 private:
  int makeWindow(int w, int h);
  void makeHost(int pixelWidth, int pixelHeight);
  void launch(AppFactory make);
  void decodeFirstFrame(int pixelWidth, int pixelHeight);
  void pump();
  void handle(const SDL_Event& e);
  void stepOnce();
  // Draws and presents the frame when it differs from the one on screen
  // (or the window needs it again); true when it presented.
  bool render();
  void present() { SDL_GL_SwapWindow(win_); }
  void pace();
  void suspend();
  void resume();
  void showAlert(AlertRequest a);
  InputGeom geom() const;
  bool capture(float x, float y, float w, float h, Image& out);
  bool screenshot(const std::string& path);
  bool dump(const std::string& path);
  void push(SDL_Event e);
  void injectTouch(Phase ph, int id, float x, float y);

  Options opt_;
  std::string title_;
  SDL_Window* win_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  bool sdl_ = false;
  std::unique_ptr<GlRenderer> gl_;
  std::unique_ptr<DesktopPlatform> plat_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<DesktopAudio> audio_;
  TouchInput input_;
  std::vector<TouchOut> touches_;
  DrawList list_;
  DamageTracker damage_;
  int quiet_ = 0;  // frames known to be quiet when the loop went to sleep
  bool quit_ = false, suspended_ = false, exposed_ = true;
  bool live_ = false;
  bool prefetching_ = false;
  uint64_t firstFrameBytes_ = 0;  // pictures decoded when the first frame was presented  // a script has run (--stay): the person at the window takes over
  Uint64 nextFrame_ = 0;  // performance-counter time of the next paced frame
  double acc_ = 0, last_ = 0;
};

double seconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

Desktop::~Desktop() {
  // The audio thread reads the host's mixer: it stops first. The host's
  // textures free their GL copies while the context still exists.
  audio_.reset();
  if (host_) host_->finish();
  host_.reset();
  gl_.reset();
  plat_.reset();
#ifndef NB_LEAK_CHECKED
  if (ctx_) SDL_GL_DeleteContext(ctx_);
  if (win_) SDL_DestroyWindow(win_);
  if (sdl_) SDL_Quit();
#endif
  // Under LeakSanitizer they stay up for the moment until the process
  // ends (see sanitizer.h).
}

// Start-up, in the order that lets the slow parts overlap: on X11 a
// window's drawable is the size asked for, so the app is launched before
// the window exists, and the pictures its first frame shows are decoded on
// other threads while the window and its GL context are made (loading the
// GL driver is most of that time). Elsewhere (Wayland may scale the
// drawable, a full-screen window takes the screen's size) the window comes
// first. Either way the app thread is the only one running app code.
int Desktop::open(AppFactory make) {
  bool forced = std::getenv("SDL_VIDEODRIVER") != nullptr;
  auto has = [](const char* v) {
    const char* s = std::getenv(v);
    return s && *s;
  };
  if (!forced && !has("DISPLAY") && !has("WAYLAND_DISPLAY")) {
    noDisplay("DISPLAY and WAYLAND_DISPLAY are not set");
    return 3;
  }
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    noDisplay(SDL_GetError());
    return 3;
  }
  sdl_ = true;
  const char* drv = SDL_GetCurrentVideoDriver();
  if (!forced && (!drv || (std::strcmp(drv, "x11") != 0 && std::strcmp(drv, "wayland") != 0))) {
    noDisplay((std::string("only the \"") + (drv ? drv : "?") + "\" video driver started").c_str());
    return 3;
  }

  int w = opt_.windowW, h = opt_.windowH;
  if (!w) {
    // 80 % of the usable height, in the canvas's 3:4 shape.
    SDL_Rect r{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) SDL_GetDisplayBounds(0, &r);
    h = std::max(64, int(r.h * 0.8));
    w = h * 3 / 4;
    if (w > r.w * 0.95) {
      w = int(r.w * 0.95);
      h = w * 4 / 3;
    }
  }
  bool early = !opt_.fullscreen && drv && std::strcmp(drv, "x11") == 0;
  if (early) {
    makeHost(w, h);
    launch(make);
    decodeFirstFrame(w, h);
  }
  if (int st = makeWindow(w, h)) return st;
  int pw = 0, ph = 0;
  SDL_GL_GetDrawableSize(win_, &pw, &ph);
  if (!early) {
    makeHost(pw, ph);
    launch(make);
    decodeFirstFrame(pw, ph);
  }
  // (Had the drawable come out another size after all, the app would go
  // on as after a resize: its frames stretched to the window.)
  SDL_SetWindowTitle(win_, title_.c_str());

  GlRendererDef gd;
  gd.log = [this](const std::string& l) { plat_->print(l); };
  // Nothing on the desktop reads a texture's pixels once it is on the GPU
  // (captures read the frame back), so the CPU copies go; --soft-twin
  // keeps them for the software renderer.
  gd.freeCpuCopies = !opt_.softTwin;
  gl_ = std::make_unique<GlRenderer>(gd);
  std::string why;
  if (!gl_->init(why)) {
    std::fprintf(stderr, "nubik: OpenGL ES cannot run the renderer (%s)\n", why.c_str());
    return 3;
  }
  plat_->capture = [this](float x, float y, float w, float h, Image& out) { return capture(x, y, w, h, out); };

  DesktopAudioDef ad;
  ad.log = [this](const std::string& l) { host_->eng.print(l); };
  audio_ = std::make_unique<DesktopAudio>(host_->eng.audio(), host_->eng.capture(), ad);
  audio_->open();
  // The frame clock starts now: the first frame steps at once.
  last_ = seconds();
  acc_ = kStep;
  return 0;
}

int Desktop::makeWindow(int w, int h) {
  std::string why;
  for (int attempt = 0; attempt < 2 && !ctx_; ++attempt) {
    if (attempt == 1) {
      // Some X11 drivers give ES contexts only through EGL.
      SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
      SDL_GL_UnloadLibrary();
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (opt_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    win_ = SDL_CreateWindow("Nubik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!win_) {
      why = SDL_GetError();
      continue;
    }
    ctx_ = SDL_GL_CreateContext(win_);
    if (!ctx_) {
      why = SDL_GetError();
      SDL_DestroyWindow(win_);
      win_ = nullptr;
    }
  }
  if (!ctx_) {
    std::fprintf(stderr, "nubik: cannot open a window with OpenGL ES 2.0 (%s)\n", why.c_str());
    return 3;
  }
  SDL_GL_SetSwapInterval(1);
  return 0;
}

void Desktop::makeHost(int pixelWidth, int pixelHeight) {
  DesktopConfig c;
  c.docs = opt_.docs.empty() ? defaultDocumentsDir() : opt_.docs;
  c.assets = opt_.assets;
  c.pictures = opt_.pictures;
  c.userPictures = c.pictures.empty() && !opt_.test;
  c.pixelWidth = pixelWidth;
  c.pixelHeight = pixelHeight;
  c.scripted = opt_.test;
  c.epoch = opt_.epoch;
  makeDirs(c.docs);
  std::string settingsPath = opt_.settings.empty() ? c.docs + "/nubik.json" : opt_.settings;
  c.settings = loadSettings(settingsPath, [](const std::string& l) { std::printf("%s\n", l.c_str()); });
  title_ = c.settings.displayName;
  plat_ = std::make_unique<DesktopPlatform>(c);
  HostOptions ho;
  ho.seed = opt_.seed;
  host_ = std::make_unique<Host>(*plat_, ho);
}

void Desktop::launch(AppFactory make) {
  LaunchOptions lo;
  lo.launchedFromNotification = opt_.fromNotification;
  if (opt_.fromNotification) lo.notification.alert = "launched from a notification";
  host_->launch(make, lo);
}

// The pictures of the frame as it stands decode on other threads from now;
// the first frame takes them over when it draws them. Only pixels move:
// the app sees nothing of it.
void Desktop::decodeFirstFrame(int pixelWidth, int pixelHeight) {
  DrawList dl;
  host_->eng.buildDrawList(dl, pixelWidth, pixelHeight);
  TextureCache& tc = host_->eng.res().textures();
  for (const Quad& q : dl.quads)
    if (q.tex && q.tex->pending) tc.decodeSoon(q.tex);
}

InputGeom Desktop::geom() const {
  InputGeom g;
  SDL_GetWindowSize(win_, &g.width, &g.height);
  g.windowId = SDL_GetWindowID(win_);
  return g;
}

void Desktop::suspend() {
  if (suspended_) return;
  suspended_ = true;
  host_->suspend();
  audio_->pause(true);
}

void Desktop::resume() {
  if (!suspended_) return;
  suspended_ = false;
  audio_->pause(false);
  host_->resume();
  last_ = seconds();
  acc_ = kStep;
  exposed_ = true;
}

// Test mode: the script's events carry this mark; the person at (or the
// X server behind) the window does not get a say.
constexpr Sint32 kScripted = 0x4e42;

bool scripted(const SDL_Event& e) {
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

void Desktop::handle(const SDL_Event& e) {
  if (opt_.test && !live_ && !scripted(e)) return;
  switch (e.type) {
  case SDL_QUIT: quit_ = true; break;
  case SDL_KEYDOWN:
    if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
      bool fs = SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
      SDL_SetWindowFullscreen(win_, fs ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (e.key.keysym.sym == SDLK_ESCAPE && (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
      SDL_SetWindowFullscreen(win_, 0);
    }
    break;
  case SDL_WINDOWEVENT:
    if (e.window.windowID != SDL_GetWindowID(win_)) break;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: suspend(); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED: resume(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: exposed_ = true; break;
    default: break;
    }
    break;
  case SDL_APP_WILLENTERBACKGROUND: suspend(); break;
  case SDL_APP_DIDENTERFOREGROUND: resume(); break;
  default: break;
  }
  touches_.clear();
  input_.handle(e, geom(), (SDL_GetModState() & KMOD_CTRL) != 0, touches_);
  for (const TouchOut& t : touches_) host_->eng.touch(t.phase, t.id, t.x, t.y);
}

void Desktop::pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

void Desktop::stepOnce() {
  audio_->frame();
  host_->frame();
  if (opt_.test) plat_->advance(kStep);
  plat_->poll();
}

bool Desktop::render() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(win_, &w, &h);
  host_->eng.buildDrawList(list_, w, h);
  Damage d = damage_.update(list_);
  if (opt_.fullRedraw) {
    gl_->draw(list_);
  } else {
    if (!d.any && !exposed_) return false;
    // The first frame goes straight to the window; the kept picture that
    // later frames redraw in part is made from the second frame on.
    if (!prefetching_ || !gl_->drawKept(list_, d)) gl_->draw(list_);
  }
  present();
  exposed_ = false;
#ifdef __GLIBC__
  // Pictures went to the GPU and their CPU copies were freed: the heap
  // gives the pages between what is still in use back to the system, at
  // this frame boundary rather than never.
  if (gl_->stats().uploads > 0) malloc_trim(0);
#endif
  if (!prefetching_) {
    // The first frame is up: sheets not shown yet decode ahead from now on.
    firstFrameBytes_ = host_->eng.res().textures().decodedBytes();
    host_->eng.res().textures().startPrefetch();
    prefetching_ = true;
  }
  return true;
}

void Desktop::showAlert(AlertRequest a) {
  if (a.buttons.empty()) a.buttons.push_back("OK");
  int n = int(a.buttons.size());
  std::vector<SDL_MessageBoxButtonData> bs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    bs[size_t(i)].buttonid = i + 1;
    bs[size_t(i)].text = a.buttons[size_t(i)].c_str();
    bs[size_t(i)].flags = (i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                          (i == n - 1 ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
  }
  SDL_MessageBoxData d{};
  d.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  d.window = win_;
  d.title = a.title.c_str();
  d.message = a.message.c_str();
  d.numbuttons = n;
  d.buttons = bs.data();
  int hit = 0;
  if (SDL_ShowMessageBox(&d, &hit) != 0) {
    plat_->print(std::string("alert: cannot show a message box (") + SDL_GetError() + "); taking \"" +
                 a.buttons[0] + "\"");
    hit = 1;
  }
  if (hit < 1 || hit > n) hit = n;  // closed: as the escape button
  if (a.onButton) a.onButton(hit);
  // The box blocked: do not make up the time it was up.
  last_ = seconds();
  acc_ = kStep;
  exposed_ = true;
}

// Frames run at 60 per second of real time. When the engine says that the
// coming frames change nothing, the loop sleeps until the first one that
// may (or until input arrives), then steps the quiet ones it slept through
// before it hands on the input, so the app sees the same frame clock as if
// it had stepped all along. A frame is drawn only when it differs from the
// one on screen, and then only where it differs.
void Desktop::loop() {
  while (!quit_) {
    if (quiet_ > 0 && !suspended_) {
      double now = seconds();
      acc_ += now - last_;
      last_ = now;
      while (quiet_ > 0 && acc_ >= kStep) {
        stepOnce();
        acc_ -= kStep;
        --quiet_;
      }
    }
    quiet_ = 0;
    pump();
    if (quit_) break;
    if (suspended_) {
      plat_->poll();
      SDL_WaitEventTimeout(nullptr, 250);
      continue;
    }
    double now = seconds();
    acc_ += now - last_;
    last_ = now;
    if (acc_ > 0.25) acc_ = kStep;  // after a stall, go on from now
    int steps = 0;
    while (acc_ >= kStep && steps < 4) {
      stepOnce();
      acc_ -= kStep;
      ++steps;
    }
    if (steps || exposed_) render();
    if (auto a = plat_->takeAlert()) showAlert(std::move(*a));
    if (!opt_.fullRedraw) quiet_ = host_->eng.quietFrames(kMaxQuiet);
    double wait = (quiet_ + 1) * kStep - acc_ - (seconds() - last_);
    if (wait <= 0.002) continue;
    Uint32 ms = Uint32((wait - 0.001) * 1000);
    // Input ends a long sleep early; within one frame it waits its turn.
    if (quiet_ > 0) SDL_WaitEventTimeout(nullptr, int(ms));
    else SDL_Delay(ms);
  }
}

// Test mode: 60 frames per second of real time unless --no-pacing.
void Desktop::pace() {
  if (!opt_.pacing) return;
  Uint64 f = SDL_GetPerformanceFrequency(), now = SDL_GetPerformanceCounter();
  Uint64 step = f / 60;
  if (!nextFrame_ || now > nextFrame_ + step * 4) nextFrame_ = now;
  nextFrame_ += step;
  if (nextFrame_ > now) {
    Uint64 ms = (nextFrame_ - now) * 1000 / f;
    if (ms > 0) SDL_Delay(Uint32(ms));
  }
}

bool Desktop::capture(float x, float y, float w, float h, Image& out) {
  int W = 0, H = 0;
  SDL_GL_GetDrawableSize(win_, &W, &H);
  DrawList dl;
  host_->eng.buildDrawList(dl, W, H);
  gl_->draw(dl);  // into the back buffer: the next frame draws over it before it is shown
  PixelRect p = canvasPixels(x, y, w, h, W, H);
  if (p.empty()) return false;
  return gl_->read(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, H, out);
}

bool Desktop::screenshot(const std::string& path) {
  int W = 0, H = 0;
  SDL_GL_GetDrawableSize(win_, &W, &H);
  host_->eng.buildDrawList(list_, W, H);
  gl_->draw(list_);
  Image img;
  if (!gl_->read(0, 0, W, H, H, img) || !writePng(img, path)) return false;
  if (opt_.softTwin) {
    Image soft;
    drawSoftware(list_, soft);
    std::string twin = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0
                           ? path.substr(0, path.size() - 4) + ".soft.png"
                           : path + ".soft.png";
    if (!writePng(soft, twin)) return false;
  }
  return true;
}

bool Desktop::dump(const std::string& path) {
  nlohmann::json d = host_->dump();
  nlohmann::json alerts = nlohmann::json::array();
  for (auto& a : plat_->alertsShown) alerts.push_back({{"title", a.title}, {"message", a.message}, {"buttons", a.buttons}});
  d["alertsShown"] = alerts;
  d["photoWrites"] = plat_->photoWrites;
  d["mailCount"] = plat_->mails.size();
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(win_, &w, &h);
  SDL_GL_GetDrawableSize(win_, &pw, &ph);
  d["window"] = {{"width", w}, {"height", h}, {"pixelWidth", pw}, {"pixelHeight", ph}};
  d["gl"] = {{"quads", gl_->stats().quads}, {"drawCalls", gl_->stats().drawCalls}, {"textures", gl_->liveTextures()}};
  d["audio"] = {{"output", audio_->hasOutput()}, {"microphone", audio_->hasMicrophone()}};
  d["decoded"] = {{"pictureBytes", host_->eng.res().textures().decodedBytes()},
                  {"firstFrameBytes", firstFrameBytes_},
                  {"soundBytes", host_->eng.audio().decodedBytes()}};
  d["suspended"] = suspended_;
  std::ofstream f(path, std::ios::binary);
  f << d.dump(1) << "\n";
  return bool(f);
}

void Desktop::push(SDL_Event e) {
  if (SDL_PushEvent(&e) < 0) std::fprintf(stderr, "nubik: cannot queue an event: %s\n", SDL_GetError());
}

// A scripted touch as the event a person would have made: touch 1 is the
// mouse (a cancel is the pointer leaving the window); other ids are
// fingers (a cancel is the window losing focus, which cancels them all).
void Desktop::injectTouch(Phase ph, int id, float x, float y) {
  InputGeom g = geom();
  SDL_Event e{};
  if (id == TouchInput::kMouse) {
    int wx = int(std::floor(x * g.width / kCanvasW)), wy = int(std::floor(y * g.height / kCanvasH));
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
    e.tfinger.x = x / kCanvasW, e.tfinger.y = y / kCanvasH;
    e.tfinger.pressure = 1;
  }
  push(e);
}

int Desktop::runScript(const std::vector<Command>& cmds) {
  auto frame = [&] {
    pump();
    stepOnce();
    render();
    pace();
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n && !quit_; ++i) frame();
  };
  auto framesFor = [](double ms) { return (int)std::ceil(ms * 60.0 / 1000.0 - 1e-9); };
  auto window = [&](Uint8 ev) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(win_);
    e.window.event = ev;
    e.window.data1 = kScripted;
    push(e);
    pump();  // at once, between frames, as the headless runner does
  };
  int status = 0;
  for (const Command& c : cmds) {
    if (quit_) break;
    auto fail = [&](const std::string& why, int code) {
      std::fprintf(stderr, "nubik: script line %d: %s\n", c.line, why.c_str());
      status = code;
    };
    if (c.op == "wait") frames(framesFor(c.num[0]));
    else if (c.op == "frames") frames((int)c.num[0]);
    else if (c.op == "touch") {
      Phase ph = c.word == "began" ? Phase::Began : c.word == "moved" ? Phase::Moved
               : c.word == "ended" ? Phase::Ended : Phase::Cancelled;
      injectTouch(ph, c.num.size() > 2 ? (int)c.num[2] : 1, (float)c.num[0], (float)c.num[1]);
      frame();
    } else if (c.op == "tap") {
      injectTouch(Phase::Began, 1, (float)c.num[0], (float)c.num[1]);
      frame();
      injectTouch(Phase::Ended, 1, (float)c.num[0], (float)c.num[1]);
      frame();
    } else if (c.op == "drag") {
      float x1 = (float)c.num[0], y1 = (float)c.num[1], x2 = (float)c.num[2], y2 = (float)c.num[3];
      int n = std::max(1, framesFor(c.num[4]));
      injectTouch(Phase::Began, 1, x1, y1);
      frame();
      for (int i = 1; i <= n; ++i) {
        float k = (float)i / n;
        injectTouch(Phase::Moved, 1, x1 + (x2 - x1) * k, y1 + (y2 - y1) * k);
        frame();
      }
      injectTouch(Phase::Ended, 1, x2, y2);
      frame();
    } else if (c.op == "suspend") window(SDL_WINDOWEVENT_MINIMIZED);
    else if (c.op == "resume") window(SDL_WINDOWEVENT_RESTORED);
    else if (c.op == "clock") {
      double v = std::strtod(c.word.c_str() + 1, nullptr);
      if (c.word[0] == '=') plat_->setWall(v);
      else plat_->advance(c.word[0] == '+' ? v : -v);
    } else if (c.op == "mic") {
      std::fprintf(stderr,
                   "nubik: script line %d: the desktop records from SDL's capture device; "
                   "for a file, run with SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=RAW (ignored: %s)\n",
                   c.line, c.word.c_str());
    } else if (c.op == "camera") {
      plat_->cameraPresent = c.word != "absent";
      plat_->cameraPicture = (c.word == "none" || c.word == "absent") ? "" : c.word;
    } else if (c.op == "library") {
      plat_->libraryPicture = c.word == "none" ? "" : c.word;
    } else if (c.op == "alert") {
      std::string why;
      if (!plat_->pressAlert((int)c.num[0], why)) fail("alert " + std::to_string((int)c.num[0]) + ": " + why, 2);
    } else if (c.op == "dismiss") {
      std::string why;
      if (!plat_->pressAlert(0, why)) fail("dismiss: " + why, 2);
    } else if (c.op == "screenshot") {
      if (!screenshot(c.word)) fail("cannot write " + c.word, 1);
    } else if (c.op == "dump") {
      if (!dump(c.word)) fail("cannot write " + c.word, 1);
    }
    if (status) break;
  }
  if (!status && opt_.stay && !quit_) {
    live_ = true;
    last_ = seconds();
    acc_ = kStep;
    loop();
  }
  return status;
}


}  // namespace

int runDesktop(int argc, char** argv, AppFactory make) {
  Options o;
  std::string err;
  if (!parseOptions(argc, argv, o, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  std::vector<Command> cmds;
  if (o.test && o.script.empty()) {
    std::fprintf(stderr, "nubik: --desktop-test needs --script FILE\n");
    return 2;
  }
  if (!o.script.empty() && !readScript(o.script, cmds, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  int status = 0;
  {
    Desktop d(o);
    status = d.open(make);
    if (status) return status;
    if (o.test) status = d.runScript(cmds);
    else d.loop();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace nb

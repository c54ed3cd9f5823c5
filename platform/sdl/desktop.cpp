// The desktop backend: the window, its live loop and start-up.
//
// Implemented:
//  [x] a resizable window (F11: full screen) with OpenGL ES 2.0, redrawn
//      only where and when the frame changed; sleeps while nothing is due
//  [x] the mouse as touch 1 (Ctrl: a mirrored second touch), touch-screen
//      fingers from 2 (input.h)
//  [x] sound and microphone through SDL (audio.h)
//  [x] minimise and restore as suspend and resume
//  [x] alerts as SDL message boxes; the camera through Video4Linux; the
//      photo library as a pictures folder; mail through xdg-email
//      (desktop_platform.h); settings from nubik.json (settings.h)
//  [x] the test mode: scripts played in the window (desktop_script.cpp)
// Missing:
//  [ ] notifications: a desktop has no notification centre (console lines)
//  [ ] status bar: there is none to hide
#include "platform/sdl/desktop.h"

#include <SDL2/SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "engine/host.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"
#include "engine/script.h"
#include "platform/sdl/desktop_script.h"
#include "platform/sdl/desktop_window.h"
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

const char* kNoDisplay =
    "nubik: no display: neither an X11 nor a Wayland session is reachable%s%s.\n"
    "  Without a display, run the headless app:  nubik --headless --script FILE\n"
    "  (see README), or open the web build in a browser.\n";

void noDisplay(const char* why) {
  std::fprintf(stderr, kNoDisplay, why && *why ? ": " : "", why ? why : "");
}

double seconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

}  // namespace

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
  g.shape = host_->eng.canvasShape();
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

void Desktop::handle(const SDL_Event& e) {
  if (opt_.test && !live_ && !fromScript(e)) return;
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
  // A frame that changes nothing is not drawn. One that does is drawn
  // whole: repainting only the changed rectangle of a kept picture and
  // copying that to the window costs as much CPU here (measured on the home
  // screen), and the picture would hold another frame's worth of memory.
  if (!opt_.fullRedraw && !d.any && !exposed_) return false;
  gl_->draw(list_);
  present();
  exposed_ = false;
#ifdef __GLIBC__
  // Pictures went to the GPU and their CPU copies were freed: the heap
  // gives the pages between what is still in use back to the system, at
  // this frame boundary rather than never.
  if (gl_->stats().uploads > 0) malloc_trim(0);
#endif
  if (!firstFrameShown_) {
    // The first frame is up. A sheet a sprite is about to show is drawn in
    // the frame right after it is set, so a thread decoding it ahead saves
    // little, and its whole pixels would be held next to the GPU's copy
    // while they are uploaded: the renderer decodes pictures band by band
    // into their textures instead. With the CPU copies kept (the software
    // twin), sheets decode ahead from now on.
    firstFrameBytes_ = host_->eng.res().textures().decodedBytes();
    if (opt_.softTwin) host_->eng.res().textures().startPrefetch();
    firstFrameShown_ = true;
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

bool Desktop::capture(float x, float y, float w, float h, Image& out) {
  int W = 0, H = 0;
  SDL_GL_GetDrawableSize(win_, &W, &H);
  DrawList dl;
  host_->eng.buildDrawList(dl, W, H);
  gl_->draw(dl);  // into the back buffer: the next frame draws over it before it is shown
  PixelRect p = canvasPixels(host_->eng.viewport(W, H), x, y, w, h, W, H);
  if (p.empty()) return false;
  return gl_->read(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, H, out);
}

void Desktop::goLive() {
  live_ = true;
  last_ = seconds();
  acc_ = kStep;
  loop();
}

int runDesktop(int argc, char** argv, AppFactory make) {
  DesktopOptions o;
  o.assets = NB_DEFAULT_ASSETS;
  std::string err;
  if (!parseDesktopOptions(argc, argv, o, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
  std::vector<ScriptCommand> cmds;
  if (o.test && o.script.empty()) {
    std::fprintf(stderr, "nubik: --desktop-test needs --script FILE\n");
    return 2;
  }
  if (!o.script.empty() && !readScript(o.script, cmds, err)) {
    std::fprintf(stderr, "nubik: %s\n", err.c_str());
    return 2;
  }
#ifdef __GLIBC__
  // Pictures are decoded (on the decoding threads too), uploaded and their
  // pixels freed: a fixed threshold gives each picture's pixels pages of
  // their own, returned to the system when freed, and keeps the heap's free
  // top small. Left to itself the heap raises the threshold after the first
  // big picture is freed, and later ones stay resident in the heaps of the
  // threads that decoded them.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
  int status = 0;
  {
    Desktop d(o);
    status = d.open(make);
    if (status) return status;
    if (o.test) status = playDesktopScript(d, std::move(cmds));
    else d.loop();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace nb

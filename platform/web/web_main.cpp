// The web app: the app on a full-window canvas, stepped on the browser's
// animation frames with the engine's 60 fps clock, drawn by the GL renderer
// over WebGL, fed touches and mouse, its mixer feeding the page's
// AudioWorklet and the page's microphone feeding the engine's capture hub.
//
// The page (page/nubik-page.js) fetches the home screen's files into
// /assets, loads the documents folder from IndexedDB into /documents and
// only then lets main() run; the other scenes' files follow while the app
// runs, and a scene opened before its files are in waits for them (the
// engine's frame stops after the handler that asked and goes on when they
// have come; no sound is mixed meanwhile). It turns page hidden and shown
// into nb_web_suspend and nb_web_resume, and keeps IndexedDB up to date
// after each save.
//
// Arguments (the page passes --user-agent and --app-url; the browser
// tests' page adds the others, see tests/web/hooks/hooks.js): --seed N; --hold N steps
// exactly N frames, one per animation frame, and then stops the clock, so
// that a screenshot shows the same moment as the headless app's
// "frames N"; --clock-offset S moves the wall clock by S seconds. Numbers
// out of range are not used. --full-redraw 1 draws every frame whole, as
// the app did before it drew only what changed (for comparisons).
//
// A frame is drawn only when it differs from the one on the canvas, and
// then only where it differs: the renderer keeps the last frame in a
// picture of its own, repaints the changed rectangle of it and copies it to
// the canvas (WebGL's own buffer does not survive being shown). An
// animation frame in which nothing is drawn leaves the canvas as it is.
//
// A still screen sleeps, as the desktop app does: when the engine says
// that the coming frames deliver nothing and change nothing, the main loop
// stops asking for animation frames until the first frame that may (a
// timer of the page), or until input arrives; waking, it steps the quiet
// frames it slept through before it hands on the input, so the app sees
// the same frame clock as if it had stepped all along. While it sleeps,
// the sound that plays (endless loops only, by the engine's word) is
// mixed seconds ahead of real time from the same timer, which then wakes
// only every second or two. It is mixed past the sleep's end too, so that
// the worklet never runs dry while the page wakes: the frames that come
// after it are heard as mixed, unless one changes the sound. The mixer is
// marked as it goes, and the first change to it (a touch's click, a stop,
// a volume) takes back what was mixed past the frame that makes it (the
// worklet drops it, the mixer goes back to a mark and mixes the same
// frames again up to there), so that a touch's sound starts as soon as on
// a screen that moves.
//
// The page's safe area (a notch, a home indicator) keeps the canvas out of
// the screen's edges: the page reads env(safe-area-inset-*) and the engine
// fits the canvas into what is left. The system's back and Escape press
// the scene's back key (nb_web_back); the page keeps the screen on while
// the scene that the app names wants it (NubikPage.keepAwake).
//
// --script FILE plays a script (engine/script.h) on the virtual clock
// (wall clock from --epoch S, by default the headless app's), several
// engine frames per animation frame; the page hears
// NubikPage.scriptDone(status) at the end. Script commands on this backend:
//  [x] wait, frames: engine frames
//  [x] touch, tap, drag: straight to the engine with the script's ids, as
//      the headless runner hands them (real fingers are numbered from 2)
//  [x] suspend, resume, clock
//  [x] alert, dismiss: the page's dialog, closed and answered
//  [x] screenshot: read back from WebGL; dump: the host's keys plus the
//      page's own; both written to /out under the file's own name
//  [ ] mic, camera, library: the browser's own microphone and picture
//      input answer on the web (the command is named and skipped)
//
// Where the browser gives no WebGL (blocked, or a lost context that does
// not come back) the frame is drawn by the software renderer of the
// headless app and put on a 2D canvas, again only the changed rectangle.
// A lost WebGL context that comes back gets a new GL renderer: the
// textures of shapes and text keep their pixels in memory for that, and the
// pictures are loaded again from the page.
#include <emscripten.h>
#include <emscripten/heap.h>
#include <malloc.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/host.h"
#include "engine/render/damage.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"
#include "engine/render/image_io.h"
#include "engine/render/soft.h"
#include "platform/gl/gl_renderer.h"
#include "engine/script.h"
#include "platform/web/web_platform.h"

namespace nb {
std::unique_ptr<App> makeNubik(Engine& e);
}

namespace nb {
namespace {

constexpr double kStep = 1.0 / 60.0;
constexpr int kMouse = 1, kFirstFinger = 2;
constexpr int kScriptFramesPerTick = 30;
// While asleep with sound playing: it is mixed this far ahead of real
// time as each sleep starts and whenever less than kMixLowMs is left
// (past the sleep's end, if that is nearer), with a mark of the mixer
// every kMarkEvery frames; each stream holds kStreamBuffer frames ahead
// (about 3 s at 44.1 kHz: what is mixed ahead plus what may be taken back).
constexpr double kMixAheadMs = 2000, kMixLowMs = 400;
constexpr int kMarkEvery = 6;
constexpr int kStreamBuffer = 1 << 17;
const char* kCanvas = "#canvas";

struct Args {
  uint64_t seed = 1;
  long hold = -1;  // -1: real time
  double clockOffset = 0;
  std::string userAgent;  // the page passes navigator.userAgent
  std::string appUrl;     // and the address the app is served from
  std::string script;     // a headless script to replay
  double epoch = 1767225600;
  bool fullRedraw = false;
};

class WebApp {
 public:
  explicit WebApp(const Args& a) : args_(a) {}
  bool open();
  void tick();
  void suspend();
  void resume();
  void answerAlert(int n) { wake(); plat_->answerAlert(n); }
  void photoPicked(int token, bool got) { wake(); plat_->photoPicked(token, got); }
  // Ends a sleep: steps the quiet frames whose time has come and asks for
  // animation frames again. Anything from outside comes after it.
  void wake();
  // The system's back (or Escape): a tap on the scene's back key, if it
  // shows one; false when it has none.
  bool back();
  std::string dump() const;

  // Scripted: reads the script to play from the next animation frame on.
  bool loadScript(std::string& err);

  bool onTouch(int type, const EmscriptenTouchEvent& e);
  bool onMouse(int type, const EmscriptenMouseEvent& e);

 private:
  void stepOnce();
  // Whether the frame just stepped draws a picture that the page has not
  // fetched yet (the page fetches it first then); only asked while some
  // file of the home screen's set is still to come.
  bool picturesToCome();
  // Draws the frame where it differs from the canvas (all of it with
  // `force`, or when nothing has been drawn yet); true when it drew.
  bool render(bool force);
  // Where a script's output file `name` goes: /out/ and its own name.
  static std::string outPath(const std::string& name);
  void audioFrame();
  void mixFrame(bool unlocked);
  // Mixes `count` frames and sends them at once (marking the mixer as it
  // goes with `mark`); `live`: the frame real time stands at.
  void mixFrames(int count, int64_t live, bool mark);
  // The frames mixed past the one the app is at go back (see the top).
  void takeBack();
  int64_t soundAt(int64_t frame) const { return frame * host_->eng.audio().rate() / 60; }
  // Sleeping through still frames (see the top of the file).
  void maySleep();
  void sleepTimer();
  void armSleepTimer();
  // Tops the sound mixed ahead up to kMixAheadMs past real time when less
  // than kMixLowMs is left, or always with `full` (as a sleep starts: its
  // timer then need not wake to mix before the sleep's end).
  void mixAhead(bool full = false);
  void catchUp();
  // The screen kept on while she sleeps and during the timed games.
  void keepAwake();
  void canvasUnits(double cx, double cy, float& x, float& y) const;
  bool capture(float x, float y, float w, float h, Image& out);
  // The renderer: WebGL where the browser gives it, else software.
  bool openGl();
  // How the GL renderer is made, on the first context and on one given back.
  GlRendererDef glDef();
  void useSoftware(const char* why);
  void contextLost();
  void contextRestored();
  void listen();
 public:
  // The page's word that the lost context is not coming back.
  void software() { wake(); if (!soft_) { useSoftware("the WebGL context did not come back"); listen(); lost_ = false; } }
 private:
  bool drawSoft(const Damage& d, bool whole);
  // The whole frame of `list` as pixels, top row first.
  bool frame(const DrawList& list, int x, int y, int w, int h, Image& out);

  Args args_;
  std::unique_ptr<WebPlatform> plat_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<GlRenderer> gl_;
  std::unique_ptr<SoftRenderer> soft_;
  Image softFrame_, softPart_;
  bool lost_ = false;
  int losses_ = 0, restores_ = 0;
  int64_t softRepainted_ = 0;  // pixels put on the 2D canvas by the last frame
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx_ = 0;
  DrawList list_;
  DamageTracker damage_;
  int64_t presents_ = 0;  // frames drawn to the canvas
  double last_ = 0, acc_ = 0;
  bool suspended_ = false, dirty_ = true, micOn_ = false, shown_ = false;
  int64_t audioFrames_ = 0;  // engine frames mixed so far
  std::vector<float> mixBuf_;
  std::vector<int16_t> micBuf_;
  bool mouseDown_ = false;
  std::map<long, int> fingers_;  // browser touch identifier -> app touch id
  struct Sent { Phase ph; int id; float x, y; int64_t frame; };  // frame: the engine's count when handed on
  std::vector<Sent> sent_;       // the last touches handed to the engine, for the dump
  void touch(Phase ph, int id, float x, float y);
  int suspends_ = 0, resumes_ = 0;
  int canvasW_ = 0, canvasH_ = 0;  // last drawn size
  std::unique_ptr<ScriptTarget> scriptTarget_;
  std::unique_ptr<ScriptPlayer> player_;
  bool scriptDone_ = false;
  int quiet_ = 0;          // coming frames known to change nothing
  bool asleep_ = false;    // the main loop is paused until they are over
  long sleepTimer_ = 0;    // the page's timer of the sleep
  int mixedAhead_ = 0;     // of those frames, the ones whose sound is mixed
  int64_t sleeps_ = 0, slept_ = 0;  // sleeps so far, and frames stepped waking
  // The frame stepped last is held, neither drawn nor mixed, until the
  // pictures it draws are in; the app's clock stops meanwhile.
  bool held_ = false;
  int64_t takenBack_ = 0;           // frames of sound mixed ahead and taken back
  std::string awakeScene_;  // the scene keepAwake() last saw
  int backs_ = 0;           // back keys pressed by the system's back

  friend class WebScript;
};

double now() { return emscripten_get_now() / 1000.0; }

// The page's safe area (env(safe-area-inset-*)) as shares of the canvas
// element's size; at most a quarter of it a side.
SafeArea safeArea() {
  double w = 0, h = 0;
  emscripten_get_element_css_size(kCanvas, &w, &h);
  if (w <= 0 || h <= 0) return {};
  auto side = [](int i, double of) {
    double px = EM_ASM_DOUBLE({ return NubikPage.safeArea()[$0]; }, i);
    return float(std::clamp(px / of, 0.0, 0.25));
  };
  SafeArea s;
  s.top = side(0, h);
  s.right = side(1, w);
  s.bottom = side(2, h);
  s.left = side(3, w);
  return s;
}

bool WebApp::openGl() {
  EmscriptenWebGLContextAttributes at;
  emscripten_webgl_init_context_attributes(&at);
  at.alpha = false;
  at.depth = false;
  at.stencil = false;
  at.antialias = false;
  at.premultipliedAlpha = true;
  at.majorVersion = 1;
  ctx_ = emscripten_webgl_create_context(kCanvas, &at);
  if (ctx_ <= 0) return false;
  emscripten_webgl_make_context_current(ctx_);
  return true;
}

// The asset tree's pictures are the page's: the browser decodes each into
// its texture itself (NubikPage.loadPicture), so that their pixels never
// enter the app's memory, which could not give them back (a wasm memory
// only grows). A context given back loads them again from the page.
GlRendererDef WebApp::glDef() {
  GlRendererDef gd;
  gd.log = [this](const std::string& l) { plat_->print(l); };
  std::string root = plat_->assetsDir() + "/";
  gd.loadPicture = [root](const std::string& path, int& width, int& height) {
    if (path.compare(0, root.size(), root) != 0) return false;
    int wh[2] = {0, 0};
    int ok = EM_ASM_INT({
      const s = NubikPage.loadPicture(GLctx, UTF8ToString($0));
      if (!s) return 0;
      HEAP32[$1 >> 2] = s[0];
      HEAP32[($1 >> 2) + 1] = s[1];
      return 1;
    }, path.c_str(), wh);
    width = wh[0], height = wh[1];
    return ok != 0;
  };
  return gd;
}

// Touches and the mouse, on the canvas of the moment.
void WebApp::listen() {
  auto touch = [](int type, const EmscriptenTouchEvent* e, void* self) -> EM_BOOL {
    return static_cast<WebApp*>(self)->onTouch(type, *e);
  };
  emscripten_set_touchstart_callback(kCanvas, this, true, touch);
  emscripten_set_touchmove_callback(kCanvas, this, true, touch);
  emscripten_set_touchend_callback(kCanvas, this, true, touch);
  emscripten_set_touchcancel_callback(kCanvas, this, true, touch);
  auto mouse = [](int type, const EmscriptenMouseEvent* e, void* self) -> EM_BOOL {
    return static_cast<WebApp*>(self)->onMouse(type, *e);
  };
  emscripten_set_mousedown_callback(kCanvas, this, true, mouse);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, mouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, mouse);

}

bool WebApp::open() {
  bool webgl = openGl();

  WebConfig c;
  int w = 0, h = 0;
  emscripten_get_canvas_element_size(kCanvas, &w, &h);
  c.pixelWidth = w;
  c.pixelHeight = h;
  c.pixelsPerPoint = float(emscripten_get_device_pixel_ratio());
  SafeArea safe = safeArea();
  c.safeTop = int(std::lround(safe.top * h));
  c.safeRight = int(std::lround(safe.right * w));
  c.safeBottom = int(std::lround(safe.bottom * h));
  c.safeLeft = int(std::lround(safe.left * w));
  c.userAgent = args_.userAgent;
  c.appUrl = args_.appUrl;
  c.maxTouchPoints = EM_ASM_INT({ return navigator.maxTouchPoints || 0; });
  c.clockOffset = args_.clockOffset;
  c.scripted = !args_.script.empty();
  c.epoch = args_.epoch;
  plat_ = std::make_unique<WebPlatform>(c);

  if (webgl) {
    gl_ = std::make_unique<GlRenderer>(glDef());
    std::string why;
    if (!gl_->init(why)) {
      plat_->print("WebGL cannot run the renderer: " + why);
      gl_.reset();
    }
  }
  if (!gl_) useSoftware(webgl ? "the WebGL renderer did not start" : "no WebGL in this browser");
  auto lost = [](int, const void*, void* self) -> EM_BOOL {
    static_cast<WebApp*>(self)->contextLost();
    return true;  // let the browser give the context back
  };
  auto restored = [](int, const void*, void* self) -> EM_BOOL {
    static_cast<WebApp*>(self)->contextRestored();
    return true;
  };
  if (gl_) {
    emscripten_set_webglcontextlost_callback(kCanvas, this, true, lost);
    emscripten_set_webglcontextrestored_callback(kCanvas, this, true, restored);
  }
  plat_->capture = [this](float x, float y, float cw, float ch, Image& out) { return capture(x, y, cw, ch, out); };

  HostOptions ho;
  ho.seed = args_.seed;
  host_ = std::make_unique<Host>(*plat_, ho);
  micBuf_.resize(size_t(host_->eng.capture().rate()));
  host_->eng.audio().setStreamBuffer(kStreamBuffer);
  host_->eng.audio().beforeChange([this] { takeBack(); });
  EM_ASM({ NubikPage.audioRate($0); }, host_->eng.audio().rate());

  listen();
  // A new size of the window is drawn at once, asleep or not, and so are
  // new edges of the safe area (a phone turned round).
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, false,
                                 [](int, const EmscriptenUiEvent*, void* self) -> EM_BOOL {
                                   auto* a = static_cast<WebApp*>(self);
                                   a->wake();
                                   a->host_->eng.setSafeArea(safeArea());
                                   a->dirty_ = true;
                                   return false;
                                 });

  host_->launch(&makeNubik, LaunchOptions{});
  last_ = now();
  acc_ = kStep;  // the first frame steps at once
  return true;
}

void WebApp::canvasUnits(double cx, double cy, float& x, float& y) const {
  double w = 0, h = 0;
  emscripten_get_element_css_size(kCanvas, &w, &h);
  if (w <= 0 || h <= 0) {
    x = float(cx), y = float(cy);
    return;
  }
  // The canvas keeps the shape it started in; after a resize or a turn of
  // the phone it lies in a part of the element, as it is drawn.
  Viewport v = host_->eng.viewport(w, h);
  x = v.canvasX(float(cx));
  y = v.canvasY(float(cy));
}

// Every finger is its own touch, numbered from 2 up (the lowest number
// free when it lands); the mouse is touch 1. Touches are handled whole
// here, so the browser makes up no mouse events from them.
bool WebApp::onTouch(int type, const EmscriptenTouchEvent& e) {
  Phase ph = type == EMSCRIPTEN_EVENT_TOUCHSTART ? Phase::Began
           : type == EMSCRIPTEN_EVENT_TOUCHMOVE  ? Phase::Moved
           : type == EMSCRIPTEN_EVENT_TOUCHEND   ? Phase::Ended
                                                 : Phase::Cancelled;
  for (int i = 0; i < e.numTouches; ++i) {
    const EmscriptenTouchPoint& t = e.touches[i];
    if (!t.isChanged) continue;
    float x, y;
    canvasUnits(t.targetX, t.targetY, x, y);
    auto it = fingers_.find(t.identifier);
    if (ph == Phase::Began) {
      if (it != fingers_.end()) continue;
      int id = kFirstFinger;
      for (bool taken = true; taken; ) {
        taken = false;
        for (auto& f : fingers_)
          if (f.second == id) { taken = true; ++id; break; }
      }
      fingers_[t.identifier] = id;
      touch(ph, id, x, y);
      EM_ASM({ NubikPage.firstTouch(); });
    } else if (it != fingers_.end()) {
      touch(ph, it->second, x, y);
      if (ph != Phase::Moved) fingers_.erase(it);
    }
  }
  return true;
}

bool WebApp::onMouse(int type, const EmscriptenMouseEvent& e) {
  if (e.button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return false;
  float x, y;
  canvasUnits(e.clientX, e.clientY, x, y);
  if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
    if (mouseDown_) return true;
    mouseDown_ = true;
    touch(Phase::Began, kMouse, x, y);
    EM_ASM({ NubikPage.firstTouch(); });
    return true;
  }
  if (!mouseDown_) return false;
  if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    touch(Phase::Moved, kMouse, x, y);
  } else {
    mouseDown_ = false;
    touch(Phase::Ended, kMouse, x, y);
  }
  return true;
}

void WebApp::touch(Phase ph, int id, float x, float y) {
  wake();  // the frames slept through come first
  int64_t at = host_->eng.frameCount();
  host_->eng.touch(ph, id, x, y);
  if (sent_.size() >= 32) sent_.erase(sent_.begin());
  sent_.push_back({ph, id, x, y, at});
}

void WebApp::suspend() {
  if (suspended_) return;
  wake();
  suspended_ = true;
  ++suspends_;
  host_->suspend();
  keepAwake();  // the scene's suspend handler may have left it
  EM_ASM({ NubikPage.flush(); });  // what the handlers saved, before the page may go
}

void WebApp::resume() {
  if (!suspended_) return;
  wake();
  suspended_ = false;
  ++resumes_;
  host_->resume();
  last_ = now();
  acc_ = kStep;
  dirty_ = true;
}

// One engine frame of audio (as the headless app mixes it), sent to the
// page's worklet once the first touch has let the browser play sound.
// Until then nothing is mixed, so the home music starts from its beginning
// at that touch.
void WebApp::audioFrame() {
  CaptureHub& hub = host_->eng.capture();
  bool want = hub.listening();
  if (want != micOn_) {
    micOn_ = want;
    if (want) EM_ASM({ NubikPage.micStart(); });
    else EM_ASM({ NubikPage.micStop(); });
  }
  if (micOn_) {
    int n = EM_ASM_INT({ return NubikPage.micTake(HEAP16.subarray($0 >> 1, ($0 >> 1) + $1)); }, micBuf_.data(),
                       int(micBuf_.size()));
    hub.pushCapture(micBuf_.data(), n);
  }
  // Mixed already, while the app slept through this frame or before it.
  if (mixedAhead_ > 0) {
    --mixedAhead_;
    // Only the latest mark at or before this frame may still be gone back
    // to; none once all of it is heard (a mark holds the streams' samples).
    Mixer& mx = host_->eng.audio();
    if (mixedAhead_ > 0) mx.forgetMarksBefore(audioFrames_ - mixedAhead_);
    else mx.forgetMarks();
    return;
  }
  mixFrame(EM_ASM_INT({ return NubikPage.audioUnlocked() ? 1 : 0; }) != 0);
}

void WebApp::mixFrame(bool unlocked) {
  // A script runs on the virtual clock: its sound is mixed from the start,
  // as the headless app mixes it, and heard once the page may play sound.
  // Where the browser can play no sound at all, it is mixed and dropped,
  // so that sounds end in their time and a still screen can sleep.
  if (!unlocked && args_.script.empty() && !EM_ASM_INT({ return NubikPage.audioNone() ? 1 : 0; })) return;
  if (unlocked) {
    mixFrames(1, audioFrames_ + 1, false);
    return;
  }
  int n = int(soundAt(audioFrames_ + 1) - soundAt(audioFrames_));
  ++audioFrames_;
  mixBuf_.resize(size_t(n) * 2);
  host_->eng.audio().mix(mixBuf_.data(), n);
}

void WebApp::mixFrames(int count, int64_t live, bool mark) {
  Mixer& mx = host_->eng.audio();
  int64_t at = soundAt(audioFrames_);
  mixBuf_.resize(size_t(soundAt(audioFrames_ + count) - at) * 2);
  for (int k = 0; k < count; ++k, ++audioFrames_) {
    if (mark && (audioFrames_ % kMarkEvery == 0 || !mx.marks())) mx.mark(audioFrames_);
    int64_t from = soundAt(audioFrames_) - at;
    mx.mix(mixBuf_.data() + 2 * from, int(soundAt(audioFrames_ + 1) - soundAt(audioFrames_)));
  }
  EM_ASM({ NubikPage.audioPush(HEAPF32.subarray($0 >> 2, ($0 >> 2) + $1), $2, $3); }, mixBuf_.data(),
         int(mixBuf_.size()), double(at), double(soundAt(live)));
}

void WebApp::takeBack() {
  Mixer& mx = host_->eng.audio();
  if (mixedAhead_ > 0) {
    int64_t to = audioFrames_ - mixedAhead_;
    int64_t from = mx.rewind(to);
    if (from >= 0) {
      // The same samples as before, up to the frame the app is at.
      std::vector<float> again;
      for (audioFrames_ = from; audioFrames_ < to; ++audioFrames_) {
        again.resize(size_t(soundAt(audioFrames_ + 1) - soundAt(audioFrames_)) * 2);
        mx.mix(again.data(), int(again.size() / 2));
      }
      takenBack_ += mixedAhead_;
      mixedAhead_ = 0;
      EM_ASM({ NubikPage.audioCut($0); }, double(soundAt(to)));
    }
  }
  mx.forgetMarks();
}

bool WebApp::picturesToCome() {
  if (!EM_ASM_INT({ return NubikPage.homeMissing() ? 1 : 0; })) return false;
  int w = 0, h = 0;
  emscripten_get_canvas_element_size(kCanvas, &w, &h);
  host_->eng.buildDrawList(list_, w, h);
  bool missing = false;
  const Texture* last = nullptr;
  for (const Quad& q : list_.quads) {
    if (q.tex == last || !q.tex || !q.tex->pending || !q.tex->pending->fromPlatform) continue;
    // What the renderers skip (they take every other quad's pixels, on
    // the canvas or not).
    if (!(q.tint.a * 512 >= 1)) continue;
    last = q.tex;
    if (!EM_ASM_INT({ return NubikPage.pictureHere(UTF8ToString($0)) ? 1 : 0; }, q.tex->pending->path.c_str()))
      missing = true;
  }
  return missing;
}

void WebApp::stepOnce() {
  if (held_) {
    if (picturesToCome()) return;
    held_ = false;
    EM_ASM({ NubikPage.heldFor(false); });
  } else {
    host_->frame();
    // A frame stopped for a scene's files is mixed once it is finished.
    if (host_->eng.waiting()) return;
    if (picturesToCome()) {
      held_ = true;
      EM_ASM({ NubikPage.heldFor(true); });
      return;
    }
  }
  audioFrame();
  if (!args_.script.empty()) plat_->advance(kStep);
  plat_->poll();
}

std::string WebApp::outPath(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return "/out/" + (slash == std::string::npos ? name : name.substr(slash + 1));
}

// The script's side of the page.
class WebScript : public ScriptTarget {
 public:
  explicit WebScript(WebApp& a) : a_(a) {}

  // The frame, then its alert on the page at once (as the headless
  // runner's is), so that the next command can answer it.
  bool frame() override {
    a_.stepOnce();
    a_.plat_->showPendingAlert();
    return true;
  }
  void touch(Phase ph, int id, float x, float y) override { a_.host_->eng.touch(ph, id, x, y); }
  void suspend() override { a_.suspend(); }
  void resume() override { a_.resume(); }
  void moveClock(double seconds) override { a_.plat_->advance(seconds); }
  void setClock(double epoch) override { a_.plat_->setWall(epoch); }
  ScriptAnswer screenshot(const std::string& name) override {
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(kCanvas, &w, &h);
    a_.render(true);
    Image img;
    if (!a_.frame(a_.list_, 0, 0, w, h, img) || !writePng(img, WebApp::outPath(name))) return ScriptAnswer::failed("");
    return ScriptAnswer::done();
  }
  ScriptAnswer dump(const std::string& name) override {
    std::ofstream f(WebApp::outPath(name), std::ios::binary);
    f << a_.dump() << "\n";
    return f ? ScriptAnswer::done() : ScriptAnswer::failed("");
  }
  ScriptAnswer mic(const std::string&) override {
    return ScriptAnswer::notHere("the browser's own microphone records on the web");
  }
  ScriptAnswer camera(const std::string&, bool) override {
    return ScriptAnswer::notHere("the browser's picture input answers on the web");
  }
  ScriptAnswer library(const std::string&) override {
    return ScriptAnswer::notHere("the browser's picture input answers on the web");
  }
  ScriptAnswer pressAlert(int n) override {
    std::string why;
    if (!a_.plat_->pressAlert(n, why)) return ScriptAnswer::failed(why);
    EM_ASM({ NubikPage.hideAlert(); });
    return ScriptAnswer::done();
  }
  void report(const std::string& line) override { a_.plat_->print(line); }

 private:
  WebApp& a_;
};

bool WebApp::loadScript(std::string& err) {
  std::vector<ScriptCommand> cmds;
  if (!readScript(args_.script, cmds, err)) return false;
  scriptTarget_ = std::make_unique<WebScript>(*this);
  player_ = std::make_unique<ScriptPlayer>(std::move(cmds), *scriptTarget_);
  return true;
}

bool WebApp::render(bool force) {
  int w = 0, h = 0;
  emscripten_get_canvas_element_size(kCanvas, &w, &h);
  host_->eng.buildDrawList(list_, w, h);
  Damage d = damage_.update(list_);
  if (soft_) {
    if (!drawSoft(d, force || args_.fullRedraw)) return false;
    ++presents_;
    return true;
  }
  if (lost_) return false;
  if (args_.fullRedraw) {
    gl_->draw(list_);
  } else {
    if (!d.any && !force) return false;
    if (!gl_->drawKept(list_, d)) gl_->draw(list_);
  }
  ++presents_;
  return true;
}

void WebApp::tick() {
  int steps = 0;
  if (!args_.script.empty()) {
    // Several frames of the script per animation frame: the picture on
    // screen shows the last of them (screenshots draw their own).
    while (steps < kScriptFramesPerTick && player_ && player_->advance()) ++steps;
    if (player_ && player_->over() && !scriptDone_) {
      scriptDone_ = true;
      EM_ASM({ NubikPage.scriptDone($0); }, player_->status());
    }
  } else if (suspended_) {
    return;
  } else if (args_.hold >= 0) {
    if (host_->eng.frameCount() < args_.hold) stepOnce(), steps = 1;
  } else {
    double t = now();
    acc_ += t - last_;
    last_ = t;
    if (acc_ > 0.25) acc_ = kStep;  // after a stall, go on from now
    while (acc_ >= kStep && steps < 4) {
      stepOnce();
      acc_ -= kStep;
      ++steps;
    }
  }
  // The canvas follows the window (the page resizes it); draw again then.
  int w = 0, h = 0;
  emscripten_get_canvas_element_size(kCanvas, &w, &h);
  if (w != canvasW_ || h != canvasH_) canvasW_ = w, canvasH_ = h, dirty_ = true;
  if ((steps || dirty_) && !held_) {
    render(dirty_);
    dirty_ = false;
    if (!shown_ || (args_.hold >= 0 && host_->eng.frameCount() == args_.hold && steps))
      EM_ASM({ NubikPage.frameShown($0, $1); }, int(host_->eng.frameCount()), shown_ ? 0 : 1);
    shown_ = true;
  }
  plat_->showPendingAlert();
  EM_ASM({ NubikPage.flush(); });
  keepAwake();
  maySleep();
}

// --- The system's back and the screen kept awake --------------------------

// What the system's back presses: the scene's back key, or on the help
// pages their close key; the topmost shown one. It gets a tap at its
// centre from a touch of its own, as a finger's would be.
constexpr int kBackTouch = 1000;
bool WebApp::back() {
  wake();
  if (suspended_) return false;
  std::vector<Ref> named = host_->eng.namedObjects();
  for (auto it = named.rbegin(); it != named.rend(); ++it) {
    const Object& o = **it;
    if ((o.name != "backKey" && o.name != "helpClose") || !o.onTouch || o.removed || !(o.alpha > 0)) continue;
    bool shown = true;
    for (const Object* p = &o; p && shown; p = p->parent) shown = p->isVisible && !p->removed;
    if (!shown) continue;
    Bounds b = o.contentBounds();
    float x = (b.xMin + b.xMax) / 2, y = (b.yMin + b.yMax) / 2;
    touch(Phase::Began, kBackTouch, x, y);
    touch(Phase::Ended, kBackTouch, x, y);
    ++backs_;
    return true;
  }
  return false;
}

// She sleeps, or a game against the clock runs: the page keeps the screen
// on (where the browser lets it) until the scene is left.
void WebApp::keepAwake() {
  std::string s = host_->eng.currentSceneName();
  if (s == awakeScene_) return;
  awakeScene_ = s;
  bool on = s == "scena_dorme" || s == "scena_corsa" || s == "scena_rotolo" || s == "scena_dance";
  EM_ASM({ NubikPage.keepAwake($0 !== 0); }, on ? 1 : 0);
}

// --- Sleeping through still frames ---------------------------------------

// At most this many frames asleep at a time.
constexpr int kMaxQuiet = 600;

void WebApp::maySleep() {
  if (!args_.script.empty() || args_.hold >= 0 || args_.fullRedraw || suspended_ || lost_ || !shown_ || held_) return;
  quiet_ = host_->eng.quietFrames(kMaxQuiet, true);  // the sleep's timer refills the music's stream
  if (quiet_ <= 0) return;
  asleep_ = true;
  ++sleeps_;
  emscripten_pause_main_loop();
  mixAhead(true);
  armSleepTimer();
}

// The sleep's timer: at the first frame that may change something, or
// sooner while sound plays.
void WebApp::armSleepTimer() {
  double due = (acc_ + now() - last_) / kStep;
  double left = (quiet_ + 1 - due) * kStep * 1000.0;
  bool sound = host_->eng.audio().isPlaying(0) && EM_ASM_INT({ return NubikPage.audioUnlocked() ? 1 : 0; });
  double ms = left;
  if (sound) ms = std::min(left, std::max(kStep * 1000, (mixedAhead_ - due) * kStep * 1000 - kMixLowMs));
  sleepTimer_ = long(emscripten_set_timeout([](void* self) { static_cast<WebApp*>(self)->sleepTimer(); },
                                            std::max(0.0, ms), this));
}

void WebApp::sleepTimer() {
  sleepTimer_ = 0;
  if (!asleep_) return;
  double due = (acc_ + now() - last_) / kStep;  // frames whose time has come
  if (due + 0.5 >= quiet_ + 1) {
    wake();
    return;
  }
  mixAhead();
  armSleepTimer();
}

void WebApp::mixAhead(bool full) {
  Mixer& mx = host_->eng.audio();
  if (!mx.isPlaying(0) || !EM_ASM_INT({ return NubikPage.audioUnlocked() ? 1 : 0; })) return;
  int due = int((acc_ + now() - last_) / kStep);  // frames whose time has come
  int64_t live = audioFrames_ - mixedAhead_ + due;
  // Only the latest mark at or before real time may still be gone back to.
  mx.forgetMarksBefore(live);
  mx.refillStreams();
  if (full || (mixedAhead_ - due) * kStep * 1000 < kMixLowMs) {
    int want = due + int(kMixAheadMs / 1000 / kStep);
    if (want > mixedAhead_) {
      mixFrames(want - mixedAhead_, live, true);
      mixedAhead_ = want;
    }
    mx.refillStreams();
  }
}

void WebApp::catchUp() {
  if (quiet_ <= 0) return;
  double t = now();
  acc_ += t - last_;
  last_ = t;
  while (quiet_ > 0 && acc_ >= kStep) {
    stepOnce();
    acc_ -= kStep;
    --quiet_;
    ++slept_;
  }
  quiet_ = 0;
}

void WebApp::wake() {
  if (!asleep_) return;
  asleep_ = false;
  if (sleepTimer_) emscripten_clear_timeout(sleepTimer_);
  sleepTimer_ = 0;
  catchUp();
  if (acc_ > 0.25) acc_ = kStep;
  emscripten_resume_main_loop();
}

bool WebApp::capture(float x, float y, float w, float h, Image& out) {
  int W = 0, H = 0;
  emscripten_get_canvas_element_size(kCanvas, &W, &H);
  DrawList dl;
  host_->eng.buildDrawList(dl, W, H);
  PixelRect p = canvasPixels(host_->eng.viewport(W, H), x, y, w, h, W, H);
  if (p.empty()) return false;
  return frame(dl, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, out);
}

void WebApp::useSoftware(const char* why) {
  plat_->print(std::string("drawing in software: ") + why);
  gl_.reset();
  soft_ = std::make_unique<SoftRenderer>();
  damage_.reset();
  dirty_ = true;
  // A canvas that had a WebGL context gives no 2D one: a new canvas in its
  // place, with the same id, size and listeners (the app listens by id).
  EM_ASM({
    let c = document.getElementById('canvas');
    if (!c.getContext('2d')) {
      const n = c.cloneNode(false);
      c.replaceWith(n);
      Module.canvas = n;
      c = n;
    }
    Module.nbCanvas2d = c.getContext('2d');
  });
}

void WebApp::contextLost() {
  if (soft_) return;
  lost_ = true;
  ++losses_;
  plat_->print("WebGL context lost; waiting for it to come back");
  EM_ASM({ NubikPage.contextLost(); });
}

void WebApp::contextRestored() {
  wake();
  if (soft_ || !lost_) return;
  lost_ = false;
  ++restores_;
  emscripten_webgl_make_context_current(ctx_);
  auto gl = std::make_unique<GlRenderer>(glDef());
  std::string why;
  if (!gl->init(why)) {
    plat_->print("WebGL came back but cannot run the renderer: " + why);
    useSoftware("the WebGL context came back unusable");
    return;
  }
  // The old renderer's objects went with the old context.
  gl_->abandon();
  gl_ = std::move(gl);
  damage_.reset();
  dirty_ = true;
  plat_->print("WebGL context restored");
  EM_ASM({ NubikPage.contextRestored(); });
}

bool WebApp::drawSoft(const Damage& d, bool whole) {
  int w = list_.width, h = list_.height;
  if (w <= 0 || h <= 0) return false;
  if (!d.any && !whole) return false;
  const Image* img = &softFrame_;
  int x0 = 0, y0 = 0;
  if (whole || d.covers(w, h)) {
    soft_->draw(list_, softFrame_);
  } else {
    // Only the changed rectangle: the list moved so that it starts at 0, 0.
    x0 = std::max(0, d.x0), y0 = std::max(0, d.y0);
    int x1 = std::min(w, d.x1), y1 = std::min(h, d.y1);
    if (x1 <= x0 || y1 <= y0) return false;
    DrawList part;
    part.width = x1 - x0;
    part.height = y1 - y0;
    part.clear = list_.clear;
    part.quads = list_.quads;
    for (Quad& q : part.quads)
      for (int i = 0; i < 4; ++i) q.x[i] -= float(x0), q.y[i] -= float(y0);
    soft_->draw(part, softPart_);
    img = &softPart_;
  }
  softRepainted_ = int64_t(img->width) * img->height;
  EM_ASM({
    const g = Module.nbCanvas2d;
    if (g) g.putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, $0, $1 * $2 * 4), $1, $2), $3, $4);
  }, img->px.data(), img->width, img->height, x0, y0);
  return true;
}

bool WebApp::frame(const DrawList& list, int x, int y, int w, int h, Image& out) {
  if (!soft_) {
    if (lost_) return false;
    gl_->draw(list);  // the next animation frame draws over it before it is shown
    dirty_ = true;    // the kept frame goes back on the canvas then
    return gl_->read(x, y, w, h, list.height, out);
  }
  Image whole;
  soft_->draw(list, whole);
  if (x == 0 && y == 0 && w == whole.width && h == whole.height) {
    out = std::move(whole);
    return true;
  }
  if (w <= 0 || h <= 0 || x + w > whole.width || y + h > whole.height) return false;
  out.resize(w, h);
  for (int r = 0; r < h; ++r) std::memcpy(out.at(0, r), whole.at(x, y + r), size_t(w) * 4);
  return true;
}

std::string WebApp::dump() const {
  nlohmann::json d = host_->dump();
  d["suspended"] = suspended_;
  d["suspends"] = suspends_;
  d["resumes"] = resumes_;
  d["frames"] = host_->eng.frameCount();
  d["audioFrames"] = audioFrames_;
  // The wasm heap: what malloc hands out now, and the memory it has (which
  // grows on demand and never shrinks).
  struct mallinfo mi = mallinfo();
  d["heap"] = {{"used", uint64_t(mi.uordblks)}, {"size", uint64_t(emscripten_get_heap_size())},
               {"pictureBytes", host_->eng.res().textures().decodedBytes()},
               {"soundBytes", host_->eng.audio().decodedBytes()}};
  d["alertOpen"] = plat_->alertOpen();
  d["waitingScene"] = host_->eng.waitingScene();
  DeviceInfo di = plat_->device();
  d["device"] = {{"platform", di.platformName}, {"android", di.isAndroid}, {"tall", di.isTall},
                 {"pixelWidth", di.pixelWidth}, {"pixelHeight", di.pixelHeight}};
  nlohmann::json touches = nlohmann::json::array();
  for (const Sent& t : sent_) touches.push_back({{"phase", phaseName(t.ph)}, {"id", t.id}, {"x", t.x}, {"y", t.y}, {"frame", t.frame}});
  d["touches"] = touches;
  GlStats gs = gl_ ? gl_->stats() : GlStats{};
  if (soft_) gs.repainted = softRepainted_;
  d["gl"] = {{"quads", gs.quads}, {"drawCalls", gs.drawCalls}, {"presents", presents_}, {"repainted", gs.repainted}};
  d["renderer"] = soft_ ? "software" : "webgl";
  d["contextLosses"] = losses_;
  d["contextRestores"] = restores_;
  d["asleep"] = asleep_;
  d["sleeps"] = sleeps_;
  d["slept"] = slept_;
  d["soundTakenBack"] = takenBack_;
  d["quiet"] = asleep_ ? quiet_ : 0;
  d["backs"] = backs_;
  // Where the canvas lies on the page, in CSS pixels (the safe area left out).
  double cw = 0, ch = 0;
  emscripten_get_element_css_size(kCanvas, &cw, &ch);
  Viewport v = host_->eng.viewport(cw, ch);
  d["viewport"] = {{"x", v.x}, {"y", v.y}, {"w", v.w}, {"h", v.h}, {"page", {cw, ch}}};
  return d.dump();
}

WebApp* theApp = nullptr;  // the page's one app, for the page's calls below

}  // namespace
}  // namespace nb

extern "C" {

EMSCRIPTEN_KEEPALIVE void nb_web_suspend() { if (nb::theApp) nb::theApp->suspend(); }
EMSCRIPTEN_KEEPALIVE void nb_web_resume() { if (nb::theApp) nb::theApp->resume(); }
// The system's back or Escape: 1 when the scene had a back key to press.
EMSCRIPTEN_KEEPALIVE int nb_web_back() { return nb::theApp && nb::theApp->back() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void nb_web_software() { if (nb::theApp) nb::theApp->software(); }
EMSCRIPTEN_KEEPALIVE void nb_web_alert_answer(int n) { if (nb::theApp) nb::theApp->answerAlert(n); }
// The picture input's answer: `got` 1 when the file is in the documents.
EMSCRIPTEN_KEEPALIVE void nb_web_photo(int token, int got) { if (nb::theApp) nb::theApp->photoPicked(token, got != 0); }
// The app's state as the headless dump shows it, plus the page's own keys.
EMSCRIPTEN_KEEPALIVE const char* nb_web_dump() {
  static std::string s;
  s = nb::theApp ? nb::theApp->dump() : "null";
  return s.c_str();
}

}

namespace {

// A plain decimal number from lo to hi (a whole one with `whole`), as the
// headless runner takes its options.
bool number(const std::string& v, double lo, double hi, bool whole, double& out) {
  if (v.empty() || v.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char* end = nullptr;
  double n = std::strtod(v.c_str(), &end);
  if (end != v.c_str() + v.size() || !std::isfinite(n) || n < lo || n > hi) return false;
  if (whole && n != std::floor(n)) return false;
  out = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  nb::Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    double n = 0;
    bool ok = true;
    if (k == "--seed") ok = number(v, 0, 9007199254740992.0, true, n) && (a.seed = uint64_t(n), true);
    else if (k == "--hold") ok = number(v, 0, 1e9, true, n) && (a.hold = long(n), true);
    else if (k == "--clock-offset") ok = number(v, -1e11, 1e11, false, n) && (a.clockOffset = n, true);
    else if (k == "--user-agent") a.userAgent = v;
    else if (k == "--app-url") a.appUrl = v;
    else if (k == "--script") a.script = v;
    else if (k == "--epoch") ok = number(v, 0, 1e11, false, n) && (a.epoch = n, true);
    else if (k == "--full-redraw") a.fullRedraw = v != "0";
    if (!ok) EM_ASM({ console.log("nubik: " + UTF8ToString($0) + " " + UTF8ToString($1) + " is out of range; not used"); },
                    k.c_str(), v.c_str());
  }
  static nb::WebApp app(a);
  if (!app.open()) return 1;
  if (!a.script.empty()) {
    std::string err;
    if (!app.loadScript(err)) {
      EM_ASM({ console.log("script: " + UTF8ToString($0)); NubikPage.scriptDone(2); }, err.c_str());
      return 2;
    }
  }
  nb::theApp = &app;
  EM_ASM({ NubikPage.started(); });
  emscripten_set_main_loop_arg([](void* p) { static_cast<nb::WebApp*>(p)->tick(); }, &app, 0, false);
  return 0;
}

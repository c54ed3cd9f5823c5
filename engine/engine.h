// The runtime the app is written against: display list, scenes, touch,
// timers, tweens, per-frame listeners, console, random numbers, resources.
//
// Time: one frame is 1000/60 ms. Everything that happens later than "now" is
// delivered at a frame boundary by step(), in this fixed order:
//   1. queued touches, in arrival order;
//   2. timers that are due, by due time then creation order;
//   3. tweens, by creation order (completions in that order);
//   4. sprite animations, in drawing order ("next" then "ended");
//   5. audio completions;
//   6. per-frame listeners, by registration order.
// Handlers may create and remove anything, including themselves.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/capture.h"
#include "engine/audio/mixer.h"
#include "engine/audio/recorder.h"
#include "engine/draw.h"
#include "engine/object.h"
#include "engine/platform.h"
#include "engine/sheet.h"
#include "engine/viewport.h"

namespace nb {

class Engine;
class Mixer;
class Resources;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr float kCanvasW = 768, kCanvasH = 1024;

enum class ScenePhase { Will, Did };

// A screen of the app. Subclasses keep their state as members.
class Scene {
public:
  virtual ~Scene() = default;
  virtual void create() {}
  virtual void show(ScenePhase) {}
  virtual void hide(ScenePhase) {}
  virtual void destroy() {}

  std::string name;
  Ref view;             // the scene's own group; removed when destroyed
  Engine* eng = nullptr;
  uint64_t id = 0;      // owner tag of the scene's timers, tweens and listeners
};
using SceneFactory = std::function<std::unique_ptr<Scene>(Engine&)>;

// Where a file given by a relative path lies.
enum class Folder { Assets, Documents };

using Handle = uint64_t; // timers, tweens and per-frame listeners; 0 is "none"

struct TweenDef {
  double time = 500;  // ms
  double delay = 0;   // ms before it starts; start values are taken then
  std::optional<float> x, y, xScale, yScale, alpha;
  std::function<void()> onComplete;
};

// Seedable uniform generator with the same sequence on every target.
class Random {
public:
  explicit Random(uint64_t seed = 1) { reseed(seed); }
  void reseed(uint64_t seed);
  uint32_t next();
  int range(int lo, int hi); // inclusive
  double unit();             // [0, 1)
private:
  uint64_t s_ = 0;
};

class Engine {
public:
  explicit Engine(Platform& p);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Platform& platform;

  // --- Display list --------------------------------------------------
  Ref stage;  // root group; scene views live in it
  Ref newGroup(const Ref& parent);
  Ref newRect(const Ref& parent, float x, float y, float w, float h);
  Ref newRoundedRect(const Ref& parent, float x, float y, float w, float h, float r);
  Ref newCircle(const Ref& parent, float x, float y, float r);
  Ref newText(const Ref& parent, const std::string& text, float x, float y,
              const std::string& font, float size);
  // An image file of the asset tree, shown at w x h units (0: the file's base size).
  Ref newImage(const Ref& parent, const std::string& path, float w = 0, float h = 0);
  // One frame of a sheet as a still picture.
  Ref newImage(const Ref& parent, const SheetRef& sheet, int frame, float w = 0, float h = 0);
  // A picture decoded elsewhere (a photo from outside the asset tree),
  // shown at w x h units (0: its pixel size).
  Ref newImage(const Ref& parent, const TextureRef& tex, float w = 0, float h = 0);
  Ref newSprite(const Ref& parent, const SheetRef& sheet, std::vector<Sequence> seqs);
  // Objects with a name, depth-first in drawing order.
  std::vector<Ref> namedObjects() const;
  Ref find(const std::string& name) const;

  // --- Resources -----------------------------------------------------
  // Loads "sheets/<stem>.json" for an image path and the image itself.
  SheetRef loadSheet(const std::string& imagePath);
  // Loads a table of sheets in its order, each into the handle beside its
  // image path.
  struct SheetLoad {
    SheetRef* into;
    std::string imagePath;
  };
  void loadSheets(const std::vector<SheetLoad>& table);
  TextureRef loadTexture(const std::string& path);
  Resources& res();

  // --- Scenes --------------------------------------------------------
  void addScene(const std::string& name, SceneFactory f);
  // Builds the scene at once if needed and shows it; the previous one is hidden.
  // A scene not built yet whose files the platform does not have yet
  // (Platform::sceneReady) is built once they are in: the frame that asked
  // for it stops after the handler that asked, and the next step() goes on
  // from there, on the same frame clock, when they have come (until then
  // step() does nothing). Only a touch handler may ask for such a scene;
  // asked from a later part of the frame, the frame finishes first.
  void gotoScene(const std::string& name);
  // The scene that waits for its files ("" when none).
  const std::string& waitingScene() const { return waiting_; }
  bool waiting() const { return !waiting_.empty(); }
  void removeScene(const std::string& name);
  // Destroys every scene but the current one (the one being built, if any).
  void removeHidden();
  Scene* currentScene() const { return current_; }
  std::string currentSceneName() const { return current_ ? current_->name : ""; }
  Scene* scene(const std::string& name) const;

  // --- Time ----------------------------------------------------------
  double nowMs() const { return frames_ * kFrameMs; } // since launch, frame clock
  int64_t frameCount() const { return frames_; }
  double wallSeconds() const { return platform.wallClock(); }
  Handle after(double ms, std::function<void()> fn);
  // count 0: forever. fn gets the 1-based firing number.
  Handle every(double ms, int count, std::function<void(int)> fn);
  Handle tween(const Ref& obj, TweenDef def);
  Handle onFrame(std::function<void()> fn);
  void cancel(Handle h);   // any timer, tween or frame listener; unknown handles are ignored
  bool pending(Handle h) const;
  void cancelTweens(Scene* s); // every tween owned by s (null: those of no scene)
  int pendingTimers() const;
  // Advances one frame: delivers everything due (see the order above).
  void step();
  // How many of the coming steps are known to deliver nothing and change
  // nothing (no touch queued, no timer due, no tween running, no frame
  // change of a sprite that is shown or heard, no per-frame listener, no
  // sound that needs the mixer, no recorder listening), counted up to
  // `limit`. A backend may sleep through them and step them all at once
  // when it wakes, before it passes on new input: the frame clock and what
  // the app sees stay the same. streamsRefilled: it refills the streams
  // itself while it sleeps (Mixer::refillStreams).
  int quietFrames(int limit, bool streamsRefilled = false) const;

  // --- Touch ---------------------------------------------------------
  void touch(Phase ph, int id, float x, float y); // queued for the next step()
  void setFocus(const Ref& obj, int id = 1);      // null releases
  // Every touch, whatever its id and wherever it lands, goes to `obj` alone
  // until released (null). Per-touch focus waits while it holds.
  void setFocusAll(const Ref& obj);
  Object* focusAll() const;
  void setMultitouch(bool on) { multitouch_ = on; }
  bool multitouch() const { return multitouch_; }

  // --- Console and random --------------------------------------------
  // Writes a line to the platform's console and keeps it: at least the
  // last kConsoleKept lines are kept (never more than twice that), each cut
  // to kConsoleLineBytes.
  static constexpr size_t kConsoleKept = 1000;
  static constexpr size_t kConsoleLineBytes = 4096;
  void print(const std::string& line);
  const std::vector<std::string>& console() const { return console_; }
  Random rng;
  int random(int lo, int hi) { return rng.range(lo, hi); }

  // --- Audio ---------------------------------------------------------
  // The mixer; its completions are delivered at frame boundaries.
  Mixer& audio() { return *mixer_; }
  // Loads a sound whole into memory (null + console line when missing).
  // `path` is relative to the asset tree, or to the documents folder for
  // the app's own files (the voice recording).
  std::shared_ptr<struct Sound> loadSound(const std::string& path, Folder from = Folder::Assets);
  // Several sounds, decoded side by side (Mixer::loadSounds); paths as for
  // loadSound, results in their order.
  std::vector<std::shared_ptr<struct Sound>> loadSounds(const std::vector<std::string>& paths,
                                                        Folder from = Folder::Assets);
  // Opens a sound as a stream (decoded while it plays); paths as for loadSound.
  std::shared_ptr<struct Sound> loadStream(const std::string& path, Folder from = Folder::Assets);
  // The full path of a file of that folder.
  std::string pathIn(Folder from, const std::string& path) const;
  // Plays through the mixer; the completion handler is dropped if the scene
  // that started the sound has been destroyed by the time it would run.
  int play(const std::shared_ptr<struct Sound>& s, PlayOptions o = {});
  bool sceneAlive(uint64_t id) const;
  // Microphone samples arrive here from the backend; recorders listen to it.
  CaptureHub& capture() { return capture_; }
  // A recorder on a file of the documents folder.
  std::unique_ptr<Recorder> newRecorder(const std::string& fileName);

  // --- Rendering -----------------------------------------------------
  // Flattens the display list into quads for a target of w x h device
  // pixels: the canvas lies in viewport(w, h), and the bands beside it
  // show the objects marked fillsBands, mirrored at the canvas's edges.
  void buildDrawList(DrawList& out, int w, int h);
  // The canvas alone, stretched over the whole target whatever its shape
  // (no bands): a picture of the canvas in its own units times w/768, h/1024.
  void buildCanvasDrawList(DrawList& out, int w, int h);
  // The canvas's shape (height / width), fixed from the screen the app
  // started on (see viewport.h), and its rectangle on a target of w x h
  // units of any kind (device pixels, CSS pixels, window points).
  double canvasShape() const { return shape_; }
  Viewport viewport(double w, double h) const { return fitCanvas(w, h, shape_, safe_); }
  // The screen's edges kept free of the canvas (from the device at first;
  // a backend whose screen changes them says so).
  void setSafeArea(const SafeArea& s) { safe_ = s; }
  const SafeArea& safeArea() const { return safe_; }

  // Owner tag for new timers/tweens/listeners: the scene being built, else the current one.
  uint64_t ownerTag() const;

private:
  friend struct Object;
  struct Timer { Handle h; double due, period; int count, fired; uint64_t owner; std::function<void(int)> fn; };
  struct Tween {
    Handle h; std::weak_ptr<Object> obj; TweenDef def; uint64_t owner;
    double start; bool begun = false;
    float from[5] = {0, 0, 0, 0, 0};
  };
  struct FrameFn { Handle h; uint64_t owner; std::function<void()> fn; };
  struct QueuedTouch { Phase ph; int id; float x, y; };

  void dispatch(const QueuedTouch& t);
  void destroyScene(const std::string& name);
  void openScene(const std::string& name);
  void cancelOwned(uint64_t owner);
  void collectSprites(const Ref& g, std::vector<Ref>& out);
  Ref newObject(const Ref& parent, Kind k);
  void flatten(DrawList& out, int w, int h, const Viewport& v);

  std::map<std::string, SceneFactory> factories_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  std::vector<std::unique_ptr<Scene>> graveyard_; // destroyed this frame, freed at its end
  Scene* current_ = nullptr;
  Scene* building_ = nullptr;
  uint64_t nextSceneId_ = 1;
  std::string waiting_;   // the scene gotoScene waits for
  size_t heldTouches_ = 0; // touches of the stopped frame, first in touches_
  bool midFrame_ = false;  // the wait stopped a frame after its touch handler

  int64_t frames_ = 0;
  Handle nextHandle_ = 1;
  std::vector<Timer> timers_;
  std::vector<Tween> tweens_;
  std::vector<FrameFn> frameFns_;

  std::vector<QueuedTouch> touches_;
  std::map<int, std::weak_ptr<Object>> focus_;
  std::weak_ptr<Object> focusAll_;
  std::map<int, std::pair<float, float>> touchStart_;
  bool multitouch_ = false;
  int activeTouch_ = 0; // with multitouch off, the one touch id being followed

  std::vector<std::string> console_;
  double shape_ = kTabletShape;
  SafeArea safe_;
  std::unique_ptr<Resources> res_;
  std::unique_ptr<Mixer> mixer_;
  CaptureHub capture_;
};

} // namespace nb

/*
 * Runs the game frame by frame: it owns the object tree, the scenes, timers, tweens, frame
 * listeners and the touch queue, and passes sound and picture loading to the mixer and the
 * resources. Input is only queued when it arrives; step() then handles touches, timers, tweens,
 * sprites, sound completions and frame listeners in that fixed order. Whatever is started is
 * tagged with the scene being built or shown, so destroying a scene cancels its work. Cancelling
 * just zeroes a handle, and step() erases the entry later, which lets handlers cancel while the
 * lists are being walked. Destroyed scenes are kept until a step completes. quietFrames()
 * foretells how many coming steps would do nothing, so its timing rules must match those of
 * step().
 */
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/mixer.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"

namespace nb {

// --- Random -------------------------------------------------------------
// splitmix64 seeding + xorshift64*: small, fast, identical on every target.

void Random::reseed(uint64_t seed) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // The low bit is forced on because a xorshift state of zero would stay zero forever.
  s_ = (z ^ (z >> 31)) | 1;
}

uint32_t Random::next() {
  s_ ^= s_ >> 12;
  s_ ^= s_ << 25;
  s_ ^= s_ >> 27;
  return (uint32_t)((s_ * 0x2545F4914F6CDD1Dull) >> 32);
}

int Random::range(int lo, int hi) {
  if (hi < lo) std::swap(lo, hi);
  // Both ends are included. The 64-bit arithmetic lets the full int range give a span of 2^32
  // without overflow.
  uint64_t span = (uint64_t)((int64_t)hi - lo) + 1;
  // Scales the draw to the span by multiply and shift instead of a remainder. For range(1, 6) the
  // span is 6, and a draw of 0x80000000 gives 3, so the result is 4. One number is drawn even when
  // lo equals hi.
  return (int)(lo + (int64_t)(((uint64_t)next() * span) >> 32));
}

// Dividing by 2^32 gives a value from 0 up to but not including 1.
double Random::unit() { return next() / 4294967296.0; }

// --- Engine -------------------------------------------------------------

Engine::Engine(Platform& p) : platform(p) {
  DeviceInfo d = p.device();
  // The canvas's shape is that of what the screen's safe area leaves.
  shape_ = nb::canvasShape(d.safeWidth(), d.safeHeight(), d.isTall);
  if (d.pixelWidth > 0 && d.pixelHeight > 0 && d.safeWidth() > 0 && d.safeHeight() > 0) {
    // The insets are kept as fractions of the whole screen: 50 of 1000 pixels is 0.05. With any
    // size at zero they are left as they were, which also avoids dividing by zero.
    safe_.top = float(d.safeTop) / float(d.pixelHeight);
    safe_.bottom = float(d.safeBottom) / float(d.pixelHeight);
    safe_.left = float(d.safeLeft) / float(d.pixelWidth);
    safe_.right = float(d.safeRight) / float(d.pixelWidth);
  }
  res_ = std::make_unique<Resources>(*this);
  MixerDef md;
  md.log = [this](const std::string& l) { print(l); };
  mixer_ = std::make_unique<Mixer>(md);
  // The callback keeps a reference to the platform, which therefore has to outlive the mixer.
  mixer_->openWith([&p](const std::string& path, std::string& err) { return p.openSound(path, err); });
  stage = std::make_shared<Object>(this, Kind::Group);
  stage->name = "";
}

Engine::~Engine() {
  // Scenes first (their destroy phase may still touch the engine), then the tree.
  while (!scenes_.empty()) destroyScene(scenes_.back()->name);
  graveyard_.clear();
  timers_.clear();
  tweens_.clear();
  frameFns_.clear();
  stage->removeSelf();
  mixer_->stop(0); // completions still queued are dropped with the mixer
}

std::unique_ptr<Recorder> Engine::newRecorder(const std::string& fileName) {
  return std::make_unique<Recorder>(capture_, pathIn(Folder::Documents, fileName),
                                    [this](const std::string& l) { print(l); });
}

// Compares ids, not names or pointers: a scene that was destroyed and built again under the same
// name has a new id and does not receive the old one's callbacks.
bool Engine::sceneAlive(uint64_t id) const {
  for (auto& s : scenes_)
    if (s->id == id) return true;
  return false;
}

int Engine::play(const std::shared_ptr<Sound>& s, PlayOptions o) {
  if (o.onComplete) {
    // A scene's completion handlers die with the scene.
    uint64_t owner = ownerTag();
    auto fn = std::move(o.onComplete);
    o.onComplete = [this, owner, fn](bool completed) {
      // Owner 0 means the sound was started outside any scene, so its handler always runs. For a
      // destroyed scene just the handler is dropped; nothing here stops the sound.
      if (owner && !sceneAlive(owner)) return;
      fn(completed);
    };
  }
  return mixer_->play(s, std::move(o));
}

std::string Engine::pathIn(Folder from, const std::string& path) const {
  return (from == Folder::Documents ? platform.documentsDir() : platform.assetsDir()) + "/" + path;
}

std::shared_ptr<Sound> Engine::loadSound(const std::string& path, Folder from) {
  return mixer_->loadSound(pathIn(from, path));
}

std::vector<std::shared_ptr<Sound>> Engine::loadSounds(const std::vector<std::string>& paths, Folder from) {
  std::vector<std::string> full;
  for (const std::string& p : paths) full.push_back(pathIn(from, p));
  return mixer_->loadSounds(full);
}

std::shared_ptr<Sound> Engine::loadStream(const std::string& path, Folder from) {
  return mixer_->loadStream(pathIn(from, path));
}

Resources& Engine::res() { return *res_; }

Ref Engine::newObject(const Ref& parent, Kind k) {
  auto o = std::make_shared<Object>(this, k);
  // Without a parent, objects go into the scene being built (or shown), so
  // they leave with it.
  Ref p = parent;
  // The scene being built comes before the current one, and the stage itself is used when there is
  // neither. An object put straight on the stage is not removed with any scene.
  if (!p) p = building_ ? building_->view : current_ ? current_->view : stage;
  p->insert(o);
  return o;
}

Ref Engine::newGroup(const Ref& parent) { return newObject(parent, Kind::Group); }

Ref Engine::newRect(const Ref& parent, float x, float y, float w, float h) {
  Ref o = newObject(parent, Kind::Rect);
  o->x = x, o->y = y, o->width = w, o->height = h;
  return o;
}

Ref Engine::newRoundedRect(const Ref& parent, float x, float y, float w, float h, float r) {
  Ref o = newObject(parent, Kind::RoundRect);
  o->x = x, o->y = y, o->width = w, o->height = h, o->radius = r;
  return o;
}

Ref Engine::newCircle(const Ref& parent, float x, float y, float r) {
  Ref o = newObject(parent, Kind::Circle);
  o->x = x, o->y = y, o->radius = r, o->width = o->height = 2 * r;
  return o;
}

Ref Engine::newText(const Ref& parent, const std::string& text, float x, float y,
                    const std::string& font, float size) {
  Ref o = newObject(parent, Kind::Text);
  o->x = x, o->y = y, o->font = font, o->fontSize = size;
  o->fill = Color{1, 1, 1, 1};
  o->setText(text);
  return o;
}

Ref Engine::newImage(const Ref& parent, const std::string& path, float w, float h) {
  Ref o = newObject(parent, Kind::Image);
  o->tex = loadTexture(path);
  float bw = 0, bh = 0;
  if (o->tex) {
    // Sizes are in base pixels: a 200-pixel picture with scale 2 is 100 wide. Width and height
    // fall back separately, so giving just one does not keep the proportions. A texture that
    // failed to load leaves 0 unless a size was given.
    bw = o->tex->width / o->tex->scale;
    bh = o->tex->height / o->tex->scale;
  }
  o->width = w > 0 ? w : bw;
  o->height = h > 0 ? h : bh;
  return o;
}

Ref Engine::newImage(const Ref& parent, const SheetRef& sheet, int frame, float w, float h) {
  Ref o = newObject(parent, Kind::Image);
  o->sheet = sheet;
  o->frame = frame;
  if (sheet) {
    o->tex = sheet->tex;
    // Frame numbers start at 1. One outside the sheet is reported and the object is still
    // returned, without a picture, so callers need no null check for it.
    if (frame >= 1 && frame <= sheet->numFrames()) {
      const Frame& f = sheet->frames[frame - 1];
      o->width = (float)f.pictureWidth();
      o->height = (float)f.pictureHeight();
    } else {
      print("image: frame " + std::to_string(frame) + " is not in " + sheet->path);
      o->frame = 0;
      o->tex = nullptr;
    }
  }
  if (w > 0) o->width = w;
  if (h > 0) o->height = h;
  return o;
}

Ref Engine::newImage(const Ref& parent, const TextureRef& tex, float w, float h) {
  Ref o = newObject(parent, Kind::Image);
  o->tex = tex;
  // Only a texture whose id is still 0 is handed to the cache; one that has an id is already
  // known.
  if (tex && !tex->id) res_->textures().adopt(*tex);
  o->width = w > 0 ? w : tex ? tex->width / tex->scale : 0;
  o->height = h > 0 ? h : tex ? tex->height / tex->scale : 0;
  return o;
}

Ref Engine::newSprite(const Ref& parent, const SheetRef& sheet, std::vector<Sequence> seqs) {
  Ref o = newObject(parent, Kind::Sprite);
  o->sprite = std::make_unique<SpriteState>();
  o->sprite->sheet = sheet;
  o->sprite->sequences = std::move(seqs);
  if (!o->sprite->sequences.empty()) o->setSequence(o->sprite->sequences[0].name);
  return o;
}

// Lists a parent before its children and also descends into unnamed groups.
static void collectNamed(const Ref& g, std::vector<Ref>& out) {
  for (auto& c : g->children) {
    if (!c->name.empty()) out.push_back(c);
    collectNamed(c, out);
  }
}

std::vector<Ref> Engine::namedObjects() const {
  std::vector<Ref> out;
  collectNamed(stage, out);
  return out;
}

Ref Engine::find(const std::string& n) const { return stage->findChild(n); }

SheetRef Engine::loadSheet(const std::string& imagePath) { return res_->sheet(imagePath); }

void Engine::loadSheets(const std::vector<SheetLoad>& table) {
  for (const SheetLoad& s : table) *s.into = loadSheet(s.imagePath);
}
TextureRef Engine::loadTexture(const std::string& path) { return res_->texture(path); }

// --- Scenes -------------------------------------------------------------

void Engine::addScene(const std::string& n, SceneFactory f) { factories_[n] = std::move(f); }

Scene* Engine::scene(const std::string& n) const {
  for (auto& s : scenes_)
    if (s->name == n) return s.get();
  return nullptr;
}

void Engine::gotoScene(const std::string& n) {
  // A scene that has a factory but whose files are not ready is only remembered, and step() opens
  // it later. One already built opens at once, and an unknown name goes on to openScene, which
  // reports it.
  if (!scene(n) && factories_.count(n) && !platform.sceneReady(n)) {
    waiting_ = n;
    return;
  }
  openScene(n);
}

// The old scene hears hide(Will) before the new one is built and hide(Did) after, then the new one
// gets show(Will) and show(Did). A scene that already exists is shown again without create().
// Opening the current scene does nothing.
void Engine::openScene(const std::string& n) {
  Scene* next = scene(n);
  if (next && next == current_) return;
  Scene* prev = current_;
  // The id is kept because the new scene's create() may destroy the previous one, after which the
  // pointer could not be used to look it up.
  uint64_t prevId = prev ? prev->id : 0;
  if (prev) prev->hide(ScenePhase::Will);
  if (!next) {
    auto it = factories_.find(n);
    if (it == factories_.end()) {
      print("scene: no scene named \"" + n + "\"");
      // The previous scene was already told it would hide, so it is told it is shown again.
      if (prev) prev->show(ScenePhase::Did);
      return;
    }
    std::unique_ptr<Scene> s = it->second(*this);
    s->name = n;
    s->eng = this;
    s->id = nextSceneId_++;
    s->view = std::make_shared<Object>(this, Kind::Group);
    // The view and the list entry are in place before create() runs, because objects made there go
    // into the view by default and callbacks check that the scene is listed.
    stage->insert(s->view);
    next = s.get();
    scenes_.push_back(std::move(s));
    // Saved and restored because create() may open another scene, which makes builds nest.
    Scene* outer = building_;
    building_ = next;
    current_ = next; // the scene being built is the one its handlers belong to
    next->create();
    building_ = outer;
  }
  current_ = next;
  // The new scene's build may have discarded the previous one.
  prev = nullptr;
  for (auto& s2 : scenes_)
    if (s2->id == prevId) prev = s2.get();
  if (prev) {
    prev->view->isVisible = false;
    prev->hide(ScenePhase::Did);
  }
  next->view->isVisible = true;
  next->view->toFront();
  next->show(ScenePhase::Will);
  next->show(ScenePhase::Did);
}

void Engine::destroyScene(const std::string& n) {
  for (size_t i = 0; i < scenes_.size(); ++i) {
    if (scenes_[i]->name != n) continue;
    std::unique_ptr<Scene> s = std::move(scenes_[i]);
    // Off the list before destroy() runs, so a handler that looks for this scene no longer finds
    // it and cannot destroy it twice.
    scenes_.erase(scenes_.begin() + i);
    if (current_ == s.get()) current_ = nullptr;
    s->destroy();
    cancelOwned(s->id);
    s->view->removeSelf();
    // The scene may be destroyed from inside one of its own handlers (a key
    // that leaves for a scene whose build discards this one); its memory
    // stays until the frame is over so that handler can finish.
    graveyard_.push_back(std::move(s));
    return;
  }
}

void Engine::removeScene(const std::string& n) {
  Scene* s = scene(n);
  if (!s) return;
  if (s == building_) return; // never pull the floor from under a scene's own build
  destroyScene(n);
}

void Engine::removeHidden() {
  // Names are gathered first, since destroyScene changes the list and a destroy handler may remove
  // further scenes. A name that has gone by its turn is simply not found.
  std::vector<std::string> names;
  for (auto& s : scenes_)
    if (s.get() != current_ && s.get() != building_) names.push_back(s->name);
  for (auto& n : names) destroyScene(n);
}

uint64_t Engine::ownerTag() const {
  if (building_) return building_->id;
  return current_ ? current_->id : 0;
}

void Engine::cancelOwned(uint64_t owner) {
  // Owner 0 marks work started outside any scene, which must outlive them.
  if (!owner) return;
  for (auto& t : timers_)
    if (t.owner == owner) t.h = 0;
  for (auto& t : tweens_)
    if (t.owner == owner) t.h = 0;
  for (auto& f : frameFns_)
    if (f.owner == owner) f.h = 0;
}

// --- Time -----------------------------------------------------------------

Handle Engine::after(double ms, std::function<void()> fn) {
  auto f = std::move(fn);
  return every(ms, 1, [f](int) { if (f) f(); });
}

Handle Engine::every(double ms, int count, std::function<void(int)> fn) {
  Handle h = nextHandle_++;
  // The first call comes one full period from now. A count of zero or less repeats until
  // cancelled.
  timers_.push_back({h, nowMs() + ms, ms, count, 0, ownerTag(), std::move(fn)});
  return h;
}

Handle Engine::tween(const Ref& obj, TweenDef def) {
  if (!obj || obj->removed) return 0;
  Handle h = nextHandle_++;
  Tween t;
  t.h = h;
  // The tween does not keep the object alive; step() drops it once the object is gone or removed.
  t.obj = obj;
  t.def = std::move(def);
  t.owner = ownerTag();
  t.start = nowMs() + t.def.delay;
  tweens_.push_back(std::move(t));
  return h;
}

Handle Engine::onFrame(std::function<void()> fn) {
  Handle h = nextHandle_++;
  frameFns_.push_back({h, ownerTag(), std::move(fn)});
  return h;
}

void Engine::cancel(Handle h) {
  if (!h) return;
  for (auto& t : timers_)
    if (t.h == h) t.h = 0;
  for (auto& t : tweens_)
    if (t.h == h) t.h = 0;
  for (auto& f : frameFns_)
    if (f.h == h) f.h = 0;
}

bool Engine::pending(Handle h) const {
  if (!h) return false;
  for (auto& t : timers_)
    if (t.h == h) return true;
  for (auto& t : tweens_)
    if (t.h == h) return true;
  for (auto& f : frameFns_)
    if (f.h == h) return true;
  return false;
}

void Engine::cancelTweens(Scene* s) {
  // Without a scene this cancels the tweens that were started outside any scene.
  uint64_t owner = s ? s->id : 0;
  for (auto& t : tweens_)
    if (t.owner == owner) t.h = 0;
}

int Engine::pendingTimers() const {
  int n = 0;
  for (auto& t : timers_)
    if (t.h) ++n;
  return n;
}

void Engine::collectSprites(const Ref& g, std::vector<Ref>& out) {
  for (auto& c : g->children) {
    if (c->sprite && c->sprite->playing) out.push_back(c);
    if (!c->children.empty()) collectSprites(c, out);
  }
}

void Engine::step() {
  // A frame stopped for a scene's files goes on from where it stopped.
  bool resumed = false;
  if (!waiting_.empty()) {
    // While files are missing, no part of the frame runs and frames_ does not advance.
    if (!platform.sceneReady(waiting_)) return;
    std::string n;
    // Emptied before the scene opens, so that its create() can ask for yet another scene without
    // the request being lost.
    n.swap(waiting_);
    openScene(n);
    resumed = midFrame_;
    midFrame_ = false;
  }
  if (!resumed) ++frames_;
  const double now = nowMs();

  // 1. Touches.
  std::vector<QueuedTouch> ts;
  if (resumed) {
    // A resumed frame takes just the touches it had left when it stopped. Those that came in
    // during the wait stay queued for the next frame.
    ts.assign(touches_.begin(), touches_.begin() + long(heldTouches_));
    touches_.erase(touches_.begin(), touches_.begin() + long(heldTouches_));
    heldTouches_ = 0;
  } else {
    ts.swap(touches_);
  }
  for (size_t i = 0; i < ts.size(); ++i) {
    dispatch(ts[i]);
    if (!waiting_.empty()) {
      // The rest of this frame waits with the scene.
      touches_.insert(touches_.begin(), ts.begin() + long(i) + 1, ts.end());
      // Of five touches, if the second asks for a scene that is not ready, the last three are put
      // back at the front of the queue and 5 - 1 - 1 = 3 are held.
      heldTouches_ = ts.size() - i - 1;
      midFrame_ = true;
      return;
    }
  }
  // Asked for later in the frame: the frame finishes, and the scene's
  // files are waited for from the next step on.

  // 2. Timers due, by due time then creation.
  std::vector<Handle> due;
  {
    // The due timers are fixed before any runs, and kept as handles because a handler may add
    // timers and move the vector. A timer started by a handler therefore waits for a later step.
    // Handles only grow, so they settle ties by creation.
    std::vector<const Timer*> d;
    for (auto& t : timers_)
      if (t.h && t.due <= now + 1e-6) d.push_back(&t);
    std::stable_sort(d.begin(), d.end(), [](const Timer* a, const Timer* b) {
      return a->due != b->due ? a->due < b->due : a->h < b->h;
    });
    for (auto* t : d) due.push_back(t->h);
  }
  for (Handle h : due) {
    // Look up again: an earlier timer may have cancelled this one.
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.h == h; });
    if (it == timers_.end()) continue;
    int n = ++it->fired;
    bool last = it->count > 0 && n >= it->count;
    // Counted from the old due time, not from now, so lateness does not build up: due at 100 with
    // a period of 250 gives 350 even if the step ran at 110. A period of zero or less becomes one
    // frame.
    it->due += it->period > 0 ? it->period : kFrameMs;
    auto fn = it->fn; // the vector may grow while it runs
    // Cleared before the call, so pending() is already false inside the last callback.
    if (last) it->h = 0;
    if (fn) fn(n);
  }
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.h; }),
                timers_.end());

  // 3. Tweens.
  std::vector<std::function<void()>> completions;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    Tween& t = tweens_[i];
    if (!t.h) continue;
    Ref o = t.obj.lock();
    if (!o || o->removed) { t.h = 0; continue; }
    if (now + 1e-6 < t.start) continue;
    if (!t.begun) {
      // Start values are taken on the first step after the delay, not when the tween was
      // requested, so changes made in between are respected.
      t.begun = true;
      t.from[0] = o->x, t.from[1] = o->y, t.from[2] = o->xScale, t.from[3] = o->yScale, t.from[4] = o->alpha;
    }
    // With start 1000 and time 500, at 1125 k is 0.25, and x going from 10 to 50 stands at 20. A
    // time of zero or less jumps to the end. Fields without a target are not written, so tweens of
    // different fields can share an object.
    double k = t.def.time > 0 ? (now - t.start) / t.def.time : 1.0;
    if (k > 1) k = 1;
    auto lerp = [&](int i2, const std::optional<float>& to, float& field) {
      if (to) field = (float)(t.from[i2] + (*to - t.from[i2]) * k);
    };
    lerp(0, t.def.x, o->x);
    lerp(1, t.def.y, o->y);
    lerp(2, t.def.xScale, o->xScale);
    lerp(3, t.def.yScale, o->yScale);
    lerp(4, t.def.alpha, o->alpha);
    if (k >= 1) {
      t.h = 0;
      if (t.def.onComplete) completions.push_back(std::move(t.def.onComplete));
    }
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return !t.h; }),
                tweens_.end());
  for (auto& c : completions) c();

  // 4. Sprite animations.
  std::vector<Ref> sprites;
  collectSprites(stage, sprites);
  std::vector<std::pair<std::weak_ptr<Object>, std::string>> events;
  // All sprites advance before any listener is called, so a listener that changes the tree does
  // not disturb the pass. The events hold weak references and are checked again on delivery.
  for (auto& s : sprites) s->advance(kFrameMs, events);
  for (auto& [w, phase] : events) {
    Ref o = w.lock();
    if (!o || o->removed || !o->sprite) continue;
    std::vector<uint64_t> ids;
    // Listeners are called by id from a snapshot, since one may add or detach others. The function
    // is copied before the call because it may detach itself.
    for (auto& l : o->sprite->listeners) ids.push_back(l.id);
    SpriteEvent ev{phase, o.get()};
    for (uint64_t id : ids) {
      if (!o->sprite) break;
      auto& ls = o->sprite->listeners;
      auto it = std::find_if(ls.begin(), ls.end(), [&](auto& l) { return l.id == id; });
      if (it == ls.end()) continue; // detached by an earlier listener
      if (it->endOnly && phase != "ended") continue;
      SpriteListener fn = it->fn;
      fn(ev);
    }
  }

  // 5. Audio completions.
  mixer_->update();

  // 6. Per-frame listeners.
  std::vector<Handle> fids;
  // The same snapshot by handle as for timers: a listener added during this pass first runs in the
  // next step, and one cancelled by an earlier listener is skipped.
  for (auto& f : frameFns_)
    if (f.h) fids.push_back(f.h);
  for (Handle h : fids) {
    auto it = std::find_if(frameFns_.begin(), frameFns_.end(), [&](const FrameFn& f) { return f.h == h; });
    if (it == frameFns_.end()) continue;
    auto fn = it->fn;
    if (fn) fn();
  }
  frameFns_.erase(std::remove_if(frameFns_.begin(), frameFns_.end(), [](const FrameFn& f) { return !f.h; }),
                  frameFns_.end());

  res_->endFrame();
  // Cleared last, when none of this step's handlers is still running. A step that stops early for
  // a scene's files leaves these scenes for later.
  graveyard_.clear();
}

// --- Quiet frames -----------------------------------------------------------

// The first coming step (1-based) in which a playing sprite shows another
// frame or ends, as advance() will see it; limit + 1 when none within limit.
static int spriteDueStep(const SpriteState& s, int limit) {
  // Without a usable sequence nothing can be foretold, so the very next step is reported and none
  // is skipped.
  if (s.seq < 0 || s.seq >= (int)s.sequences.size()) return 1;
  const Sequence& q = s.sequences[s.seq];
  int n = (int)s.order.size();
  if (n <= 0 || !(q.time > 0)) return 1;
  double per = q.time / n, e = s.elapsed;
  for (int j = 1; j <= limit; ++j) {
    e += kFrameMs;
    // If a frame took 20 ms, four pictures over 400 ms would last 100 each; from elapsed 50 in the
    // first, the steps reach 70, 90 and 110, so step 3 is due. The small addend keeps rounding
    // from missing an exact boundary.
    int k = (int)std::floor(e / per + 1e-6);
    if (k >= n || k != s.place) return j;
  }
  return limit + 1;
}

// The first coming step in which a playing sprite ends; limit + 1 when it
// does not within limit.
static int spriteEndStep(const SpriteState& s, int limit) {
  if (s.seq < 0 || s.seq >= (int)s.sequences.size()) return 1;
  const Sequence& q = s.sequences[s.seq];
  int n = (int)s.order.size();
  if (n <= 0 || !(q.time > 0)) return 1;
  if (q.loopCount <= 0) return limit + 1;
  double per = q.time / n, e = s.elapsed;
  for (int j = 1, pass = s.pass; j <= limit; ++j) {
    e += kFrameMs;
    // Each full length of the sequence counts as one pass and is taken off the elapsed time. It is
    // a loop because one step may span several passes of a very short sequence.
    for (int k = (int)std::floor(e / per + 1e-6); k >= n; k -= n, e -= q.time)
      if (++pass >= q.loopCount) return j;
  }
  return limit + 1;
}

// A sprite that is shown is due at its next frame. One that is not (it or
// a group it is in is hidden) draws nothing new: it is due only when a
// listener hears it, at its next frame or, for listeners of its end alone,
// at its end. Its other frames are stepped when the app wakes.
static void quietSprites(const Ref& g, bool shown, int& due, int limit) {
  for (auto& c : g->children) {
    // Nothing can be due before the next step, so the rest of the tree need not be searched.
    if (due <= 1) return;
    bool seen = shown && c->isVisible;
    if (c->sprite && c->sprite->playing && !c->removed) {
      const SpriteState& s = *c->sprite;
      bool everyFrame = seen, end = false;
      for (auto& l : s.listeners) (l.endOnly ? end : everyFrame) = true;
      // Searching up to due - 1 makes the result at most due, so a later sprite costs no more
      // steps than the earliest event found so far.
      if (everyFrame) due = std::min(due, spriteDueStep(s, due - 1));
      else if (end) due = std::min(due, spriteEndStep(s, due - 1));
    }
    if (!c->children.empty()) quietSprites(c, seen, due, limit);
  }
}

// Returns how many coming steps can be skipped, from 0 to limit. Queued touches, a listening
// capture, a live frame listener or a scene waiting for files allow none, as they need the very
// next step.
int Engine::quietFrames(int limit, bool streamsRefilled) const {
  if (limit <= 0 || !waiting_.empty()) return 0;
  if (!touches_.empty() || capture_.listening()) return 0;
  for (auto& f : frameFns_)
    if (f.h) return 0;
  // The 1-based step whose clock first reaches time t.
  auto stepAt = [&](double t) -> int64_t {
    // Step j has the clock value (frames_ + j) * kFrameMs. With 20 ms frames and frames_ at 10, a
    // time of 250 gives 12.5 - 10, rounded up to step 3, at 260. The 1e-6 is the tolerance step()
    // uses when it compares due times.
    double j = std::ceil((t - 1e-6) / kFrameMs - (double)frames_ - 1e-9);
    return j < 1 ? 1 : (int64_t)j;
  };
  int64_t due = (int64_t)limit + 1;
  for (auto& t : timers_)
    if (t.h) due = std::min(due, stepAt(t.due));
  for (auto& t : tweens_) {
    if (!t.h) continue;
    // A tween that has begun changes its object on each step, while one still in its delay matters
    // only from its start.
    due = std::min(due, t.begun ? 1 : stepAt(t.start));
  }
  if (due <= 1) return 0;
  double audioMs = mixer_->updateDueMs(streamsRefilled);
  // With 20 ms frames, sound due in 50 ms gives floor(2.5) + 1 = step 3.
  if (audioMs < (double)(due - 1) * kFrameMs) due = std::max<int64_t>(1, (int64_t)std::floor(audioMs / kFrameMs) + 1);
  if (due <= 1) return 0;
  int d = (int)due;
  quietSprites(stage, stage->isVisible, d, limit);
  // The due step itself must run: when step 3 is due, two can be skipped. With nothing due, d is
  // limit + 1 and the whole limit is returned.
  return std::max(0, d - 1);
}

// --- Touch ----------------------------------------------------------------

void Engine::touch(Phase ph, int id, float x, float y) { touches_.push_back({ph, id, x, y}); }

void Engine::setFocusAll(const Ref& obj) {
  // A null or removed object releases the focus. Only a weak reference is held, so focus does not
  // keep an object alive.
  if (obj && !obj->removed) focusAll_ = obj;
  else focusAll_.reset();
}

Object* Engine::focusAll() const {
  Ref f = focusAll_.lock();
  return f && !f->removed ? f.get() : nullptr;
}

void Engine::setFocus(const Ref& obj, int id) {
  if (obj && !obj->removed) focus_[id] = obj;
  else focus_.erase(id);
}

// Candidates for a touch, topmost first: objects with a handler that can be
// seen (or are marked hit-testable) inside groups that are visible.
static void hitList(const Ref& g, float x, float y, std::vector<Ref>& out) {
  // Walked backwards because later children lie on top. A group comes after its own children and
  // is tested by its bounding box, so a child gets the touch first.
  for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) {
    const Ref& c = *it;
    if (c->removed) continue;
    if (c->kind == Kind::Group) {
      if (!c->isVisible) continue; // a hidden group disables everything in it
      hitList(c, x, y, out);
      if (c->onTouch && c->isVisible) {
        Bounds b = c->contentBounds();
        if (x >= b.xMin && x <= b.xMax && y >= b.yMin && y <= b.yMax) out.push_back(c);
      }
      continue;
    }
    if (!c->onTouch) continue;
    bool seen = c->isVisible && c->alpha > 0;
    if (!seen && !c->isHitTestable) continue;
    if (c->hit(x, y)) out.push_back(c);
  }
}

void Engine::dispatch(const QueuedTouch& t) {
  if (!multitouch_) {
    // An activeTouch_ of 0 means no finger is down, so touch ids must not be 0 in single-touch
    // mode.
    if (activeTouch_ && t.id != activeTouch_) return; // one finger at a time
    if (t.ph == Phase::Began) activeTouch_ = t.id;
    else if (!activeTouch_) return; // a stray move or end without a began
  }
  if (t.ph == Phase::Began) touchStart_[t.id] = {t.x, t.y};
  // A touch whose beginning was not seen uses its present position as its start.
  auto st = touchStart_.count(t.id) ? touchStart_[t.id] : std::pair<float, float>{t.x, t.y};
  TouchEvent ev{t.ph, t.id, t.x, t.y, st.first, st.second, nullptr};
  bool finished = t.ph == Phase::Ended || t.ph == Phase::Cancelled;

  // This focus comes before the per-finger one and the hit test, and the handler's result is
  // ignored. It outlasts the end of the touch and goes when it is released or the object can no
  // longer take touches.
  if (Ref all = focusAll_.lock()) {
    if (!all->removed && all->onTouch) {
      ev.target = all.get();
      TouchFn fn = all->onTouch;
      fn(ev);
      if (finished) {
        touchStart_.erase(t.id);
        if (t.id == activeTouch_) activeTouch_ = 0;
      }
      return;
    }
    focusAll_.reset();
  }

  auto fit = focus_.find(t.id);
  if (fit != focus_.end()) {
    Ref f = fit->second.lock();
    if (f && !f->removed && f->onTouch) {
      ev.target = f.get();
      TouchFn fn = f->onTouch;
      fn(ev);
    } else {
      focus_.erase(t.id);
      f = nullptr;
    }
    if (f) {
      if (finished) {
        // Erased by id rather than through fit, because the handler may have released the focus
        // itself and made the iterator invalid. Unlike the focus for all fingers, this one ends
        // with its touch.
        focus_.erase(t.id);
        touchStart_.erase(t.id);
        if (t.id == activeTouch_) activeTouch_ = 0;
      }
      return;
    }
  }
  std::vector<Ref> cands;
  hitList(stage, t.x, t.y, cands);
  for (auto& c : cands) {
    // An earlier handler may have removed or hidden it.
    if (c->removed || !c->onTouch) continue;
    // The candidates were gathered before any handler ran, so the ancestors are checked again: an
    // earlier handler may have hidden or removed a whole group.
    bool shown = true;
    for (const Object* p = c->parent; p; p = p->parent)
      if (!p->isVisible || p->removed) shown = false;
    if (!shown) continue;
    ev.target = c.get();
    TouchFn fn = c->onTouch;
    // A handler that returns true ends the search; false lets the touch fall through to the next
    // object below.
    if (fn(ev)) break;
  }
  if (finished) {
    touchStart_.erase(t.id);
    if (t.id == activeTouch_) activeTouch_ = 0;
  }
}

// --- Console ----------------------------------------------------------------

void Engine::print(const std::string& line) {
  // Only the newest lines are kept (the dumps show a few dozen): a day of
  // play must not grow the memory line by line.
  if (console_.size() >= 2 * kConsoleKept)
    console_.erase(console_.begin(), console_.begin() + long(console_.size() - kConsoleKept + 1));
  // Trimming waits until twice the kept number has gathered, so it does not shift the list on each
  // line: with 100 kept, 200 lines lose the oldest 101 and this one makes 100 again. Long lines
  // are cut only in this stored copy; the platform gets them whole.
  console_.push_back(line.size() <= kConsoleLineBytes ? line : line.substr(0, kConsoleLineBytes) + "...");
  platform.print(line);
}

} // namespace nb

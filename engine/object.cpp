/*
 * Keeps the tree of display objects, places them on the canvas, tests touches against them and
 * plays sprite sequences. A parent holds its children by shared reference while a child points
 * back with a raw pointer, so moves within the tree go through insertAt and detach, which keep the
 * two in step. Transforms are multiplied up the parent chain to reach canvas units, and hit runs
 * the result backwards to bring a point into an object's own units. For a sprite, setSequence lays
 * out the order of frames, play sets it going, and advance moves it by elapsed time and hands the
 * resulting events to its caller.
 */
#include "engine/object.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/engine.h"
#include "engine/resources.h"

namespace nb {

const char* phaseName(Phase p) {
  switch (p) {
  case Phase::Began: return "began";
  case Phase::Moved: return "moved";
  case Phase::Ended: return "ended";
  case Phase::Cancelled: return "cancelled";
  }
  return "?";
}

// The product applies `o` first and this transform second. With a scale of 2 on the left and a
// move of 3 across on the right, tx is 2 * 3 = 6: the origin moves to 3, then doubles.
Affine Affine::operator*(const Affine& o) const {
  Affine r;
  r.a = a * o.a + c * o.b;
  r.b = b * o.a + d * o.b;
  r.c = a * o.c + c * o.d;
  r.d = b * o.c + d * o.d;
  r.tx = a * o.tx + c * o.ty + tx;
  r.ty = b * o.tx + d * o.ty + ty;
  return r;
}

void Affine::apply(float px, float py, float& ox, float& oy) const {
  ox = a * px + c * py + tx;
  oy = b * px + d * py + ty;
}

// False, with `out` untouched, when the transform flattens the plane, as a scale of 0 does. `out`
// must not be this same object: its fields are written while ours are still being read.
bool Affine::invert(Affine& out) const {
  float det = a * d - b * c;
  if (std::fabs(det) < 1e-12f) return false;
  float id = 1.0f / det;
  out.a = d * id;
  out.b = -b * id;
  out.c = -c * id;
  out.d = a * id;
  // The move is undone with the inverse coefficients just stored in `out`, so these two lines must
  // follow the four above.
  out.tx = -(out.a * tx + out.c * ty);
  out.ty = -(out.b * tx + out.d * ty);
  return true;
}

void Object::insert(const Ref& child) { insertAt(numChildren(), child); }

void Object::insertAt(int index, const Ref& child) {
  if (!child || removed || child.get() == this) return;
  // A group cannot be put inside its own subtree.
  for (Object* p = this; p; p = p->parent)
    if (p == child.get()) return;
  Ref keep = child; // detach may drop the last other reference
  if (keep->parent) keep->detach();
  // An object taken out by removeSelf can come back this way, but without the children, touch
  // handler and sprite listeners it had then.
  keep->removed = false;
  // Clamped after the detach, which shortens this list when the child was already in it. Moving
  // the first of three children to index 3 finds two left, so it goes in at 2, the end.
  index = std::clamp(index, 0, numChildren());
  children.insert(children.begin() + index, keep);
  keep->parent = this;
}

void Object::detach() {
  if (!parent) return;
  auto& sib = parent->children;
  for (auto it = sib.begin(); it != sib.end(); ++it)
    if (it->get() == this) {
      // The parent is copied and the member cleared beforehand, because no member may be touched
      // once the erase has run.
      Object* p = parent;
      parent = nullptr;
      p->children.erase(it); // may destroy *this if no other handle holds it
      return;
    }
  parent = nullptr;
}

// Children are drawn in list order, so the last one lies on top. `self` keeps the object alive
// between leaving the list and rejoining it.
void Object::toFront() {
  if (!parent) return;
  Object* p = parent;
  Ref self = shared_from_this();
  detach();
  p->insert(self);
}

void Object::toBack() {
  if (!parent) return;
  Object* p = parent;
  Ref self = shared_from_this();
  detach();
  p->insertAt(0, self);
}

void Object::removeSelf() {
  if (removed) return;
  Ref self = shared_from_this(); // stay alive until we are done here
  // Set before anything is taken apart: a nested call then returns at once, and insertAt refuses
  // new children here.
  removed = true;
  onTouch = nullptr;
  if (sprite) {
    sprite->listeners.clear();
    sprite->playing = false;
  }
  // Children go too: their handlers may hold references back up the tree.
  std::vector<Ref> kids = children;
  // Each child detaches itself and so erases from `children`; walking the copy keeps the loop's
  // iterators good.
  for (auto& k : kids) k->removeSelf();
  children.clear();
  detach();
}

// Depth first: a child's whole subtree is searched before its next sibling, and the first match
// wins. The object itself is not tested; no match gives null.
Ref Object::findChild(const std::string& n) const {
  for (auto& c : children) {
    if (c->name == n) return c;
    if (auto r = c->findChild(n)) return r;
  }
  return nullptr;
}

// Alpha plays no part, so a fully transparent object still counts as visible. Nor does the chain
// have to end at the stage.
bool Object::visibleInTree() const {
  for (const Object* o = this; o; o = o->parent)
    if (!o->isVisible || o->removed) return false;
  return true;
}

Affine Object::localTransform() const {
  float rad = rotation * 3.14159265358979f / 180.0f;
  float cs = std::cos(rad), sn = std::sin(rad);
  // Scale first, then rotation, then the move to x, y. At 90 degrees the local point (1, 0) turns
  // to (0, xScale), and as y runs downwards that is clockwise on the screen.
  Affine t;
  t.a = cs * xScale;
  t.b = sn * xScale;
  t.c = -sn * yScale;
  t.d = cs * yScale;
  t.tx = x;
  t.ty = y;
  return t;
}

Affine Object::localToCanvas() const {
  Affine t = localTransform();
  for (const Object* p = parent; p; p = p->parent) t = p->localTransform() * t;
  return t;
}

// The origin of local units is the anchor point: a width of 100 with anchorX 0.5 runs from -50 to
// 50. A group has no size of its own and gets the default box.
Bounds Object::localBox() const {
  Bounds b;
  if (kind == Kind::Group) return b;
  b.xMin = -anchorX * width;
  b.xMax = (1 - anchorX) * width;
  b.yMin = -anchorY * height;
  b.yMax = (1 - anchorY) * height;
  return b;
}

Bounds Object::contentBounds() const {
  Affine t = localToCanvas();
  Bounds out{1e30f, 1e30f, -1e30f, -1e30f};
  bool any = false;
  auto addBox = [&](const Affine& m, const Bounds& b) {
    float xs[4] = {b.xMin, b.xMax, b.xMax, b.xMin}, ys[4] = {b.yMin, b.yMin, b.yMax, b.yMax};
    for (int i = 0; i < 4; ++i) {
      float ox, oy;
      m.apply(xs[i], ys[i], ox, oy);
      out.xMin = std::min(out.xMin, ox);
      out.yMin = std::min(out.yMin, oy);
      out.xMax = std::max(out.xMax, ox);
      out.yMax = std::max(out.yMax, oy);
    }
    any = true;
  };
  if (kind == Kind::Group) {
    for (auto& c : children) {
      Bounds cb = c->contentBounds();
      if (cb.xMin > cb.xMax) continue;
      // A child's bounds are already in canvas units, hence the identity; using `t` would apply
      // the group's transform twice.
      addBox(Affine{}, cb);
    }
  } else {
    addBox(t, localBox());
  }
  // A group without children shrinks to the point where its origin lies, and its parent's bounds
  // take in that point.
  if (!any) {
    float ox, oy;
    t.apply(0, 0, ox, oy);
    return Bounds{ox, oy, ox, oy};
  }
  return out;
}

Bounds Object::trimmedBox() const {
  Bounds b = localBox();
  if (!sheet || frame < 1 || frame > sheet->numFrames()) return b;
  const Frame& f = sheet->frames[frame - 1];
  if (!f.trimmed || f.sourceWidth <= 0 || f.sourceHeight <= 0) return b;
  // The picture may be shown at another size than its base pixels.
  float kx = width / (float)f.sourceWidth, ky = height / (float)f.sourceHeight;
  // With a source 100 wide shown at 200, kx is 2: a trimmed part at sourceX 10, 30 wide, starts 20
  // in from the box's left and is 60 wide.
  Bounds t;
  t.xMin = b.xMin + f.sourceX * kx;
  t.yMin = b.yMin + f.sourceY * ky;
  t.xMax = t.xMin + f.width * kx;
  t.yMax = t.yMin + f.height * ky;
  return t;
}

// The smallest upright canvas rectangle around the four mapped corners, so a rotated box comes out
// larger than it is.
Bounds Object::canvasBox(const Bounds& local) const {
  Affine m = localToCanvas();
  Bounds b{1e9f, 1e9f, -1e9f, -1e9f};
  for (auto [lx, ly] : {std::pair{local.xMin, local.yMin}, {local.xMax, local.yMin}, {local.xMin, local.yMax},
                        {local.xMax, local.yMax}}) {
    float cx = 0, cy = 0;
    m.apply(lx, ly, cx, cy);
    b.xMin = std::min(b.xMin, cx), b.xMax = std::max(b.xMax, cx);
    b.yMin = std::min(b.yMin, cy), b.yMax = std::max(b.yMax, cy);
  }
  return b;
}

bool Object::hit(float cx, float cy) const {
  if (kind == Kind::Group) return false;
  Affine inv;
  if (!localToCanvas().invert(inv)) return false;
  float lx, ly;
  inv.apply(cx, cy, lx, ly);
  Bounds b = hitTrimmed ? trimmedBox() : localBox();
  if (hitMinW > 0 || hitMinH > 0) {
    // Canvas units per local unit along each of the box's own axes.
    Affine m = localToCanvas();
    float kx = std::sqrt(m.a * m.a + m.b * m.b), ky = std::sqrt(m.c * m.c + m.d * m.d);
    if (kx > 0) {
      // The minimum is in canvas units, the box in local ones. For hitMinW 40, kx 2 and a box 10
      // wide, 40 / 2 - 10 = 10 is missing, so each side moves out by 5. A box that is large enough
      // gives a negative figure and stays.
      float grow = (hitMinW / kx - (b.xMax - b.xMin)) / 2;
      if (grow > 0) b.xMin -= grow, b.xMax += grow;
    }
    if (ky > 0) {
      float grow = (hitMinH / ky - (b.yMax - b.yMin)) / 2;
      if (grow > 0) b.yMin -= grow, b.yMax += grow;
    }
  }
  if (kind == Kind::Circle) {
    // Measured in local units, so a circle scaled unevenly is tested as the ellipse it appears as.
    float dx = lx - (b.xMin + b.xMax) / 2, dy = ly - (b.yMin + b.yMax) / 2;
    return dx * dx + dy * dy <= radius * radius;
  }
  return lx >= b.xMin && lx <= b.xMax && ly >= b.yMin && ly <= b.yMax;
}

void Object::setText(const std::string& t) {
  if (kind != Kind::Text) return;
  text = t;
  if (eng) eng->res().measureText(*this);
}

// --- Sprites ----------------------------------------------------------

static std::vector<int> frameOrder(const Sequence& s) {
  // A listed set of frames wins over start and count. Start 5 with count 3 gives 5, 6, 7, and
  // "bounce" extends that to 5, 6, 7, 6, 5.
  std::vector<int> f = s.frames;
  if (f.empty())
    for (int i = 0; i < s.count; ++i) f.push_back(s.start + i);
  if (s.loopDirection == "bounce" && f.size() > 1)
    for (int i = (int)f.size() - 2; i >= 0; --i) f.push_back(f[i]);
  return f;
}

// Copies the current frame into the object: the sequence's own sheet if it has one, else the
// sprite's. Width and height are set to the frame's picture size, replacing any set before. A
// frame number outside the sheet leaves texture and size as they were.
void Object::showCurrentFrame() {
  SpriteState& s = *sprite;
  if (s.seq < 0 || s.order.empty()) return;
  const Sequence& q = s.sequences[s.seq];
  sheet = q.sheet ? q.sheet : s.sheet;
  frame = s.order[std::clamp(s.place, 0, (int)s.order.size() - 1)];
  if (sheet && frame >= 1 && frame <= sheet->numFrames()) {
    tex = sheet->tex;
    const Frame& f = sheet->frames[frame - 1];
    width = (float)f.pictureWidth();
    height = (float)f.pictureHeight();
  }
}

// Leaves the sprite stopped on the first frame, so play must follow. An unknown name keeps the
// present sequence and prints a message.
void Object::setSequence(const std::string& n) {
  if (!sprite || removed) return;
  SpriteState& s = *sprite;
  for (int i = 0; i < (int)s.sequences.size(); ++i)
    if (s.sequences[i].name == n) {
      s.seq = i;
      if (eng) eng->res().upcoming(*this);
      s.order = frameOrder(s.sequences[i]);
      s.place = 0;
      s.pass = 0;
      s.elapsed = 0;
      s.playing = false;
      s.ended = false;
      showCurrentFrame();
      return;
    }
  if (eng) eng->print("sprite: no sequence named \"" + n + "\"");
}

void Object::play() {
  if (!sprite || removed || sprite->seq < 0) return;
  if (sprite->ended) { // playing an ended sequence starts it over
    sprite->ended = false;
    sprite->place = 0;
    sprite->pass = 0;
    sprite->elapsed = 0;
    showCurrentFrame();
  }
  // advance divides by the time per frame and relies on this test: a sequence with no time, or
  // with a single frame, is never marked as playing.
  if (sprite->sequences[sprite->seq].time > 0 && sprite->order.size() > 1) sprite->playing = true;
}

void Object::pause() {
  if (sprite) sprite->playing = false;
}

void Object::setFrame(int place) {
  if (!sprite || removed || sprite->order.empty()) return;
  SpriteState& s = *sprite;
  s.place = std::clamp(place, 1, (int)s.order.size()) - 1;
  // The clock is moved along with the frame, or the next advance would jump back. With 4 frames in
  // 400 ms, place 3 is index 2 and starts at 200 ms.
  double per = s.sequences[s.seq].time / (double)s.order.size();
  s.elapsed = per * s.place;
  showCurrentFrame();
}

std::string Object::sequenceName() const {
  if (!sprite || sprite->seq < 0) return "";
  return sprite->sequences[sprite->seq].name;
}

int Object::framePlace() const { return sprite ? sprite->place + 1 : 0; }

// Returns an id for removeListener, or 0 when nothing was added because this is no sprite or has
// been removed.
uint64_t Object::addListener(SpriteListener fn) {
  if (!sprite || removed) return 0;
  uint64_t id = sprite->nextListener++;
  sprite->listeners.push_back({id, std::move(fn)});
  return id;
}

uint64_t Object::addEndListener(SpriteListener fn) {
  uint64_t id = addListener(std::move(fn));
  if (id) sprite->listeners.back().endOnly = true;
  return id;
}

void Object::removeListener(uint64_t id) {
  if (!sprite) return;
  auto& l = sprite->listeners;
  l.erase(std::remove_if(l.begin(), l.end(), [&](auto& e) { return e.id == id; }), l.end());
}

void Object::removeAllListeners() {
  if (sprite) sprite->listeners.clear();
}

// Events are queued with weak references instead of being called here, so no listener can change
// the sprite halfway through, and an object may die before its event is handled.
void Object::advance(double dtMs, std::vector<std::pair<std::weak_ptr<Object>, std::string>>& out) {
  if (!sprite || !sprite->playing || removed) return;
  SpriteState& s = *sprite;
  const Sequence& q = s.sequences[s.seq];
  int n = (int)s.order.size();
  double per = q.time / n; // ms per frame
  s.elapsed += dtMs;
  int oldPlace = s.place;
  // Frame k (0-based) of a pass is shown from k*per; tiny slack absorbs
  // rounding of the 1000/60 ms frame step.
  int k = (int)std::floor(s.elapsed / per + 1e-6);
  // Each turn closes one pass. With 4 frames in 400 ms, an elapsed 450 gives k = 4; another pass
  // leaves 50 ms and k = 0. A loopCount of 0 or less repeats without end.
  while (k >= n) {
    ++s.pass;
    if (q.loopCount > 0 && s.pass >= q.loopCount) {
      s.place = n - 1;
      s.playing = false;
      s.ended = true;
      // The last frame stays up, and its "next" goes out ahead of "ended" if it was not already
      // showing.
      if (s.place != oldPlace) {
        showCurrentFrame();
        out.push_back({weak_from_this(), "next"});
      }
      out.push_back({weak_from_this(), "ended"});
      return;
    }
    s.elapsed -= q.time;
    k -= n;
  }
  // One "next" covers the whole step, however many frames a long one skipped.
  if (k != oldPlace) {
    s.place = k;
    showCurrentFrame();
    out.push_back({weak_from_this(), "next"});
  }
}

void growTouchTargets(const std::vector<Ref>& targets, float minW, float minH) {
  std::vector<Bounds> box;
  // All boxes are measured before any target is grown, with a placeholder for a null so that
  // indices match.
  for (const Ref& t : targets) box.push_back(t ? t->contentBounds() : Bounds{});
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i]) continue;
    const Bounds& a = box[i];
    float cx = (a.xMin + a.xMax) / 2, cy = (a.yMin + a.yMax) / 2;
    float hw = std::max((a.xMax - a.xMin) / 2, minW / 2), hh = std::max((a.yMax - a.yMin) / 2, minH / 2);
    for (size_t j = 0; j < targets.size(); ++j) {
      if (j == i || !targets[j]) continue;
      const Bounds& b = box[j];
      bool besideX = a.xMax <= b.xMin || b.xMax <= a.xMin; // apart across
      bool besideY = a.yMax <= b.yMin || b.yMax <= a.yMin; // apart down
      // Grown, would the two meet? Then stop halfway across the gap that parts them.
      bool meetX = cx - hw < b.xMax && cx + hw > b.xMin, meetY = cy - hh < b.yMax && cy + hh > b.yMin;
      if (!(meetX && meetY)) continue;
      // Boxes at 0..20 and 30..50 in one row with minW 60 would each reach 30 from their centres
      // and overlap. Half of the gap of 10 is allowed instead: hw is 10 + 5, and the two meet at
      // 25. Targets apart both ways are held back across only; ones that already overlap are not
      // held back.
      if (besideX) {
        float gap = a.xMax <= b.xMin ? b.xMin - a.xMax : a.xMin - b.xMax;
        hw = std::min(hw, std::max((a.xMax - a.xMin) / 2 + gap / 2, (a.xMax - a.xMin) / 2));
      } else if (besideY) {
        float gap = a.yMax <= b.yMin ? b.yMin - a.yMax : a.yMin - b.yMax;
        hh = std::min(hh, std::max((a.yMax - a.yMin) / 2 + gap / 2, (a.yMax - a.yMin) / 2));
      }
    }
    // Stored as full sizes in canvas units, which hit turns into local ones by the object's scale.
    targets[i]->hitMinW = 2 * hw;
    targets[i]->hitMinH = 2 * hh;
  }
}

} // namespace nb

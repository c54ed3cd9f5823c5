// Display objects: groups, images, shapes, text and sprites.
// Objects are shared: a parent holds its children, and the app may hold
// handles (Ref) to any of them. Removing an object detaches it and drops its
// touch handler and animation listeners; a handle to a removed object stays
// valid and every operation on it is a harmless no-op.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw.h"
#include "engine/sheet.h"

namespace nb {

class Engine;
struct Object;
using Ref = std::shared_ptr<Object>;

enum class Kind { Group, Image, Rect, RoundRect, Circle, Text, Sprite };
enum class Phase { Began, Moved, Ended, Cancelled };
const char* phaseName(Phase);

struct TouchEvent {
  Phase phase = Phase::Began;
  int id = 1;               // touch id
  float x = 0, y = 0;       // canvas units
  float xStart = 0, yStart = 0; // where this touch began
  Object* target = nullptr; // the object whose handler is called
};
// Returns true when the touch is consumed (dispatch stops).
using TouchFn = std::function<bool(const TouchEvent&)>;

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Affine operator*(const Affine& o) const;
  void apply(float x, float y, float& ox, float& oy) const;
  bool invert(Affine& out) const;
};

struct Bounds {
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Animation event sent to a sprite's listeners.
struct SpriteEvent {
  std::string phase; // "next" (every frame change) or "ended"
  Object* target = nullptr;
};
using SpriteListener = std::function<void(const SpriteEvent&)>;

struct SpriteState {
  SheetRef sheet;                 // the sprite's own sheet
  std::vector<Sequence> sequences;
  int seq = -1;                   // current sequence index
  std::vector<int> order;         // frame numbers of one pass (bounce expanded)
  int place = 0;                  // 0-based place in `order`
  int pass = 0;                   // completed passes
  double elapsed = 0;             // ms into the current pass
  bool playing = false;
  bool ended = false;
  struct Listener { uint64_t id; SpriteListener fn; bool endOnly = false; };
  std::vector<Listener> listeners;
  uint64_t nextListener = 1;
};

struct Object : std::enable_shared_from_this<Object> {
  Object(Engine* e, Kind k) : eng(e), kind(k) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Engine* eng;
  Kind kind;
  std::string name;

  // Transform, in the parent's canvas units; rotation in degrees clockwise.
  float x = 0, y = 0, rotation = 0, xScale = 1, yScale = 1;
  float alpha = 1;         // 0..1, multiplies down the tree
  bool isVisible = true;   // false hides (and disables) the object and, for a group, all in it
  bool isHitTestable = false; // receives touches even when invisible (alpha 0 or isVisible false)
  // Touches count only on the rectangle of the current sheet frame's own
  // pixels (its trimmed box), not on the whole untrimmed picture.
  bool hitTrimmed = false;
  // A scene's backdrop: on a screen whose shape leaves bands beside the
  // canvas, it is drawn on into them, mirrored at the canvas's edge (and
  // above and below dissolving into the colours that follow).
  bool fillsBands = false;
  // A backdrop's colours above and below the canvas: a band there shows
  // the backdrop mirrored for a short way, dissolving into the colour
  // (alpha 0: the mirror alone, all the way; a see-through colour: the
  // colour alone, as a veil over the backdrops below).
  Color bandAbove{0, 0, 0, 0}, bandBelow{0, 0, 0, 0};
  // Drawn on past the canvas's edges into the bands, over the backdrop, as
  // what hangs off the canvas (the toilet paper) would be on a longer screen.
  bool overBands = false;
  // The touch box is at least this large (canvas units), grown about the
  // middle of the object's box; what is drawn does not change.
  float hitMinW = 0, hitMinH = 0;
  float anchorX = 0.5f, anchorY = 0.5f; // 0..1 of the local box; groups ignore it
  Color tint;              // multiplies the object's colours
  float emboss = 0;        // emboss filter intensity; 0 = off

  // Local box size in canvas units (images, shapes, text box, sprite picture).
  float width = 0, height = 0;
  float radius = 0;        // corner radius (RoundRect) or circle radius
  Color fill{1, 1, 1, 1};  // shape fill, or text colour
  Color stroke{0, 0, 0, 0}; // outline of a shape, or of an image's or sprite's box
  float strokeWidth = 0;
  // An image's or sprite's outline may follow a rounded shape inside its
  // box instead: `outlineInset` units in from each edge, corners of
  // `outlineRadius` (0: the box itself).
  float outlineInset = 0, outlineRadius = 0;

  // Image source: a texture and a rectangle in base pixels; `frame` set when
  // the picture is a sheet frame (trim placement applies). A rectangle with
  // a texture is filled with that picture, stretched over its box.
  TextureRef tex;
  SheetRef sheet;
  int frame = 0;           // 1-based frame of `sheet`, 0 when a plain image

  // Text.
  std::string text, font;
  float fontSize = 24;
  int align = 0;           // -1 left, 0 centre, 1 right
  float wrapWidth = 0;     // 0: one line

  std::vector<Ref> children;     // groups: back to front
  Object* parent = nullptr;
  bool removed = false;
  TouchFn onTouch;
  std::unique_ptr<SpriteState> sprite;

  // Hierarchy.
  void insert(const Ref& child);           // on top
  void insertAt(int index, const Ref& child); // 0 = bottom
  void toFront();
  void toBack();
  void removeSelf();
  int numChildren() const { return (int)children.size(); }
  Ref findChild(const std::string& name) const; // depth-first, by name

  // Effective visibility: visible here and in every ancestor.
  bool visibleInTree() const;
  // Transform from local units to canvas units.
  Affine localToCanvas() const;
  Affine localTransform() const;
  // Content bounds in canvas units (axis-aligned box of the transformed content).
  Bounds contentBounds() const;
  // Local box (before transform), relative to the anchor point.
  Bounds localBox() const;
  bool hit(float cx, float cy) const; // canvas point inside the local box (or trimmed box, see hitTrimmed)
  // The current frame's trimmed rectangle in local units; the local box
  // when the object shows no trimmed sheet frame.
  Bounds trimmedBox() const;
  // A box in local units as it lies on the canvas: the axis-aligned box, in
  // canvas units, of its four corners.
  Bounds canvasBox(const Bounds& local) const;
  // What is drawn of the object, in canvas units: canvasBox(trimmedBox()).
  Bounds drawnBox() const { return canvasBox(trimmedBox()); }

  void setText(const std::string& t);

  // Sprite control (no-ops on other kinds or once removed).
  void setSequence(const std::string& name); // shows its first frame, ends the current one silently
  void play();
  void pause();
  void setFrame(int place);                  // 1-based place within the current sequence
  std::string sequenceName() const;
  int framePlace() const;                    // 1-based place of the current frame
  bool isPlaying() const { return sprite && sprite->playing; }
  uint64_t addListener(SpriteListener fn);   // returns an id for removeListener
  // A listener that hears "ended" alone: a sprite that is not shown needs
  // no frame stepped for its other frames.
  uint64_t addEndListener(SpriteListener fn);
  void removeListener(uint64_t id);
  void removeAllListeners();

  // Advances an animation by dt ms, queueing events into `out`.
  void advance(double dtMs, std::vector<std::pair<std::weak_ptr<Object>, std::string>>& out);

private:
  void detach();
  void showCurrentFrame();
};

// Gives each target a touch box of at least minW x minH canvas units where
// its neighbours among `targets` leave room: a box grows no further than
// halfway to a neighbour it faces (its drawn box, the same or grown).
void growTouchTargets(const std::vector<Ref>& targets, float minW, float minH);

// Sets fill colour from 0..1 components.
inline Color rgb(float r, float g, float b, float a = 1) { return Color{r, g, b, a}; }

} // namespace nb

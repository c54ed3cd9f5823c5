// Mouse and touch-screen events to the engine's touches, in canvas units.
//
// - The left mouse button is touch 1: down = began, motion while down =
//   moved, up = ended. Leaving the window (or losing focus) while down
//   cancels it; the rest of that press is ignored.
// - Ctrl held when the button goes down adds a second touch, the mirror
//   image of touch 1 about the point where it began, so a pinch or a twist
//   can be made with one mouse.
// - Every finger of a touch screen is its own touch. Fingers and the
//   mirror are numbered from 2 up (the lowest number free when each one
//   lands), as on the web. The mouse events that SDL makes up from fingers
//   are ignored.
// Pure: it reads only the events and the geometry it is given, so it can
// be tested without a display.
#pragma once
#include <SDL2/SDL.h>

#include <map>
#include <vector>

#include "engine/object.h"
#include "engine/viewport.h"

namespace nb {

struct TouchOut {
  Phase phase;
  int id;
  float x, y;  // canvas units
};

// The window as input sees it: size in window coordinates (those of mouse
// events), and its id (events of other windows are ignored; 0 takes all).
// `shape`: the canvas's height / width as the app draws it (0: the
// window's own), which puts the canvas in a part of a window of another
// shape.
struct InputGeom {
  int width = 768, height = 1024;
  uint32_t windowId = 0;
  double shape = 0;
  // The canvas's rectangle in window coordinates.
  Viewport viewport() const;
};

class TouchInput {
 public:
  static constexpr int kMouse = 1, kFirstFinger = 2;

  // Appends the touches that `e` makes. `ctrl`: a Ctrl key is held.
  void handle(const SDL_Event& e, const InputGeom& g, bool ctrl, std::vector<TouchOut>& out);
  // Cancels every touch in progress (the app goes to the background).
  void cancelAll(std::vector<TouchOut>& out);

  bool mouseDown() const { return down_; }
  int fingers() const { return (int)fingers_.size(); }

 private:
  struct Finger {
    int id;
    float x, y;
  };
  void mouse(Phase ph, float x, float y, std::vector<TouchOut>& out);
  // The lowest number from kFirstFinger that no finger or mirror holds.
  int freeId() const;

  bool down_ = false;
  int mirror_ = 0;  // the mirror's touch id while it is down, else 0
  float ax_ = 0, ay_ = 0;  // where touch 1 began
  float lx_ = 0, ly_ = 0;  // touch 1's last point
  std::map<SDL_FingerID, Finger> fingers_;
};

}  // namespace nb

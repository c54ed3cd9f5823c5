/*
 * Turns SDL mouse, finger and window events into touches in canvas units, appended to the caller's
 * list. Each event is first mapped through the viewport computed from the window geometry passed
 * with it. The press in progress and the table of fingers on the glass persist between calls, and
 * motion or release with no matching start is dropped. Cancelling clears that state, so a touch
 * ends only once.
 */
#include "platform/sdl/input.h"

#include "engine/engine.h"

namespace nb {

// The mirror is touch 1 reflected through its starting point: begun at x = 100 and now at 130, it
// puts the mirror at 2 * 100 - 130 = 70. The point is remembered because a later cancel reports
// it.
void TouchInput::mouse(Phase ph, float x, float y, std::vector<TouchOut>& out) {
  out.push_back({ph, kMouse, x, y});
  if (mirror_) out.push_back({ph, mirror_, 2 * ax_ - x, 2 * ay_ - y});
  lx_ = x, ly_ = y;
}

int TouchInput::freeId() const {
  auto taken = [&](int id) {
    if (id == mirror_) return true;
    for (auto& o : fingers_)
      if (o.second.id == id) return true;
    return false;
  };
  // With 2 and 3 held and 2 lifted, the next finger gets 2 again.
  int id = kFirstFinger;
  while (taken(id)) ++id;
  return id;
}

void TouchInput::cancelAll(std::vector<TouchOut>& out) {
  if (down_) mouse(Phase::Cancelled, lx_, ly_, out);
  down_ = false, mirror_ = 0;
  for (auto& f : fingers_) out.push_back({Phase::Cancelled, f.second.id, f.second.x, f.second.y});
  fingers_.clear();
}

Viewport InputGeom::viewport() const {
  // A window without a size would divide by zero below.
  if (width <= 0 || height <= 0) return Viewport{};
  return fitCanvas(width, height, shape > 0 ? shape : double(height) / width);
}

void TouchInput::handle(const SDL_Event& e, const InputGeom& g, bool ctrl, std::vector<TouchOut>& out) {
  const Viewport v = g.viewport();
  // Window coordinates, and a finger's fraction of the window, to canvas units.
  auto cx = [&](float wx) { return v.canvasX(wx); };
  auto cy = [&](float wy) { return v.canvasY(wy); };
  auto fx = [&](float f) { return v.canvasX(f * float(g.width)); };
  auto fy = [&](float f) { return v.canvasY(f * float(g.height)); };
  auto mine = [&](uint32_t w) { return g.windowId == 0 || w == g.windowId; };
  switch (e.type) {
  case SDL_MOUSEBUTTONDOWN: {
    const SDL_MouseButtonEvent& b = e.button;
    if (b.which == SDL_TOUCH_MOUSEID || b.button != SDL_BUTTON_LEFT || !mine(b.windowID) || down_) return;
    down_ = true;
    // Set before the Began goes out, so that the mirror begins together with touch 1.
    mirror_ = ctrl ? freeId() : 0;
    ax_ = cx(b.x), ay_ = cy(b.y);
    mouse(Phase::Began, ax_, ay_, out);
    return;
  }
  case SDL_MOUSEMOTION: {
    const SDL_MouseMotionEvent& m = e.motion;
    if (m.which == SDL_TOUCH_MOUSEID || !down_ || !mine(m.windowID)) return;
    if (m.x < 0 || m.y < 0 || m.x >= g.width || m.y >= g.height) {
      // Dragged out of the window.
      mouse(Phase::Cancelled, lx_, ly_, out);
      down_ = false, mirror_ = 0;
      return;
    }
    float x = cx(m.x), y = cy(m.y);
    // Motion that leaves the canvas point unchanged makes no touch.
    if (x != lx_ || y != ly_) mouse(Phase::Moved, x, y, out);
    return;
  }
  case SDL_MOUSEBUTTONUP: {
    const SDL_MouseButtonEvent& b = e.button;
    if (b.which == SDL_TOUCH_MOUSEID || b.button != SDL_BUTTON_LEFT || !down_ || !mine(b.windowID)) return;
    mouse(Phase::Ended, cx(b.x), cy(b.y), out);
    down_ = false, mirror_ = 0;
    return;
  }
  case SDL_WINDOWEVENT:
    if (!mine(e.window.windowID)) return;
    if (e.window.event == SDL_WINDOWEVENT_LEAVE && down_) {
      mouse(Phase::Cancelled, lx_, ly_, out);
      down_ = false, mirror_ = 0;
    } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
               e.window.event == SDL_WINDOWEVENT_HIDDEN) {
      cancelAll(out);
    }
    return;
  case SDL_FINGERDOWN: {
    const SDL_TouchFingerEvent& f = e.tfinger;
    if (fingers_.count(f.fingerId)) return;
    Finger fg{freeId(), fx(f.x), fy(f.y)};
    fingers_[f.fingerId] = fg;
    out.push_back({Phase::Began, fg.id, fg.x, fg.y});
    return;
  }
  case SDL_FINGERMOTION:
  case SDL_FINGERUP: {
    const SDL_TouchFingerEvent& f = e.tfinger;
    auto it = fingers_.find(f.fingerId);
    // A finger cancelled while still on the glass has no entry left, so its later motion and lift
    // end here.
    if (it == fingers_.end()) return;
    it->second.x = fx(f.x), it->second.y = fy(f.y);
    out.push_back({e.type == SDL_FINGERUP ? Phase::Ended : Phase::Moved, it->second.id, it->second.x, it->second.y});
    // Erased last, since the touch above is read from the entry; this also frees its number.
    if (e.type == SDL_FINGERUP) fingers_.erase(it);
    return;
  }
  default: return;
  }
}

}  // namespace nb

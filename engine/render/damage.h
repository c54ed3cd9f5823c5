// What changed on screen from one frame to the next.
// A tracker keeps a compact copy of the last draw list it was given and
// compares the next one with it: a quad counts as the same when its
// texture (by id and version), corners, texel rectangle, tint and emboss
// are the same. The rectangle it reports holds every pixel whose colour
// may differ between the two lists; pixels outside it are covered by the
// same quads in the same order in both, so a backend that keeps the last
// frame may redraw that rectangle alone.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/draw.h"

namespace nb {

struct Damage {
  bool any = false;          // something differs
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // device pixels, [x0, x1) x [y0, y1)
  bool covers(int w, int h) const { return any && x0 <= 0 && y0 <= 0 && x1 >= w && y1 >= h; }
};

class DamageTracker {
public:
  // Compares `list` with the list given last time and remembers `list`.
  // The first list, a list of another size or clear colour, and the first
  // list after reset() damage the whole target.
  Damage update(const DrawList& list);
  // Forgets the last frame (its picture was lost: a new window, a resize).
  void reset() { known_ = false; }

private:
  struct Seen {
    uint64_t tex = 0;
    uint32_t version = 0;
    int texW = 0, texH = 0;
    float x[4], y[4], u[4], v[4];
    Color tint;
    float emboss = 0;
    bool operator==(const Seen& o) const;
  };
  static Seen seen(const Quad& q);
  void add(Damage& d, const Seen& s, int w, int h) const;

  bool known_ = false;
  int width_ = 0, height_ = 0;
  Color clear_;
  std::vector<Seen> last_, next_;
};

} // namespace nb

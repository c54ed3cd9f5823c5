/*
 * Finds the rectangle to redraw by reducing each quad of a draw list to a comparable record and
 * matching the records against those of the list before. Lists of equal length are compared place
 * by place; otherwise only the stretch between their common start and end counts. Each differing
 * record, old or new, widens one box through add, and the new records then become the remembered
 * ones.
 */
#include "engine/render/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nb {

bool DamageTracker::Seen::operator==(const Seen& o) const {
  // Corners and texel coordinates are compared as bits, so 0 and -0 count as different, which
  // costs at most a needless redraw.
  return tex == o.tex && version == o.version && texW == o.texW && texH == o.texH &&
         std::memcmp(x, o.x, sizeof x) == 0 && std::memcmp(y, o.y, sizeof y) == 0 &&
         std::memcmp(u, o.u, sizeof u) == 0 && std::memcmp(v, o.v, sizeof v) == 0 &&
         tint.r == o.tint.r && tint.g == o.tint.g && tint.b == o.tint.b && tint.a == o.tint.a &&
         emboss == o.emboss;
}

DamageTracker::Seen DamageTracker::seen(const Quad& q) {
  Seen s;
  // An untextured quad keeps tex 0; the top bit set on an address keeps it apart from that and
  // from small ids.
  if (q.tex) {
    // Textures without an id are told apart by address.
    s.tex = q.tex->id ? q.tex->id : uint64_t(reinterpret_cast<uintptr_t>(q.tex)) | (uint64_t(1) << 63);
    s.version = q.tex->version;
    s.texW = q.tex->width;
    s.texH = q.tex->height;
  }
  std::memcpy(s.x, q.x, sizeof s.x);
  std::memcpy(s.y, q.y, sizeof s.y);
  std::memcpy(s.u, q.u, sizeof s.u);
  std::memcpy(s.v, q.v, sizeof s.v);
  s.tint = q.tint;
  s.emboss = q.emboss;
  return s;
}

// Grows `d` by the pixels the quad may touch: its box, one pixel wider on
// every side for filtering and rounding.
void DamageTracker::add(Damage& d, const Seen& s, int w, int h) const {
  float x0 = std::min({s.x[0], s.x[1], s.x[2], s.x[3]}), x1 = std::max({s.x[0], s.x[1], s.x[2], s.x[3]});
  float y0 = std::min({s.y[0], s.y[1], s.y[2], s.y[3]}), y1 = std::max({s.y[0], s.y[1], s.y[2], s.y[3]});
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) {
    x0 = 0, y0 = 0, x1 = float(w), y1 = float(h);
  }
  // Clamping as floats comes first because converting an out-of-range float to int is undefined.
  // Edges 10.2 and 20.5 give 9 and 22, the second exclusive.
  int ix0 = int(std::clamp(std::floor(x0) - 1, 0.f, float(w))), iy0 = int(std::clamp(std::floor(y0) - 1, 0.f, float(h)));
  int ix1 = int(std::clamp(std::ceil(x1) + 1, 0.f, float(w))), iy1 = int(std::clamp(std::ceil(y1) + 1, 0.f, float(h)));
  if (ix1 <= ix0 || iy1 <= iy0) return;
  if (!d.any) {
    d = Damage{true, ix0, iy0, ix1, iy1};
    return;
  }
  d.x0 = std::min(d.x0, ix0), d.y0 = std::min(d.y0, iy0);
  d.x1 = std::max(d.x1, ix1), d.y1 = std::max(d.y1, iy1);
}

Damage DamageTracker::update(const DrawList& list) {
  const int w = list.width, h = list.height;
  next_.clear();
  next_.reserve(list.quads.size());
  for (const Quad& q : list.quads) next_.push_back(seen(q));
  Damage d;
  bool same = known_ && w == width_ && h == height_ && list.clear.r == clear_.r && list.clear.g == clear_.g &&
              list.clear.b == clear_.b && list.clear.a == clear_.a;
  if (!same) {
    d = Damage{w > 0 && h > 0, 0, 0, std::max(w, 0), std::max(h, 0)};
  } else if (next_.size() == last_.size()) {
    // Same count: quads that differ at the same place.
    for (size_t i = 0; i < next_.size(); ++i)
      if (!(next_[i] == last_[i])) {
        // The old place must be repainted as well as the new one, or a moved quad would leave its
        // picture behind.
        add(d, last_[i], w, h);
        add(d, next_[i], w, h);
      }
  } else {
    // Quads came or went: everything between the common head and tail.
    size_t head = 0, n = std::min(next_.size(), last_.size());
    while (head < n && next_[head] == last_[head]) ++head;
    // The tail may not reach into the head. From A A to A A A the head is 2 and the tail stays 0,
    // so the third A is added; an unbounded tail would hide it.
    size_t tail = 0;
    while (tail < n - head && next_[next_.size() - 1 - tail] == last_[last_.size() - 1 - tail]) ++tail;
    for (size_t i = head; i < last_.size() - tail; ++i) add(d, last_[i], w, h);
    for (size_t i = head; i < next_.size() - tail; ++i) add(d, next_[i], w, h);
  }
  known_ = true;
  width_ = w, height_ = h, clear_ = list.clear;
  // Swapping keeps the storage of both vectors for reuse; next_ holds stale records until the next
  // update clears it.
  last_.swap(next_);
  return d;
}

} // namespace nb

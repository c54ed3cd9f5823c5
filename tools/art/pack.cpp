/*
 * Finds a position for each frame inside one fixed texture. pack runs the whole job once per
 * sorting order, each time with a fresh MaxRects bin, and returns the first layout in which
 * nothing was left over. Inside the bin, place picks a free rectangle and split then cuts the
 * taken area out of the free list, so the next call sees only what remains.
 */
#include "tools/art/pack.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace nb::art {

namespace {

// Max-rects packer, best-short-side-fit, in a bin grown by the gutter so that
// a frame may touch the right and bottom edges.
class MaxRects {
 public:
  MaxRects(int w, int h) { free_.push_back({0, 0, w, h}); }

  bool place(int w, int h, Rect& out) {
    int bestShort = INT_MAX, bestLong = INT_MAX;
    Rect best{};
    for (const Rect& f : free_) {
      if (f.w < w || f.h < h) continue;
      int ls = std::min(f.w - w, f.h - h), ll = std::max(f.w - w, f.h - h);
      // The smaller leftover decides, then the larger, then the topmost and leftmost spot, so ties
      // do not depend on list order.
      bool better = ls < bestShort || (ls == bestShort && ll < bestLong) ||
                    (ls == bestShort && ll == bestLong && (f.y < best.y || (f.y == best.y && f.x < best.x)));
      if (better) {
        bestShort = ls;
        bestLong = ll;
        best = {f.x, f.y, w, h};
      }
    }
    if (bestShort == INT_MAX) return false;
    split(best);
    out = best;
    return true;
  }

 private:
  static bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
  }

  void split(const Rect& used) {
    std::vector<Rect> next;
    for (const Rect& f : free_) {
      if (!overlap(f, used)) {
        next.push_back(f);
        continue;
      }
      // The strips run the full height or width of f and overlap at the corners. Taking 30 × 20
      // from the corner of 100 × 50 leaves 70 × 50 and 100 × 30.
      if (used.x > f.x) next.push_back({f.x, f.y, used.x - f.x, f.h});
      if (used.right() < f.right()) next.push_back({used.right(), f.y, f.right() - used.right(), f.h});
      if (used.y > f.y) next.push_back({f.x, f.y, f.w, used.y - f.y});
      if (used.bottom() < f.bottom()) next.push_back({f.x, used.bottom(), f.w, f.bottom() - used.bottom()});
    }
    // Drop rectangles held inside another.
    free_.clear();
    for (size_t i = 0; i < next.size(); ++i) {
      bool inside = false;
      for (size_t j = 0; j < next.size() && !inside; ++j) {
        if (i == j) continue;
        // Of equal rectangles the first stays; without j < i they would remove each other and lose
        // the space.
        if (next[j].contains(next[i]) && (!(next[i] == next[j]) || j < i)) inside = true;
      }
      if (!inside) free_.push_back(next[i]);
    }
  }

  std::vector<Rect> free_;
};

}  // namespace

std::optional<std::vector<Rect>> pack(const std::vector<Size>& sizes, int texW, int texH, int gutter) {
  std::vector<size_t> idx(sizes.size());
  std::iota(idx.begin(), idx.end(), 0);
  using Order = bool (*)(const Size&, const Size&);
  const Order orders[] = {
      [](const Size& a, const Size& b) { return a.h > b.h || (a.h == b.h && a.w > b.w); },
      [](const Size& a, const Size& b) { return a.w * a.h > b.w * b.h; },
      [](const Size& a, const Size& b) { return a.w > b.w || (a.w == b.w && a.h > b.h); },
      [](const Size& a, const Size& b) { return std::max(a.w, a.h) > std::max(b.w, b.h); },
      nullptr,  // frame order
  };
  for (Order ord : orders) {
    std::vector<size_t> o = idx;
    if (ord) std::stable_sort(o.begin(), o.end(), [&](size_t a, size_t b) { return ord(sizes[a], sizes[b]); });
    // With a texture 100 wide and gutter 2 the bin is 102, so two frames of 49 take 51 each and
    // fit.
    MaxRects bin(texW + gutter, texH + gutter);
    std::vector<Rect> out(sizes.size());
    bool ok = true;
    for (size_t i : o) {
      Rect r;
      if (!bin.place(sizes[i].w + gutter, sizes[i].h + gutter, r)) {
        ok = false;
        break;
      }
      out[i] = {r.x, r.y, sizes[i].w, sizes[i].h};
    }
    if (ok) return out;
  }
  return std::nullopt;
}

}  // namespace nb::art

#include "engine/render/shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/texture_cache.h"

namespace nb {

namespace {

struct Premul {
  float r, g, b, a;
};

Premul premul(const Color& c) {
  float a = std::clamp(c.a, 0.f, 1.f);
  return {std::clamp(c.r, 0.f, 1.f) * a, std::clamp(c.g, 0.f, 1.f) * a,
          std::clamp(c.b, 0.f, 1.f) * a, a};
}

// Length of the overlap of the pixel [c - 0.5, c + 0.5] with [lo, hi].
float overlap(float c, float lo, float hi) {
  return std::clamp(std::min(c + 0.5f, hi) - std::max(c - 0.5f, lo), 0.f, 1.f);
}

// Signed distance (pixels) from p, relative to the box centre, to a box of
// half-size (hx, hy) with corner radius r; negative inside.
float roundBoxDist(float px, float py, float hx, float hy, float r) {
  float qx = std::fabs(px) - (hx - r), qy = std::fabs(py) - (hy - r);
  float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - r;
}

uint8_t to8(float v) { return uint8_t(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

} // namespace

void shapeBox(const ShapeDesc& d, float& w, float& h) {
  if (d.kind == ShapeDesc::Circle) {
    float r = d.radius > 0 ? d.radius : std::min(d.w, d.h) * 0.5f;
    w = h = 2 * std::max(r, 0.f);
  } else {
    w = std::max(d.w, 0.f);
    h = std::max(d.h, 0.f);
  }
}

ShapeRaster rasterShape(const ShapeDesc& d, float ppu, TextureCache& cache) {
  ShapeRaster out;
  float w, h;
  shapeBox(d, w, h);
  bool hasFill = d.fill.a > 0;
  bool hasStroke = d.stroke.a > 0 && d.strokeWidth > 0;
  if (!(ppu > 0) || (!hasFill && !hasStroke) || (w <= 0 && h <= 0) || (!hasStroke && (w <= 0 || h <= 0)))
    return out;

  // Everything below is in texture pixels. The shape's top-left corner
  // sits on a whole pixel (ox, oy) of the texture, so a shape placed on a
  // whole device pixel copies straight through.
  float sw = hasStroke ? d.strokeWidth * ppu : 0;
  float wp = w * ppu, hp = h * ppu;
  int o = int(std::ceil(sw * 0.5f)) + 1;
  int tw = int(std::ceil(o + wp + sw * 0.5f)) + 1;
  int th = int(std::ceil(o + hp + sw * 0.5f)) + 1;
  if (tw > 16384 || th > 16384) return out;

  Premul F = premul(d.fill), S = premul(d.stroke);
  if (!hasFill) F = {0, 0, 0, 0};
  float cx = o + wp * 0.5f, cy = o + hp * 0.5f; // centre
  float hx = wp * 0.5f, hy = hp * 0.5f, hs = sw * 0.5f;
  float r = 0;
  if (d.kind == ShapeDesc::Circle) r = hx;
  else if (d.kind == ShapeDesc::RoundRect) r = std::clamp(d.radius * ppu, 0.f, std::min(hx, hy));

  TextureRef tex = cache.make(tw, th, ppu, "");
  uint8_t* px = tex->pixels.data();
  auto put = [&](int i, int j, float cf, float cs) {
    // Outline over fill, premultiplied.
    float sa = S.a * cs, k = 1 - sa;
    uint8_t* p = px + (size_t(j) * size_t(tw) + size_t(i)) * 4;
    p[0] = to8(S.r * cs + F.r * cf * k);
    p[1] = to8(S.g * cs + F.g * cf * k);
    p[2] = to8(S.b * cs + F.b * cf * k);
    p[3] = to8(sa + F.a * cf * k);
  };

  if (r <= 0) {
    // Axis-aligned box: exact pixel-area coverage, separable per axis.
    std::vector<float> fx(tw), fy(th), ox(tw), oy(th), ix(tw), iy(th);
    for (int i = 0; i < tw; ++i) {
      float c = i + 0.5f - cx;
      fx[i] = overlap(c, -hx, hx);
      ox[i] = overlap(c, -hx - hs, hx + hs);
      ix[i] = hx > hs ? overlap(c, -hx + hs, hx - hs) : 0;
    }
    for (int j = 0; j < th; ++j) {
      float c = j + 0.5f - cy;
      fy[j] = overlap(c, -hy, hy);
      oy[j] = overlap(c, -hy - hs, hy + hs);
      iy[j] = hy > hs ? overlap(c, -hy + hs, hy - hs) : 0;
    }
    for (int j = 0; j < th; ++j)
      for (int i = 0; i < tw; ++i)
        put(i, j, fx[i] * fy[j], hasStroke ? ox[i] * oy[j] - ix[i] * iy[j] : 0);
  } else {
    for (int j = 0; j < th; ++j) {
      float y = j + 0.5f - cy;
      for (int i = 0; i < tw; ++i) {
        float dist = roundBoxDist(i + 0.5f - cx, y, hx, hy, r);
        float cf = std::clamp(0.5f - dist, 0.f, 1.f);
        float cs = 0;
        if (hasStroke)
          cs = std::clamp(0.5f - (dist - hs), 0.f, 1.f) - std::clamp(0.5f - (dist + hs), 0.f, 1.f);
        put(i, j, cf, cs);
      }
    }
  }
  out.tex = tex;
  out.left = -o / ppu;
  out.top = -o / ppu;
  out.width = tw / ppu;
  out.height = th / ppu;
  return out;
}

} // namespace nb

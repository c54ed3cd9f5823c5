// Turning the display list into the flat list of quads that renderers draw.
#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/render/raster_cache.h"
#include "engine/resources.h"

namespace nb {

namespace {

struct Ctx {
  DrawList* out;
  Resources* res;
  float ppu;
  // Set while the bands are drawn: quads are cut to this rectangle (device
  // pixels); a quad that is not upright is left out.
  const Bounds* clip = nullptr;
};

// Cuts an upright quad to the clip rectangle, with its texel rectangle in
// step. False when nothing of it is left, or it is turned.
bool clipQuad(Quad& q, const Bounds& r) {
  if (q.y[0] != q.y[1] || q.y[2] != q.y[3] || q.x[0] != q.x[3] || q.x[1] != q.x[2]) return false;
  auto cut = [](float& a, float& b, float& ta, float& tb, float lo, float hi) {
    float ea = std::clamp(a, lo, hi), eb = std::clamp(b, lo, hi);
    if (ea == eb) return false;
    float span = b - a, dt = tb - ta;
    float na = ta + (ea - a) / span * dt, nb = ta + (eb - a) / span * dt;
    a = ea, b = eb, ta = na, tb = nb;
    return true;
  };
  float x0 = q.x[0], x1 = q.x[1], y0 = q.y[0], y1 = q.y[2];
  float u0 = q.u[0], u1 = q.u[1], v0 = q.v[0], v1 = q.v[2];
  if (!cut(x0, x1, u0, u1, r.xMin, r.xMax) || !cut(y0, y1, v0, v1, r.yMin, r.yMax)) return false;
  q.x[0] = q.x[3] = x0, q.x[1] = q.x[2] = x1;
  q.y[0] = q.y[1] = y0, q.y[2] = q.y[3] = y1;
  q.u[0] = q.u[3] = u0, q.u[1] = q.u[2] = u1;
  q.v[0] = q.v[1] = v0, q.v[2] = q.v[3] = v1;
  return true;
}

void emit(Ctx& c, const Affine& m, const Texture* tex, float x0, float y0, float x1, float y1,
          float u0, float v0, float u1, float v1, const Color& tint, float emboss) {
  Quad q;
  q.tex = tex;
  float lx[4] = {x0, x1, x1, x0}, ly[4] = {y0, y0, y1, y1};
  float uu[4] = {u0, u1, u1, u0}, vv[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    m.apply(lx[i], ly[i], q.x[i], q.y[i]);
    q.u[i] = uu[i];
    q.v[i] = vv[i];
  }
  q.tint = tint;
  q.emboss = emboss;
  if (c.clip && !clipQuad(q, *c.clip)) return;
  c.out->quads.push_back(q);
}

void drawPicture(Ctx& c, const Object& o, const Affine& m, const Bounds& box, const Color& tint);
void outline(Ctx& c, const Object& o, const Affine& m, const Bounds& box, float alpha);

void drawObject(Ctx& c, const Object& o, const Affine& m, float alpha);

void walk(Ctx& c, const Object& o, const Affine& parentM, float parentAlpha) {
  if (!o.isVisible || o.removed) return;
  float alpha = parentAlpha * o.alpha;
  if (alpha <= 0) return;
  Affine m = parentM * o.localTransform();
  if (o.kind == Kind::Group) {
    for (auto& ch : o.children) walk(c, *ch, m, alpha);
    return;
  }
  drawObject(c, o, m, alpha);
}

// The backdrops, in drawing order, with their transforms to canvas units.
struct Backdrop {
  const Object* o;
  Affine m;
  float alpha;
};
void findBackdrops(const Object& o, const Affine& parentM, float parentAlpha, std::vector<Backdrop>& out) {
  if (!o.isVisible || o.removed) return;
  float alpha = parentAlpha * o.alpha;
  if (alpha <= 0) return;
  Affine m = parentM * o.localTransform();
  if (o.kind == Kind::Group) {
    for (auto& ch : o.children) findBackdrops(*ch, m, alpha, out);
    return;
  }
  if (o.fillsBands) out.push_back({&o, m, alpha});
}

void drawObject(Ctx& c, const Object& o, const Affine& m, float alpha) {
  Color tint{o.tint.r, o.tint.g, o.tint.b, o.tint.a * alpha};
  Bounds box = o.localBox();
  switch (o.kind) {
  case Kind::Image:
  case Kind::Sprite: {
    const Texture* t = o.tex.get();
    if (!t) return;
    drawPicture(c, o, m, box, tint);
    outline(c, o, m, box, alpha);
    return;
  }
  case Kind::Rect:
    if (o.tex) { // a rectangle filled with a picture: the picture spans its box
      const Texture* t = o.tex.get();
      emit(c, m, t, box.xMin, box.yMin, box.xMax, box.yMax, 0, 0, (float)t->width, (float)t->height, tint,
           o.emboss);
      outline(c, o, m, box, alpha);
      return;
    }
    [[fallthrough]];
  case Kind::RoundRect:
  case Kind::Circle: {
    ShapeRaster r = c.res->rasters().shape(shapeDescOf(o), c.ppu);
    if (!r.tex) return;
    float x0 = box.xMin + r.left, y0 = box.yMin + r.top;
    emit(c, m, r.tex.get(), x0, y0, x0 + r.width, y0 + r.height, 0, 0, (float)r.tex->width,
         (float)r.tex->height, tint, o.emboss);
    return;
  }
  case Kind::Text: {
    if (o.text.empty()) return;
    TextRaster r = c.res->rasters().text(textDescOf(o), c.ppu);
    if (!r.tex) return;
    float x0 = box.xMin + r.left, y0 = box.yMin + r.top;
    emit(c, m, r.tex.get(), x0, y0, x0 + r.texWidth, y0 + r.texHeight, 0, 0, (float)r.tex->width,
         (float)r.tex->height, tint, o.emboss);
    return;
  }
  case Kind::Group: return;
  }
}

// An image or a sprite frame over its box.
void drawPicture(Ctx& c, const Object& o, const Affine& m, const Bounds& box, const Color& tint) {
  const Texture* t = o.tex.get();
  float s = t->scale;
  if (o.sheet && o.frame >= 1 && o.frame <= o.sheet->numFrames()) {
    const Frame& f = o.sheet->frames[o.frame - 1];
    float pw = (float)f.pictureWidth(), ph = (float)f.pictureHeight();
    if (pw <= 0 || ph <= 0) return;
    float kx = o.width / pw, ky = o.height / ph; // display units per picture pixel
    float ox = f.trimmed ? (float)f.sourceX : 0, oy = f.trimmed ? (float)f.sourceY : 0;
    float x0 = box.xMin + ox * kx, y0 = box.yMin + oy * ky;
    // In floats: a frame's corner and size are added without overflow.
    float fx = (float)f.x, fy = (float)f.y, fw = (float)f.width, fh = (float)f.height;
    emit(c, m, t, x0, y0, x0 + fw * kx, y0 + fh * ky, fx * s, fy * s, (fx + fw) * s, (fy + fh) * s, tint,
         o.emboss);
  } else {
    emit(c, m, t, box.xMin, box.yMin, box.xMax, box.yMax, 0, 0, (float)t->width, (float)t->height, tint,
         o.emboss);
  }
}

// The outline of a picture: a stroke centred on the edge of its box (or of
// the rounded shape inside it), in the stroke colour (the picture's tint
// does not colour it), over the picture.
void outline(Ctx& c, const Object& o, const Affine& m, const Bounds& box, float alpha) {
  if (o.strokeWidth <= 0 || o.stroke.a <= 0) return;
  ShapeDesc d;
  d.kind = o.outlineRadius > 0 ? ShapeDesc::RoundRect : ShapeDesc::Rect;
  d.radius = o.outlineRadius;
  const float in = o.outlineInset;
  d.w = box.xMax - box.xMin - 2 * in;
  d.h = box.yMax - box.yMin - 2 * in;
  d.fill = Color{1, 1, 1, 0};
  d.stroke = o.stroke;
  d.strokeWidth = o.strokeWidth;
  ShapeRaster r = c.res->rasters().shape(d, c.ppu);
  if (!r.tex) return;
  float x0 = box.xMin + in + r.left, y0 = box.yMin + in + r.top;
  emit(c, m, r.tex.get(), x0, y0, x0 + r.width, y0 + r.height, 0, 0, (float)r.tex->width, (float)r.tex->height,
       Color{1, 1, 1, alpha}, 0);
}

} // namespace

void Engine::buildDrawList(DrawList& out, int w, int h) {
  // The canvas is stretched over its viewport: the whole target, unless the
  // target's shape lies outside the range the scale factors keep right.
  flatten(out, w, h, viewport(w, h));
}

void Engine::buildCanvasDrawList(DrawList& out, int w, int h) {
  Viewport whole;
  whole.w = (float)w;
  whole.h = (float)h;
  flatten(out, w, h, whole);
}

void Engine::flatten(DrawList& out, int w, int h, const Viewport& v) {
  out.width = w;
  out.height = h;
  out.quads.clear();
  Affine dev;
  dev.a = v.w / kCanvasW;
  dev.d = v.h / kCanvasH;
  dev.tx = v.x;
  dev.ty = v.y;
  Ctx c{&out, res_.get(), res_->pixelsPerUnit()};
  res_->rasters().beginDraw();
  walk(c, *stage, dev, 1.0f);
  if (!v.fills((float)w, (float)h)) {
    // The bands: the backdrops mirrored at the canvas's edges, over
    // whatever of the scene lies beyond them.
    std::vector<Backdrop> backs;
    findBackdrops(*stage, Affine{}, 1.0f, backs);
    struct Band {
      Bounds clip;
      Affine mirror; // canvas units to canvas units
    };
    std::vector<Band> bands;
    auto flipY = [](float about) { Affine a; a.d = -1; a.ty = 2 * about; return a; };
    auto flipX = [](float about) { Affine a; a.a = -1; a.tx = 2 * about; return a; };
    // A pair of bands also where the safe area leaves room on one side only.
    if (v.y > 0 || v.y + v.h < (float)h) {
      bands.push_back({Bounds{0, 0, (float)w, v.y}, flipY(0)});
      bands.push_back({Bounds{0, v.y + v.h, (float)w, (float)h}, flipY(kCanvasH)});
    }
    if (v.x > 0 || v.x + v.w < (float)w) {
      bands.push_back({Bounds{0, 0, v.x, (float)h}, flipX(0)});
      bands.push_back({Bounds{v.x + v.w, 0, (float)w, (float)h}, flipX(kCanvasW)});
    }
    for (const Band& b : bands) {
      c.clip = &b.clip;
      for (const Backdrop& k : backs) drawObject(c, *k.o, dev * b.mirror * k.m, k.alpha);
    }
    c.clip = nullptr;
  }
  res_->rasters().endDraw();
}

} // namespace nb

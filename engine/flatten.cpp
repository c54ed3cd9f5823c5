// Turning the display list into the flat list of quads that renderers draw.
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
};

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
  c.out->quads.push_back(q);
}

void drawPicture(Ctx& c, const Object& o, const Affine& m, const Bounds& box, const Color& tint);
void outline(Ctx& c, const Object& o, const Affine& m, const Bounds& box, float alpha);

void walk(Ctx& c, const Object& o, const Affine& parentM, float parentAlpha) {
  if (!o.isVisible || o.removed) return;
  float alpha = parentAlpha * o.alpha;
  if (alpha <= 0) return;
  Affine m = parentM * o.localTransform();
  if (o.kind == Kind::Group) {
    for (auto& ch : o.children) walk(c, *ch, m, alpha);
    return;
  }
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
  out.width = w;
  out.height = h;
  out.quads.clear();
  // Stretch to fill: the canvas covers the whole target in each direction.
  Affine dev;
  dev.a = w / kCanvasW;
  dev.d = h / kCanvasH;
  Ctx c{&out, res_.get(), res_->pixelsPerUnit()};
  res_->rasters().beginDraw();
  walk(c, *stage, dev, 1.0f);
  res_->rasters().endDraw();
}

} // namespace nb

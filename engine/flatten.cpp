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

// A picture that hangs off the canvas's bottom edge, carried on down past
// its own end in the colour at the middle of its bottom edge (clipped to
// the band being drawn); the carried part starts a little above that edge,
// over its soft last rows.
void carryOnDown(Ctx& c, const Object& o, const Affine& m, float alpha) {
  if ((o.kind != Kind::Image && o.kind != Kind::Sprite) || !o.tex) return;
  const Texture* t = o.tex.get();
  float s = t->scale;
  Bounds box = o.localBox();
  float x0 = box.xMin, x1 = box.xMax, y1 = box.yMax, u0 = 0, u1 = (float)t->width, v = (float)t->height;
  if (o.sheet && o.frame >= 1 && o.frame <= o.sheet->numFrames()) {
    const Frame& f = o.sheet->frames[o.frame - 1];
    float pw = (float)f.pictureWidth(), ph = (float)f.pictureHeight();
    if (pw <= 0 || ph <= 0) return;
    float kx = o.width / pw, ky = o.height / ph;
    float ox = f.trimmed ? (float)f.sourceX : 0, oy = f.trimmed ? (float)f.sourceY : 0;
    x0 = box.xMin + ox * kx;
    x1 = x0 + (float)f.width * kx;
    y1 = box.yMin + (oy + (float)f.height) * ky;
    u0 = (float)f.x * s;
    u1 = float(f.x + f.width) * s;
    v = float(f.y + f.height) * s;
  }
  Color tint{o.tint.r, o.tint.g, o.tint.b, o.tint.a * alpha};
  const float u = (u0 + u1) / 2, in = 2 * s; // texels, a couple of base pixels in from the edge
  emit(c, m, t, x0, y1 - 2, x1, y1 + 4 * kCanvasH, u, v - in, u, v - in, tint, 0);
}

// A backdrop's row of texels at the canvas's edge y (canvas units), drawn
// on outwards from there (`outward` -1 up, 1 down) to the clip's end: the
// scenery's colours run on past the edge as they meet it. `m` takes the
// picture's own units to the canvas. False for what has no plain picture.
bool drawEdgeOn(Ctx& c, const Object& o, const Affine& dev, const Affine& m, float alpha, float y, float outward) {
  if (o.kind != Kind::Image || !o.tex || o.sheet || m.b != 0 || m.c != 0) return false;
  Affine inv;
  if (!m.invert(inv)) return false;
  const Texture* t = o.tex.get();
  Bounds box = o.localBox();
  if (box.yMax <= box.yMin) return false;
  float lx, edge, far;
  inv.apply(0, y, lx, edge);
  inv.apply(0, y + outward * 4 * kCanvasH, lx, far);
  // The texel row there, a couple of base pixels in from the picture's own edge.
  const float in = 2 * t->scale, h = (float)t->height;
  float v = std::clamp((edge - box.yMin) / (box.yMax - box.yMin) * h, std::min(in, h / 2), std::max(h - in, h / 2));
  Color tint{o.tint.r, o.tint.g, o.tint.b, o.tint.a * alpha};
  emit(c, dev * m, t, box.xMin, std::min(edge, far), box.xMax, std::max(edge, far), 0, v, (float)t->width, v, tint, 0);
  return true;
}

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
  // Below the canvas on the tablet; on a screen where it is drawn shorter,
  // it still reaches the canvas's edge.
  if (o.overBands) carryOnDown(c, o, m, alpha);
}

// The backdrops, in drawing order, with their transforms to canvas units.
struct Backdrop {
  const Object* o;
  Affine m;
  float alpha;
};
// The shown objects with the given flag (fillsBands or overBands).
void findBackdrops(const Object& o, const Affine& parentM, float parentAlpha, bool Object::*flag,
                   std::vector<Backdrop>& out) {
  if (!o.isVisible || o.removed) return;
  float alpha = parentAlpha * o.alpha;
  if (alpha <= 0) return;
  Affine m = parentM * o.localTransform();
  if (o.kind == Kind::Group) {
    for (auto& ch : o.children) findBackdrops(*ch, m, alpha, flag, out);
    return;
  }
  if (o.*flag) out.push_back({&o, m, alpha});
}

// A plain colour over a rectangle of device pixels: the middle texel of a
// white square, tinted.
void fillRect(Ctx& c, const Bounds& r, const Color& color) {
  ShapeDesc d;
  d.w = d.h = 8;
  ShapeRaster s = c.res->rasters().shape(d, c.ppu);
  if (!s.tex) return;
  float u = s.tex->width / 2.0f, v = s.tex->height / 2.0f;
  emit(c, Affine{}, s.tex.get(), r.xMin, r.yMin, r.xMax, r.yMax, u - 0.25f, v - 0.25f, u + 0.25f, v + 0.25f,
       color, 0);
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
    // The bands: the backdrops mirrored at the canvas's edges (above and
    // below dissolving into their colours there, where they have them),
    // over whatever of the scene lies beyond them; then what hangs off
    // the canvas.
    std::vector<Backdrop> backs, over;
    findBackdrops(*stage, Affine{}, 1.0f, &Object::fillsBands, backs);
    findBackdrops(*stage, Affine{}, 1.0f, &Object::overBands, over);
    struct Band {
      Bounds clip;
      Affine mirror;               // canvas units to canvas units
      Color Object::*colour;       // the backdrop's colour for it, if any
      float edge = 0, outward = 0; // the canvas's edge (device y) and which way the band runs
    };
    std::vector<Band> bands;
    auto flipY = [](float about) { Affine a; a.d = -1; a.ty = 2 * about; return a; };
    auto flipX = [](float about) { Affine a; a.a = -1; a.tx = 2 * about; return a; };
    // A pair of bands also where the safe area leaves room on one side only.
    if (v.y > 0 || v.y + v.h < (float)h) {
      bands.push_back({Bounds{0, 0, (float)w, v.y}, flipY(0), &Object::bandAbove, v.y, -1});
      bands.push_back({Bounds{0, v.y + v.h, (float)w, (float)h}, flipY(kCanvasH), &Object::bandBelow, v.y + v.h, 1});
    }
    if (v.x > 0 || v.x + v.w < (float)w) {
      bands.push_back({Bounds{0, 0, v.x, (float)h}, flipX(0), nullptr});
      bands.push_back({Bounds{v.x + v.w, 0, (float)w, (float)h}, flipX(kCanvasW), nullptr});
    }
    // How far the mirror reaches into a band with a colour, canvas units,
    // and the steps in which it dissolves.
    constexpr float kDissolve = 24;
    constexpr int kSteps = 12;
    const float reach = kDissolve * v.h / kCanvasH;
    for (const Band& b : bands) {
      for (const Backdrop& k : backs) {
        Color colour = b.colour ? (*k.o).*b.colour : Color{0, 0, 0, 0};
        if (colour.a <= 0) {
          c.clip = &b.clip;
          drawObject(c, *k.o, dev * b.mirror * k.m, k.alpha);
          continue;
        }
        c.clip = &b.clip;
        // A see-through colour (a veil over the scene) goes on plain: the
        // mirror would show through it twice.
        const bool plain = colour.a < 1;
        colour.a *= k.alpha;
        fillRect(c, b.clip, colour);
        if (plain) continue;
        // The backdrop's edge drawn on near the edge, under steps of the
        // colour that thicken outwards. Drawn on, not mirrored: a mirror
        // folds the scenery by the edge back into the band, a floor's lines
        // meeting theirs in chevrons, a star or a glow cut in half.
        auto strip = [&](float from, float to) {
          float y0 = b.edge + b.outward * from, y1 = b.edge + b.outward * to;
          return Bounds{b.clip.xMin, std::max(b.clip.yMin, std::min(y0, y1)), b.clip.xMax,
                        std::min(b.clip.yMax, std::max(y0, y1))};
        };
        Bounds nearEdge = strip(0, reach);
        c.clip = &nearEdge;
        if (!drawEdgeOn(c, *k.o, dev, k.m, k.alpha, b.outward < 0 ? 0.0f : kCanvasH, b.outward))
          drawObject(c, *k.o, dev * b.mirror * k.m, k.alpha);
        for (int i = 0; i < kSteps; ++i) {
          Bounds s = strip(reach * i / kSteps, reach * (i + 1) / kSteps);
          if (s.yMax <= s.yMin) continue;
          Color veil = colour;
          veil.a *= float(i + 1) / kSteps;
          c.clip = &s;
          fillRect(c, s, veil);
        }
      }
      // What hangs off the canvas goes on over the band, below it to the screen's edge.
      c.clip = &b.clip;
      for (const Backdrop& k : over) {
        drawObject(c, *k.o, dev * k.m, k.alpha);
        if (b.outward > 0) carryOnDown(c, *k.o, dev * k.m, k.alpha);
      }
    }
    c.clip = nullptr;
  }
  res_->rasters().endDraw();
}

} // namespace nb

// The software renderer: coverage, filtering, blending, and that every
// fast path gives the bytes of the portable reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "engine/render/soft.h"
#include "engine/render/texture_cache.h"

namespace nb {
namespace {

using Px = std::array<int, 4>; // premultiplied r, g, b, a

TextureRef tex(TextureCache& tc, int w, int h, std::vector<Px> px) {
  // The pixels are row by row and must already be premultiplied, since they are stored as given.
  // Surplus entries are ignored, and texels beyond the end of a short list keep what make put
  // there.
  TextureRef t = tc.make(w, h, 1, "test");
  for (size_t i = 0; i < px.size() && i < size_t(w * h); ++i)
    for (int c = 0; c < 4; ++c) t->pixels[i * 4 + size_t(c)] = uint8_t(px[i][size_t(c)]);
  return t;
}

TextureRef solid(TextureCache& tc, int w, int h, Px p) { return tex(tc, w, h, std::vector<Px>(size_t(w * h), p)); }

// Texture (u0, v0, uw, vh) onto the device rectangle (x, y, w, h).
Quad rect(const Texture* t, float x, float y, float w, float h, float u0, float v0, float uw, float vh) {
  Quad q;
  q.tex = t;
  // Corners run top left, top right, bottom right, bottom left, and positions and texture
  // coordinates must use the same order. Texture coordinates are in texels, not 0 to 1.
  const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
  const float us[4] = {u0, u0 + uw, u0 + uw, u0}, vs[4] = {v0, v0, v0 + vh, v0 + vh};
  for (int i = 0; i < 4; ++i) {
    q.x[i] = xs[i];
    q.y[i] = ys[i];
    q.u[i] = us[i];
    q.v[i] = vs[i];
  }
  return q;
}
Quad whole(const Texture* t, float x, float y) {
  return rect(t, x, y, float(t->width), float(t->height), 0, 0, float(t->width), float(t->height));
}

// The whole texture, centred at (cx, cy), scaled and rotated (degrees).
Quad placed(const Texture* t, float cx, float cy, float sx, float sy, float deg) {
  Quad q = whole(t, 0, 0);
  float c = std::cos(deg * float(M_PI) / 180), s = std::sin(deg * float(M_PI) / 180);
  for (int i = 0; i < 4; ++i) {
    // Each corner is taken relative to the texture's centre, scaled, and only then rotated and
    // moved, so scaling follows the picture's own axes. A single negative scale reverses the
    // winding of the corners, which the renderer has to accept.
    float px = (q.x[i] - t->width / 2.f) * sx, py = (q.y[i] - t->height / 2.f) * sy;
    q.x[i] = cx + px * c - py * s;
    q.y[i] = cy + px * s + py * c;
  }
  return q;
}

Px at(const Image& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The default background is opaque black, so tests that count covered pixels must look at colour,
// because alpha is 255 everywhere.
DrawList list(int w, int h, Color clear = {0, 0, 0, 1}) {
  DrawList l;
  l.width = w;
  l.height = h;
  l.clear = clear;
  return l;
}

Image render(const DrawList& l, SoftOptions o = {}) {
  Image img;
  drawSoftware(l, img, o);
  return img;
}

void expectNear(const Px& got, const Px& want, int tol, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[size_t(c)], want[size_t(c)], tol) << what << " channel " << c;
}

TEST(Soft, BlendsPremultipliedOverWithTint) {
  struct Case {
    const char* name;
    Color clear;
    Px texel;
    Color tint;
    Px want;
  };
  // Texels are premultiplied, so the source is added as it is and the target is scaled by 1 -
  // alpha: half red over blue gives red 128 and blue 255 * 127 / 255 = 127. The tint's colours
  // multiply their channels, while its alpha scales all four: 0.5 on opaque green gives 128 and
  // lets 127 of the blue through.
  const Case cases[] = {
      {"opaque replaces", {0, 0, 1, 1}, {255, 0, 0, 255}, {1, 1, 1, 1}, {255, 0, 0, 255}},
      {"half red over blue", {0, 0, 1, 1}, {128, 0, 0, 128}, {1, 1, 1, 1}, {128, 0, 127, 255}},
      {"clear texel keeps", {0.2f, 0.4f, 0.6f, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {51, 102, 153, 255}},
      {"tint multiplies", {0, 0, 0, 1}, {255, 255, 255, 255}, {1, 0.5f, 0, 1}, {255, 128, 0, 255}},
      {"tint alpha is opacity", {0, 0, 1, 1}, {0, 255, 0, 255}, {1, 1, 1, 0.5f}, {0, 128, 127, 255}},
      {"over a clear target", {0, 0, 0, 0}, {100, 50, 0, 200}, {1, 1, 1, 1}, {100, 50, 0, 200}},
      {"alpha 0 draws nothing", {1, 1, 1, 1}, {255, 0, 0, 255}, {1, 1, 1, 0}, {255, 255, 255, 255}},
  };
  TextureCache tc;
  for (const Case& c : cases) {
    TextureRef t = solid(tc, 4, 4, c.texel);
    DrawList l = list(8, 8, c.clear);
    // The 4 x 4 quad at (2, 2) covers pixels 2 to 5, so (3, 3) is inside and (0, 0) outside. The
    // outside pixel must equal a plain clear exactly.
    l.quads.push_back(whole(t.get(), 2, 2));
    l.quads.back().tint = c.tint;
    Image img = render(l);
    expectNear(at(img, 3, 3), c.want, 1, c.name);
    expectNear(at(img, 0, 0), at(render(list(8, 8, c.clear)), 0, 0), 0, std::string(c.name) + " outside");
  }
}

TEST(Soft, NegativeScaleMirrorsPixels) {
  TextureCache tc;
  std::vector<Px> px;
  // Red rises by 20 per texel and green falls, so each texel is distinct and any wrong row or
  // column shows.
  for (int i = 0; i < 12; ++i) px.push_back({i * 20, 255 - i * 20, 7, 255});
  TextureRef t = tex(tc, 4, 3, px); // texel (x, y) = px[y * 4 + x]
  struct Case {
    float sx, sy;
  };
  for (Case c : {Case{1, 1}, Case{-1, 1}, Case{1, -1}, Case{-1, -1}}) {
    // 4 x 3 texels centred at (5, 5.5): pixels 3..6 by 4..6.
    DrawList l = list(10, 10);
    l.quads.push_back(placed(t.get(), 5, 5.5f, c.sx, c.sy, 0));
    Image out = render(l);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        // Gives the texel expected at an output pixel: mirrored in x, output column 0 shows texel
        // 3. The tolerance below is 0, because a mirror on whole pixels must copy texels without
        // filtering them.
        int tx = c.sx < 0 ? 3 - x : x, ty = c.sy < 0 ? 2 - y : y;
        const Px& want = px[size_t(ty * 4 + tx)];
        expectNear(at(out, 3 + x, 4 + y), want, 0, "mirror " + std::to_string(c.sx) + "," + std::to_string(c.sy));
      }
  }
}

TEST(Soft, BilinearBetweenTexels) {
  TextureCache tc;
  TextureRef t = tex(tc, 2, 1, {{0, 0, 0, 255}, {200, 100, 40, 255}});
  struct Case {
    float dx;  // shift of the picture to the right, pixels
    Px want;   // pixel 1, whose centre then falls between the texels
  };
  // Pixel 1 has its centre at 1.5, and the texel centres are at 0.5 and 1.5. Shifted by 0.25 the
  // pixel reads u = 1.25, three quarters of the way to the second texel, so red is 0.75 * 200 =
  // 150.
  const Case cases[] = {
      {0.f, {200, 100, 40, 255}},
      {0.5f, {100, 50, 20, 255}},
      {0.25f, {150, 75, 30, 255}},
      {0.75f, {50, 25, 10, 255}},
  };
  for (const Case& c : cases) {
    DrawList l = list(4, 1, {1, 1, 1, 1});
    l.quads.push_back(whole(t.get(), c.dx, 0));
    Image img = render(l);
    expectNear(at(img, 1, 0), c.want, 1, "shift " + std::to_string(c.dx));
  }
  // Stretched 4x: pixel x samples s = (x + 0.5) / 4 - 0.5 between the
  // texel centres, clamped at the ends.
  DrawList l = list(8, 1);
  l.quads.push_back(rect(t.get(), 0, 0, 8, 1, 0, 0, 2, 1));
  Image img = render(l);
  // For x = 2, s = 2.5 / 4 - 0.5 = 0.125, and 0.125 * 200 = 25. At x = 0 and 1 s is negative and
  // at 6 and 7 it exceeds 1, so the end texels repeat.
  const int ramp[8] = {0, 0, 25, 75, 125, 175, 200, 200};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(img, x, 0)[0], ramp[x]) << x;
}

TEST(Soft, RotatedQuadCoversItsArea) {
  TextureCache tc;
  TextureRef t = solid(tc, 40, 30, {255, 255, 255, 255});
  for (float deg : {0.f, 17.f, 30.f, 45.f, 90.f, 133.f}) {
    DrawList l = list(100, 100);
    l.quads.push_back(placed(t.get(), 50.3f, 49.6f, 1, 1, deg));
    Image img = render(l);
    int covered = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) covered += at(img, x, y)[3] > 0 && at(img, x, y)[0] > 0;
    EXPECT_NEAR(covered, 1200, 1200 * 0.03) << deg << " degrees";
  }
}

TEST(Soft, AdjacentQuadsLeaveNoGapsNorOverlaps) {
  // Half-transparent quads sharing edges, rotated: a gap would stay black,
  // a doubly drawn pixel would be brighter.
  TextureCache tc;
  TextureRef t = solid(tc, 8, 8, {128, 128, 128, 128});
  DrawList l = list(64, 64);
  float c = std::cos(0.4f), s = std::sin(0.4f);
  // Neighbouring quads get a shared corner from the same call with the same i and j, so its
  // coordinates are identical to the bit. Computing them as a quad's origin plus its size could
  // round differently and open a seam.
  auto corner = [&](float i, float j, float& x, float& y) {
    x = 32 + (i * 13.7f) * c - (j * 11.3f) * s;
    y = 32 + (i * 13.7f) * s + (j * 11.3f) * c;
  };
  for (int j = -2; j < 2; ++j)
    for (int i = -2; i < 2; ++i) {
      // Only the positions are replaced; the texture coordinates stay, so the corners must be
      // filled in the order used by rect.
      Quad q = whole(t.get(), 0, 0);
      corner(float(i), float(j), q.x[0], q.y[0]);
      corner(float(i + 1), float(j), q.x[1], q.y[1]);
      corner(float(i + 1), float(j + 1), q.x[2], q.y[2]);
      corner(float(i), float(j + 1), q.x[3], q.y[3]);
      l.quads.push_back(q);
    }
  Image img = render(l);
  int inside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      Px p = at(img, x, y);
      if (p[0] == 0) continue;
      ++inside;
      // One layer over black leaves 128. A pixel drawn twice would come to 128 + 128 * 127 / 255,
      // about 192.
      EXPECT_EQ(p[0], 128) << x << "," << y;
    }
  // The grid has 4 x 4 cells of 13.7 x 11.3, about 2477 pixels in all.
  EXPECT_NEAR(inside, 16 * 13.7 * 11.3, 16 * 13.7 * 11.3 * 0.03);
}

TEST(Soft, SamplesStayInsideTheFrame) {
  // Two frames side by side; the red one drawn enlarged and rotated must
  // not pick up any green from its neighbour.
  TextureCache tc;
  std::vector<Px> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) px.push_back(x < 4 ? Px{255, 0, 0, 255} : Px{0, 255, 0, 255});
  TextureRef t = tex(tc, 8, 4, px);
  DrawList l = list(64, 64);
  // Ten pixels per texel: near the right edge, bilinear filtering reaches past u = 4 into the
  // green frame unless samples are clamped to the quad's own texture range.
  Quad q = rect(t.get(), 8, 8, 40, 40, 0, 0, 4, 4);
  l.quads.push_back(q);
  Quad r = placed(t.get(), 32, 32, 6, 6, 20);
  // Cuts the right-hand corners from u = 8 to 4, leaving the positions alone. The red frame is
  // stretched over the full 48 x 24 pixels, and the quad's coordinates are what marks the frame's
  // limit.
  for (int i = 0; i < 4; ++i) r.u[i] = std::min(r.u[i], 4.f);
  l.quads.push_back(r);
  Image img = render(l);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) EXPECT_EQ(at(img, x, y)[1], 0) << x << "," << y;
}

TEST(Soft, EmbossGivesGreyReliefAtEdges) {
  TextureCache tc;
  std::vector<Px> px(32 * 32, Px{0, 0, 0, 0});
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) px[size_t(y * 32 + x)] = {200, 30, 30, 255};
  TextureRef t = tex(tc, 32, 32, px);
  DrawList l = list(32, 32, {0, 0, 0, 0});
  l.quads.push_back(whole(t.get(), 0, 0));
  l.quads.back().emboss = 1;
  Image img = render(l);
  // Far from any edge the relief is flat, and the result is 128 grey whatever the texel's colour.
  // Only the shape's edges carry light or shade.
  Px mid = at(img, 16, 16);
  expectNear(mid, {128, 128, 128, 255}, 0, "flat inside is mid grey");
  Px tl = at(img, 8, 8), br = at(img, 23, 23);
  EXPECT_EQ(tl[0], tl[1]);
  EXPECT_EQ(tl[3], 255);
  EXPECT_NE(tl[0], br[0]);                              // lit and shaded sides differ
  EXPECT_EQ(at(img, 2, 2), (Px{0, 0, 0, 0}));           // clear stays clear
}

TEST(Soft, PixelChangesShowAfterVersionBump) {
  // The renderer remembers where textures are opaque; a version bump
  // makes it look again.
  TextureCache tc;
  TextureRef under = solid(tc, 16, 16, {0, 0, 255, 255});
  TextureRef over = solid(tc, 16, 16, {255, 0, 0, 255});
  DrawList l = list(16, 16);
  l.quads.push_back(whole(under.get(), 0, 0));
  l.quads.push_back(whole(over.get(), 0, 0));
  // The same renderer draws both times, so what it remembered of the opaque texture in the first
  // draw is still there in the second.
  SoftRenderer r;
  Image img;
  r.draw(l, img);
  EXPECT_EQ(at(img, 5, 5), (Px{255, 0, 0, 255}));
  std::fill(over->pixels.begin(), over->pixels.end(), 0);
  // Whoever writes pixels in place must also raise the version. Without it the renderer may still
  // take the front quad for opaque and leave out the blue one behind it.
  ++over->version;
  r.draw(l, img);
  EXPECT_EQ(at(img, 5, 5), (Px{0, 0, 255, 255}));
}

// What quads in front hide is kept in 16 bits: a target wider than that
// draws all the same, an opaque quad past the 16-bit edge over another.
TEST(Soft, TargetsWiderThanSixteenBitsDrawAsTheReference) {
  TextureCache tc;
  TextureRef under = solid(tc, 300, 2, {0, 0, 255, 255}), over = solid(tc, 300, 2, {255, 0, 0, 255});
  // 40000 is past 32767, the largest signed 16-bit value, and both quads lie beyond that. They
  // cover 39500 to 39799 and 39600 to 39899, so x = 39550 shows only the lower quad and x = 39700
  // lies in the overlap.
  DrawList l = list(40000, 2);
  l.quads.push_back(whole(under.get(), 39500, 0));
  l.quads.push_back(whole(over.get(), 39600, 0));
  Image ref = render(l, SoftOptions{false, false, false});
  EXPECT_EQ(render(l).px, ref.px);
  EXPECT_EQ(at(ref, 39550, 1), (Px{0, 0, 255, 255}));
  EXPECT_EQ(at(ref, 39700, 1), (Px{255, 0, 0, 255}));
}

// A random scene exercising every path: whole and sub-texel translations
// (also half texels), scaling, mirroring, rotation, opacity, tints,
// emboss, sheet frames, sprites with clear and opaque parts.
DrawList randomScene(TextureCache& tc, std::vector<TextureRef>& keep, uint32_t seed) {
  // A seed fixes the whole sequence, and each choice draws from it in order, so adding or moving a
  // draw changes everything after it. The standard fixes the generator's numbers but not those of
  // the real distribution, so scenes can differ between standard libraries.
  std::mt19937 rng(seed);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  for (int k = 0; k < 6; ++k) {
    int w = 8 + pick(90), h = 8 + pick(70);
    TextureRef t = tc.make(w, h, 1, "rnd");
    float cx = w / 2.f, cy = h / 2.f;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float d = std::hypot((x + 0.5f - cx) / cx, (y + 0.5f - cy) / cy);
        // Texture 0 is fully opaque. The others are ellipses: with d = 1 at the middle of each
        // side, alpha is 255 up to d = 0.675 and falls to 0 at d = 1.1, giving solid, soft and
        // clear regions in one texture.
        int a = k == 0 ? 255 : std::clamp(int((1.1f - d) * 600), 0, 255);
        // The last texture also gets random alpha in alternate 3 x 2 blocks, which breaks up its
        // opaque and clear runs.
        if (k == 5 && ((x / 3 + y / 2) & 1)) a = pick(256);
        uint8_t* p = &t->pixels[size_t(y * w + x) * 4];
        // Scaling by the alpha keeps the texel validly premultiplied: no colour exceeds its alpha.
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(pick(256) * a / 255);
        p[3] = uint8_t(a);
      }
    // The quads hold raw pointers, so keep must live at least as long as the returned list.
    keep.push_back(t);
  }
  DrawList l = list(160, 120, {0.1f, 0.2f, 0.3f, 1});
  for (int i = 0; i < 40; ++i) {
    const Texture* t = keep[size_t(pick(int(keep.size())))].get();
    float fw = float(1 + pick(t->width)), fh = float(1 + pick(t->height));
    // The offset is drawn from what the frame's size leaves over, so a frame stays inside its
    // texture. The + 1 keeps the argument at 1 or more, which pick needs for its modulo.
    float fu = float(pick(t->width - int(fw) + 1)), fv = float(pick(t->height - int(fh) + 1));
    int kind = pick(6);
    // Positions start at -20, so quads also hang over the target's borders and clipping is
    // exercised. Kind 0 keeps a whole-pixel translation.
    float sx = 1, sy = 1, deg = 0, ox = float(pick(160)) - 20, oy = float(pick(120)) - 20;
    if (kind == 1) ox += 0.5f;
    if (kind == 2) oy += 0.5f, ox += uni(0, 1);
    if (kind == 3) sx = uni(-2, 2), sy = uni(0.3f, 2);
    if (kind == 4) deg = uni(0, 360), sx = uni(0.5f, 1.5f);
    if (kind == 5) sx = -1;
    // The frame is laid at the origin first, so scaling and rotation pivot on its first corner,
    // and ox and oy move it afterwards.
    Quad q = rect(t, 0, 0, fw, fh, fu, fv, fw, fh);
    float c = std::cos(deg * float(M_PI) / 180), s = std::sin(deg * float(M_PI) / 180);
    for (int j = 0; j < 4; ++j) {
      float px = q.x[j] * sx, py = q.y[j] * sy;
      q.x[j] = ox + px * c - py * s;
      q.y[j] = oy + px * s + py * c;
    }
    if (pick(4) == 0) q.tint.a = uni(0, 1);
    // Replaces the whole tint, including an alpha set by the line above.
    if (pick(5) == 0) q.tint = {uni(0, 1), uni(0, 1), uni(0, 1), uni(0.3f, 1)};
    if (pick(12) == 0) q.emboss = uni(0.2f, 2);
    l.quads.push_back(q);
  }
  return l;
}

TEST(Soft, FastPathsGiveTheReferenceBytes) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    TextureCache tc;
    std::vector<TextureRef> keep;
    DrawList l = randomScene(tc, keep, seed);
    Image ref = render(l, SoftOptions{false, false, false});
    // The bits of k switch the four options one by one, so 1 to 15 covers every combination except
    // all off. For k = 5, the first and third are on.
    for (int k = 1; k < 16; ++k) {
      SoftOptions o{(k & 1) != 0, (k & 2) != 0, (k & 4) != 0, (k & 8) != 0};
      EXPECT_EQ(render(l, o).px, ref.px) << "seed " << seed << " simd " << o.simd << " occlusion " << o.occlusion
                                         << " fast " << o.fastPaths << " wide " << o.wide;
    }
    // A renderer that has seen the textures before draws the same again.
    SoftRenderer r;
    Image a, b;
    // The first draw meets the textures new, the second finds whatever was remembered; both must
    // match the reference byte for byte.
    r.draw(l, a);
    r.draw(l, b);
    EXPECT_EQ(a.px, ref.px);
    EXPECT_EQ(b.px, ref.px);
  }
}

} // namespace
} // namespace nb

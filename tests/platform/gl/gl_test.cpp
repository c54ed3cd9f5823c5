// The GL renderer in this process, on a private X server: batching and
// drawing order, uploads and their lifetime, and its pixels against the
// software renderer's for the same draw list.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/render/soft.h"
#include "engine/render/texture_cache.h"
#include "platform/gl/gl_renderer.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temp_dir.h"

namespace nb {
namespace {

// One X server, window and GL context for the whole test process, made
// at first use and left up until the process ends, as the desktop backend
// does under LeakSanitizer (platform/sdl/sanitizer.h); the server ends with
// its last client.
struct Context {
  fixture::Xvfb x;
  SDL_Window* win = nullptr;
  SDL_GLContext ctx = nullptr;
  std::string error;  // why there is none
};

Context* context() {
  static Context* c = [] {
    auto* k = new Context;
    std::string why;
    if (!k->x.start(why, 640, 480, true)) {
      k->error = why;
      return k;
    }
    setenv("DISPLAY", k->x.display().c_str(), 1);
    setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      k->error = SDL_GetError();
      return k;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    k->win = SDL_CreateWindow("gl test", 0, 0, 64, 32, SDL_WINDOW_OPENGL);
    if (k->win) k->ctx = SDL_GL_CreateContext(k->win);
    if (!k->ctx) k->error = SDL_GetError();
    return k;
  }();
  return c;
}

class Gl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fixture::Xvfb::program().empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): skipped";
    Context* c = context();
    ASSERT_TRUE(c->ctx) << c->error;
    gl_ = std::make_unique<GlRenderer>();
    std::string why;
    ASSERT_TRUE(gl_->init(why)) << why;
  }
  void TearDown() override { gl_.reset(); }

  TextureRef solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    TextureRef t = cache_.make(w, h, 1, "solid");
    for (size_t i = 0; i < t->pixels.size(); i += 4) {
      t->pixels[i] = uint8_t(r * a / 255), t->pixels[i + 1] = uint8_t(g * a / 255);
      t->pixels[i + 2] = uint8_t(b * a / 255), t->pixels[i + 3] = a;
    }
    return t;
  }
  static Quad rect(const Texture* t, float x0, float y0, float x1, float y1) {
    Quad q;
    q.tex = t;
    float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    float us[4] = {0, float(t->width), float(t->width), 0}, vs[4] = {0, 0, float(t->height), float(t->height)};
    for (int i = 0; i < 4; ++i) q.x[i] = xs[i], q.y[i] = ys[i], q.u[i] = us[i], q.v[i] = vs[i];
    return q;
  }
  DrawList list(std::vector<Quad> qs) {
    DrawList d;
    d.width = W, d.height = H;
    d.clear = {0, 0, 0, 1};
    d.quads = std::move(qs);
    return d;
  }
  Image frame(const DrawList& d) {
    gl_->draw(d);
    Image img;
    EXPECT_TRUE(gl_->read(0, 0, W, H, H, img));
    return img;
  }
  // Largest channel difference between the GL frame and the software one.
  int worstAgainstSoftware(const DrawList& d, const Image& gl, double* mean = nullptr) {
    Image soft;
    drawSoftware(d, soft);
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < soft.px.size(); ++i) {
      if (i % 4 == 3) continue;
      int v = std::abs(int(soft.px[i]) - int(gl.px[i]));
      worst = std::max(worst, v);
      sum += v;
    }
    if (mean) *mean = sum / double(soft.px.size() / 4 * 3);
    return worst;
  }
  static std::string rgb(const Image& im, int x, int y) {
    const uint8_t* p = im.at(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }

  static constexpr int W = 64, H = 32;
  std::unique_ptr<GlRenderer> gl_;
  TextureCache cache_;
};

TEST_F(Gl, BatchesByTextureAndKeepsOverlapsInOrder) {
  TextureRef A = solid(4, 4, 255, 0, 0), B = solid(4, 4, 0, 0, 255);
  const Texture *a = A.get(), *b = B.get();
  struct Probe {
    int x, y;
    const char* rgb;
  };
  struct Case {
    const char* name;
    std::vector<Quad> quads;
    int calls, atlasCalls;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"apart: the second red joins the first",
       {rect(a, 0, 0, 16, 16), rect(b, 16, 0, 32, 16), rect(a, 32, 0, 48, 16)}, 2, 1,
       {{8, 8, "255,0,0"}, {24, 8, "0,0,255"}, {40, 8, "255,0,0"}, {56, 8, "0,0,0"}}},
      {"the second red covers the blue: it stays above it",
       {rect(a, 0, 0, 16, 16), rect(b, 8, 0, 24, 16), rect(a, 16, 0, 32, 16)}, 3, 1,
       {{4, 8, "255,0,0"}, {12, 8, "0,0,255"}, {20, 8, "255,0,0"}}},
      {"alternating and apart: two calls",
       {rect(a, 0, 0, 8, 8), rect(b, 8, 0, 16, 8), rect(a, 16, 0, 24, 8), rect(b, 24, 0, 32, 8),
        rect(a, 32, 0, 40, 8), rect(b, 40, 0, 48, 8)}, 2, 1,
       {{36, 4, "255,0,0"}, {44, 4, "0,0,255"}, {4, 20, "0,0,0"}}},
      // The blues' bounds together reach over the last red, but neither
      // blue lies under it.
      {"between two blues: the second red still joins the first",
       {rect(a, 0, 0, 8, 8), rect(b, 16, 0, 24, 8), rect(b, 0, 16, 8, 24), rect(a, 16, 16, 24, 24)}, 2, 1,
       {{4, 4, "255,0,0"}, {20, 4, "0,0,255"}, {4, 20, "0,0,255"}, {20, 20, "255,0,0"}, {12, 12, "0,0,0"}}},
      // The red square's texels land 1:1 on pixels: it is sampled nearest,
      // the stretched blue filtered, so they are two calls even in one page.
      {"top-left first: rows come back top down",
       {rect(b, 0, 0, 64, 32), rect(a, 0, 0, 4, 4)}, 2, 2, {{1, 1, "255,0,0"}, {1, 30, "0,0,255"}}},
  };
  // Textures of their own, then the same small textures in one atlas page:
  // everything drawn alike is then one call, still in order.
  for (bool atlas : {false, true}) {
    GlRendererDef def;
    def.atlasPages = atlas ? 1 : 0;
    gl_ = std::make_unique<GlRenderer>(def);
    std::string why;
    ASSERT_TRUE(gl_->init(why)) << why;
    for (const Case& c : cases) {
      DrawList d = list(c.quads);
      Image img = frame(d);
      EXPECT_EQ(gl_->stats().drawCalls, atlas ? c.atlasCalls : c.calls) << c.name;
      EXPECT_EQ(gl_->stats().quads, int(c.quads.size())) << c.name;
      for (const Probe& p : c.probes) EXPECT_EQ(rgb(img, p.x, p.y), p.rgb) << c.name << " at " << p.x << "," << p.y;
      EXPECT_LE(worstAgainstSoftware(d, img), 1) << c.name;
    }
    EXPECT_EQ(gl_->atlasPages(), atlas ? 1 : 0);
  }
}

TEST_F(Gl, ReadsASubRectangle) {
  TextureRef A = solid(4, 4, 255, 0, 0), B = solid(4, 4, 0, 0, 255);
  DrawList d = list({rect(B.get(), 0, 0, 64, 32), rect(A.get(), 40, 10, 48, 14)});
  gl_->draw(d);
  Image part;
  ASSERT_TRUE(gl_->read(38, 8, 12, 8, H, part));
  ASSERT_EQ(part.width, 12);
  EXPECT_EQ(rgb(part, 0, 0), "0,0,255");
  EXPECT_EQ(rgb(part, 2, 2), "255,0,0");   // (40, 10)
  EXPECT_EQ(rgb(part, 9, 5), "255,0,0");   // (47, 13)
  EXPECT_EQ(rgb(part, 10, 6), "0,0,255");  // (48, 14)
  EXPECT_FALSE(gl_->read(0, 0, 0, 5, H, part));
}

TEST_F(Gl, UploadsOnceAgainOnANewVersionAndFreesWithTheTexture) {
  TextureRef A = solid(4, 4, 255, 0, 0);
  DrawList d = list({rect(A.get(), 0, 0, 64, 32)});
  frame(d);
  EXPECT_EQ(gl_->stats().uploads, 1);
  EXPECT_NE(A->gpuHandle, 0u);
  Image img = frame(d);
  EXPECT_EQ(gl_->stats().uploads, 0);
  EXPECT_EQ(rgb(img, 5, 5), "255,0,0");

  for (size_t i = 0; i < A->pixels.size(); i += 4) A->pixels[i] = 0, A->pixels[i + 1] = 255;
  ++A->version;
  img = frame(d);
  EXPECT_EQ(gl_->stats().uploads, 1);
  EXPECT_EQ(rgb(img, 5, 5), "0,255,0");
  EXPECT_EQ(gl_->liveTextures(), 1);

  A.reset();  // the engine drops it: its GL texture goes at the next frame
  frame(list({}));
  EXPECT_EQ(gl_->liveTextures(), 0);

  // A texture that outlives the renderer is left without a handle.
  TextureRef B = solid(4, 4, 0, 0, 255);
  frame(list({rect(B.get(), 0, 0, 8, 8)}));
  gl_.reset();
  EXPECT_EQ(B->gpuHandle, 0u);
}

TEST_F(Gl, CanFreeCpuCopiesAfterUpload) {
  GlRendererDef def;
  def.freeCpuCopies = true;
  gl_ = std::make_unique<GlRenderer>(def);
  std::string why;
  ASSERT_TRUE(gl_->init(why)) << why;
  TextureRef A = solid(4, 4, 255, 0, 0);
  DrawList d = list({rect(A.get(), 0, 0, 64, 32)});
  frame(d);
  EXPECT_TRUE(A->pixels.empty());
  Image img = frame(d);  // drawn from the GPU copy
  EXPECT_EQ(gl_->stats().uploads, 0);
  EXPECT_EQ(rgb(img, 5, 5), "255,0,0");

  // A picture of a file too tall for the atlas, still to be decoded: it
  // goes to its texture band by band and never has CPU pixels, decoded
  // once, drawn as the software renderer draws the whole decode.
  std::string dir = nbtest::freshDir("gl_bands").string();
  Image pic;
  pic.resize(W, 1100);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = pic.at(x, y);
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 255 / 1099), p[2] = uint8_t((x + y) % 256), p[3] = 255;
    }
  ASSERT_TRUE(writePng(pic, dir + "/tall.png"));
  TextureRef tall = cache_.load(dir + "/tall.png");
  ASSERT_TRUE(tall && tall->pending);
  // Its bottom rows, texel for texel.
  Quad q = rect(tall.get(), 0, 0, W, H);
  for (int c = 0; c < 4; ++c) q.v[c] = c < 2 ? 1100 - H : 1100;
  img = frame(list({q}));
  EXPECT_EQ(gl_->stats().uploads, 1);
  EXPECT_FALSE(tall->pending);
  EXPECT_TRUE(tall->pixels.empty());
  EXPECT_EQ(cache_.decodedBytes(), uint64_t(W) * 1100 * 4);
  for (int y : {0, H / 2, H - 1})
    for (int x : {0, W / 2, W - 1}) {
      const uint8_t* p = pic.at(x, 1100 - H + y);
      EXPECT_EQ(rgb(img, x, y), std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]))
          << x << "," << y;
    }
  std::filesystem::remove_all(dir);
}

// A page starts low and grows taller as it fills, within a frame (quads
// already batched on it follow it) and across frames (texels whose CPU
// copies are gone come over on the GPU); an empty page gives its texture
// back.
TEST_F(Gl, AtlasPagesGrowWithWhatTheyHold) {
  GlRendererDef def;
  def.freeCpuCopies = true;
  def.atlasSize = 256;
  def.atlasMinHeight = 16;
  def.atlasPages = 1;
  gl_ = std::make_unique<GlRenderer>(def);
  std::string why;
  ASSERT_TRUE(gl_->init(why)) << why;
  // 24 pictures of 60 x 20, four to a shelf: six shelves, 120 rows.
  std::vector<TextureRef> ts;
  auto colour = [](int i) { return std::to_string(i * 10) + "," + std::to_string(255 - i * 10) + "," + std::to_string(i * 37 % 256); };
  for (int i = 0; i < 24; ++i) ts.push_back(solid(60, 20, uint8_t(i * 10), uint8_t(255 - i * 10), uint8_t(i * 37 % 256)));
  // Each picture squeezed into a cell of 8 x 8 pixels, three rows of eight.
  auto cells = [&](int n) {
    std::vector<Quad> qs;
    for (int i = 0; i < n; ++i) qs.push_back(rect(ts[size_t(i)].get(), float(i % 8 * 8), float(i / 8 * 8), float(i % 8 * 8 + 8), float(i / 8 * 8 + 8)));
    return list(qs);
  };
  for (int n : {12, 24}) {
    Image img = frame(cells(n));
    EXPECT_EQ(gl_->stats().drawCalls, 1) << n;
    for (int i = 0; i < n; ++i) EXPECT_EQ(rgb(img, i % 8 * 8 + 4, i / 8 * 8 + 4), colour(i)) << n << " pictures, picture " << i;
    EXPECT_EQ(rgb(img, 4, 28), "0,0,0");
  }
  EXPECT_EQ(gl_->atlasPages(), 1);
  EXPECT_EQ(gl_->atlasTexels(), 256L * 128);
  ts.clear();
  frame(list({}));
  EXPECT_EQ(gl_->atlasPages(), 0);
  EXPECT_EQ(gl_->atlasTexels(), 0L);
}

// Big pictures drawn texel for texel go band by band (what shows, the
// opaque middle unblended) and what a later opaque middle covers is left
// out: the same pixels as the software renderer, in few calls.
TEST_F(Gl, BandsOfBigPicturesDrawTheSamePixels) {
  GlRendererDef def;
  def.atlasPages = 0;
  def.bandsFrom = 1;
  gl_ = std::make_unique<GlRenderer>(def);
  std::string why;
  ASSERT_TRUE(gl_->init(why)) << why;
  TextureRef bg = cache_.make(W, H + 8, 1, "bg");
  for (int y = 0; y < bg->height; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &bg->pixels[size_t(y * W + x) * 4];
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 6), p[2] = 90, p[3] = 255;
    }
  // A soft-edged disc over a clear square, with a hole in its middle.
  TextureRef disc = cache_.make(40, 40, 1, "disc");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      float d = std::hypot(x + 0.5f - 20, y + 0.5f - 20);
      float a = std::clamp(18 - d, 0.f, 1.f) * (std::fabs(x - 20.f) < 2 && std::fabs(y - 24.f) < 3 ? 0.3f : 1.f);
      uint8_t* p = &disc->pixels[size_t(y * 40 + x) * 4];
      p[3] = uint8_t(a * 255 + 0.5f);
      p[0] = uint8_t(200 * p[3] / 255), p[1] = uint8_t((x * 5) * p[3] / 255), p[2] = uint8_t((y * 5) * p[3] / 255);
    }
  TextureRef box = solid(20, 12, 250, 250, 0);
  auto faded = [](Quad q, float a) {
    q.tint.a = a;
    return q;
  };
  struct Case {
    const char* name;
    std::vector<Quad> quads;
  };
  const Case cases[] = {
      {"background, disc, box over both", {rect(bg.get(), 0, -4, W, H + 4), rect(disc.get(), 8, -6, 48, 34),
                                            rect(box.get(), 30, 14, 50, 26)}},
      {"the disc faded: no opaque middle", {rect(bg.get(), 0, -4, W, H + 4), faded(rect(disc.get(), 20, -3, 60, 37), 0.5f)}},
      {"the disc half off the frame", {rect(bg.get(), 0, -4, W, H + 4), rect(disc.get(), -17, 5, 23, 45)}},
  };
  for (const Case& c : cases) {
    DrawList d = list(c.quads);
    Image img = frame(d);
    EXPECT_LE(worstAgainstSoftware(d, img), 1) << c.name;
    EXPECT_LE(gl_->stats().drawCalls, 5) << c.name;
  }
  // The first case again: its opaque parts went unblended.
  Image img = frame(list(cases[0].quads));
  EXPECT_GT(gl_->stats().opaqueQuads, 2);
}

// Pictures that the platform loads into their textures itself (a
// browser's decoder): the renderer never holds their pixels, copies the
// part that a texture keeps (a sheet's frames) onto the atlas or into a
// texture of its own, knows which texels are opaque from reading them
// back, and draws what the software renderer draws from the same pixels;
// a new renderer (a context given back) loads them again.
TEST_F(Gl, PicturesThePlatformLoadsDrawAsTheirPixels) {
  // The platform's files: an opaque backdrop taller than it is kept, and a
  // small sheet with a soft-edged spot, wider than its frames.
  std::map<std::string, Image> files;
  Image& bg = files["/pics/bg.png"];
  bg.resize(W, H + 20);
  for (int y = 0; y < bg.height; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = bg.at(x, y);
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = 90, p[3] = 255;
    }
  Image& spot = files["/pics/spot.png"];
  spot.resize(24, 20);
  for (int y = 0; y < spot.height; ++y)
    for (int x = 0; x < spot.width; ++x) {
      uint8_t* p = spot.at(x, y);
      float d = std::hypot(x + 0.5f - 8, y + 0.5f - 8);
      p[3] = uint8_t(std::clamp(7 - d, 0.f, 1.f) * 255 + 0.5f);
      p[0] = uint8_t(250 * p[3] / 255), p[1] = uint8_t(x * 10 * p[3] / 255), p[2] = 0;
    }
  TextureCache::PlatformPictures pp;
  pp.size = [&](const std::string& path, int& w, int& h) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    w = it->second.width, h = it->second.height;
    return true;
  };
  pp.pixels = [&](const std::string& path, int w, int h, std::vector<uint8_t>& out) {
    const Image& im = files.at(path);
    out.clear();
    for (int y = 0; y < h; ++y) out.insert(out.end(), im.at(0, y), im.at(0, y) + size_t(w) * 4);
    return true;
  };
  cache_.setPlatformPictures(pp);
  int loads = 0;
  auto make = [&](int atlasPages) {
    GlRendererDef def;
    def.atlasPages = atlasPages;
    def.bandsFrom = 1;
    def.loadPicture = [&](const std::string& path, int& w, int& h) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      const Image& im = it->second;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, im.width, im.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, im.px.data());
      w = im.width, h = im.height;
      ++loads;
      return true;
    };
    gl_ = std::make_unique<GlRenderer>(def);
    std::string why;
    ASSERT_TRUE(gl_->init(why)) << why;
  };
  for (int atlasPages : {0, 4}) {
    SCOPED_TRACE(atlasPages ? "small pictures on the atlas" : "no atlas");
    make(atlasPages);
    TextureRef back = cache_.get("/pics", "bg.png", 1, W, H);
    TextureRef dot = cache_.get("/pics", "spot.png", 1, 16, 16);
    ASSERT_TRUE(back && dot);
    ASSERT_EQ(back->height, H);
    ASSERT_EQ(dot->width, 16);
    DrawList d = list({rect(back.get(), 0, 0, W, H), rect(dot.get(), 10, 4, 26, 20), rect(dot.get(), 40, 10, 56, 26)});
    loads = 0;
    Image img = frame(d);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(back->pending && back->pixels.empty() && dot->pending && dot->pixels.empty());
    if (!atlasPages) EXPECT_GT(gl_->stats().opaqueQuads, 0);  // the backdrop read back as opaque (atlas quads blend)
    frame(d);
    EXPECT_EQ(loads, 2);  // drawn from the GPU copies
    // A context given back: a new renderer loads them again.
    gl_->abandon();
    make(atlasPages);
    loads = 0;
    Image again = frame(d);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(again.px, img.px);
    EXPECT_LE(worstAgainstSoftware(d, img), 1);  // the software renderer is handed the pixels
  }
}

// A context lost between a texture's going (a scene's picture let go) and
// the next frame: the renderer forgets the texture that went without
// touching it, and lets go of those still held.
TEST_F(Gl, AContextLostRightAfterATextureWentTouchesOnlyTheLiving) {
  TextureRef gone = solid(4, 4, 255, 0, 0), kept = solid(8, 8, 0, 255, 0);
  frame(list({rect(gone.get(), 0, 0, 4, 4), rect(kept.get(), 8, 0, 16, 8)}));
  ASSERT_EQ(gl_->liveTextures(), 2);
  gone.reset();  // its GPU copy waits for the next draw
  gl_->abandon();
  EXPECT_EQ(gl_->liveTextures(), 0);
  EXPECT_EQ(kept->gpuHandle, 0u);
  EXPECT_FALSE(kept->gpuFree);
  kept.reset();  // nothing left to call back into
}

TEST_F(Gl, TintFadeEmbossRotationAndSheetFramesMatchSoftware) {
  // A 32 x 32 sheet: a 16 x 16 frame of gradients and edges at (8, 8), the
  // rest magenta, which must never show.
  TextureRef S = cache_.make(32, 32, 1, "sheet");
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &S->pixels[size_t(y * 32 + x) * 4];
      bool in = x >= 8 && x < 24 && y >= 8 && y < 24;
      uint8_t a = in ? uint8_t(((x / 4 + y / 4) & 1) ? 255 : 160) : 255;
      uint8_t r = in ? uint8_t((x - 8) * 16) : 255, g = in ? uint8_t((y - 8) * 16) : 0, b = in ? 90 : 255;
      p[0] = uint8_t(r * a / 255), p[1] = uint8_t(g * a / 255), p[2] = uint8_t(b * a / 255), p[3] = a;
    }
  auto frameQuad = [&](float cx, float cy, float sx, float sy, float deg) {
    Quad q;
    q.tex = S.get();
    float c = std::cos(deg * float(M_PI) / 180), s = std::sin(deg * float(M_PI) / 180);
    float lx[4] = {-8, 8, 8, -8}, ly[4] = {-8, -8, 8, 8}, us[4] = {8, 24, 24, 8}, vs[4] = {8, 8, 24, 24};
    for (int i = 0; i < 4; ++i) {
      float px = lx[i] * sx, py = ly[i] * sy;
      q.x[i] = cx + px * c - py * s, q.y[i] = cy + px * s + py * c;
      q.u[i] = us[i], q.v[i] = vs[i];
    }
    return q;
  };
  TextureRef bg = solid(2, 2, 40, 120, 60);
  std::vector<Quad> qs = {rect(bg.get(), 0, 0, 64, 32)};
  qs.push_back(frameQuad(10, 16, 1.2f, 1.8f, 0));   // enlarged
  Quad t = frameQuad(28, 12, 0.6f, 0.6f, 0);          // shrunk, tinted and faded
  t.tint = {1, 0.5f, 0.2f, 0.6f};
  qs.push_back(t);
  Quad e = frameQuad(28, 24, 0.5f, 0.5f, 0);          // embossed
  e.emboss = 1;
  qs.push_back(e);
  qs.push_back(frameQuad(50, 16, -1, 1, 25));         // mirrored and turned
  qs.push_back(frameQuad(42, 9, 1, 1, 0));            // texel for texel: sampled nearest
  Quad n = frameQuad(56, 23, 1, 1, 0);                // the same, tinted and faded
  n.tint = {0.4f, 1, 0.7f, 0.5f};
  qs.push_back(n);
  DrawList d = list(qs);
  Image img = frame(d);
  double mean = 0;
  int worst = worstAgainstSoftware(d, img, &mean);
  std::printf("GL against software: mean %.3f, worst %d (of 255)\n", mean, worst);
  EXPECT_LT(mean, 1.0);
  EXPECT_LE(worst, 48);  // a few edge pixels may round the other way
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = img.at(x, y);
      ASSERT_FALSE(p[0] > 200 && p[1] < 60 && p[2] > 200) << "the sheet's magenta shows at " << x << "," << y;
    }
  // Frames drawn texel for texel (sampled nearest, one of them tinted and
  // faded) are the software renderer's pixels.
  DrawList exact = list({qs[0], qs[5], qs[6]});
  EXPECT_LE(worstAgainstSoftware(exact, frame(exact)), 1);
}


// The kept picture with only the changed rectangle repainted reads back as
// the whole frame drawn anew; opaque quads of pictures of their own go
// without blending and still look the same (those of the atlas are
// blended, so that they batch with the rest).
TEST_F(Gl, KeptFrameRepaintsTheChangeAndOpaqueQuadsSkipBlending) {
  GlRendererDef own;
  own.atlasPages = 0;
  gl_ = std::make_unique<GlRenderer>(own);
  std::string why;
  ASSERT_TRUE(gl_->init(why)) << why;
  TextureRef bg = solid(8, 8, 40, 80, 120), red = solid(4, 4, 255, 0, 0), glass = solid(4, 4, 0, 255, 0, 128);
  DamageTracker t;
  std::vector<Quad> qs = {rect(bg.get(), 0, 0, 64, 32), rect(red.get(), 4, 4, 12, 12), rect(glass.get(), 30, 8, 50, 28)};
  DrawList a = list(qs);
  ASSERT_TRUE(gl_->drawKept(a, t.update(a)));
  EXPECT_EQ(gl_->stats().opaqueQuads, 2);
  EXPECT_EQ(gl_->stats().repainted, W * H);
  Image kept;
  ASSERT_TRUE(gl_->read(0, 0, W, H, H, kept));
  EXPECT_EQ(kept.px, frame(a).px);
  EXPECT_LE(worstAgainstSoftware(a, kept), 1);

  struct Step {
    const char* what;
    std::function<void(std::vector<Quad>&)> change;
  };
  const Step steps[] = {
      {"nothing", [](std::vector<Quad>&) {}},
      {"the red square moves", [](std::vector<Quad>& q) { q[1] = rect(q[1].tex, 14, 6, 22, 14); }},
      {"the glass fades", [](std::vector<Quad>& q) { q[2].tint.a = 0.5f; }},
      {"a square comes", [&](std::vector<Quad>& q) { q.push_back(rect(red.get(), 56, 24, 60, 28)); }},
  };
  for (const Step& s : steps) {
    s.change(qs);
    DrawList b = list(qs);
    Damage d = t.update(b);
    ASSERT_TRUE(gl_->drawKept(b, d)) << s.what;
    EXPECT_LT(gl_->stats().repainted, W * H) << s.what;
    ASSERT_TRUE(gl_->read(0, 0, W, H, H, kept));
    EXPECT_EQ(kept.px, frame(b).px) << s.what;
  }
}

}  // namespace
}  // namespace nb

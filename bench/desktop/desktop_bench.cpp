// CPU time per frame of the GL renderer against the same draw list through
// SDL's own renderer (SDL_RenderGeometry, one call per run of quads on one
// texture and one state), set up as an SDL user would: nearest scaling for
// quads that land texel for texel, no blending for opaque textures drawn
// at full opacity. Both draw 768 x 1024 pixels into a window of a private
// X server (Mesa's software GL unless --display is given, which uses
// $DISPLAY as it is) and wait for the frame to be finished; "CPU" is the
// process's CPU time, the GL driver's threads included. The two take turns
// round by round; each figure is the median of the rounds, a ratio the
// median of the rounds' own ratios.
//
// Scenes:
// - home: an opaque 768 x 1064 background, a 720 x 960 sprite frame
//   trimmed to 600 x 800, the 13 bar buttons and the help key from one
//   sheet, 4 meters (a rounded track with an outline and a bar under each
//   frame button), the jigsaw badge (circle, outline, number) and two
//   lines of text;
// - N sprites over the background, taken in turn from the home scene's
//   small pictures (buttons, meters, badge, text), scattered so that they
//   overlap: "plain" ones land texel for texel, untinted; "mixed" ones
//   cycle through texel for texel, rotated, scaled, faded, tinted and
//   mirrored, and every 16th is embossed (SDL's renderer has no emboss
//   and draws it plain).
// Then the scaling table: time per frame of the software renderer (thread
// CPU) and of the GL renderer (process CPU) for N = 10 to 5000 sprites.
#include <SDL2/SDL.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <unordered_map>

#include "engine/engine.h"
#include "engine/render/soft.h"
#include "platform/gl/gl_renderer.h"
#include "tests/desktop/fixture.h"

namespace {

using namespace nb;

constexpr int W = 768, H = 1024;

struct BenchPlatform : Platform {
  std::string assets;
  double wallClock() const override { return 0; }
  std::string documentsDir() const override { return "/tmp"; }
  std::string assetsDir() const override { return assets; }
  void print(const std::string&) override {}
};

bool texelsOnPixels(const Quad& q) {
  float dx = q.x[0] - q.u[0], dy = q.y[0] - q.v[0];
  if (std::fabs(dx - std::round(dx)) > 1e-3f || std::fabs(dy - std::round(dy)) > 1e-3f) return false;
  for (int c = 1; c < 4; ++c)
    if (std::fabs(q.x[c] - q.u[c] - dx) > 1e-3f || std::fabs(q.y[c] - q.v[c] - dy) > 1e-3f) return false;
  return true;
}

// The yardstick: the draw list through SDL_Renderer, textures made once.
// Texture state as an SDL user sets it: nearest scaling while a quad lands
// texel for texel, linear otherwise; blending off for an opaque texture
// drawn at full opacity, premultiplied "over" otherwise.
struct SdlPeer {
  SDL_Renderer* r = nullptr;
  struct Tex {
    SDL_Texture* t;
    bool opaque;
    SDL_ScaleMode scale;
    bool blend;
  };
  std::unordered_map<const Texture*, Tex> tex;
  std::vector<SDL_Vertex> verts;
  std::vector<int> idx;
  int calls = 0;
  SDL_BlendMode premul = SDL_ComposeCustomBlendMode(
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
      SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);

  Tex& get(const Texture* t) {
    auto it = tex.find(t);
    if (it != tex.end()) return it->second;
    SDL_Texture* s = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, t->width, t->height);
    SDL_UpdateTexture(s, nullptr, t->pixels.data(), t->width * 4);
    SDL_SetTextureBlendMode(s, premul);
    SDL_SetTextureScaleMode(s, SDL_ScaleModeLinear);
    bool opaque = true;
    for (size_t i = 3; i < t->pixels.size() && opaque; i += 4) opaque = t->pixels[i] == 255;
    return tex[t] = Tex{s, opaque, SDL_ScaleModeLinear, true};
  }
  void flush(Tex* t) {
    if (verts.empty() || !t) return;
    SDL_RenderGeometry(r, t->t, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
    ++calls;
    verts.clear();
    idx.clear();
  }
  void draw(const DrawList& dl) {
    calls = 0;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    Tex* cur = nullptr;
    for (const Quad& q : dl.quads) {
      Tex& t = get(q.tex);
      SDL_ScaleMode scale = texelsOnPixels(q) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
      bool blend = !(t.opaque && q.tint.a >= 1);
      if (&t != cur || scale != t.scale || blend != t.blend) {
        flush(cur);
        cur = &t;
        if (scale != t.scale) SDL_SetTextureScaleMode(t.t, t.scale = scale);
        if (blend != t.blend) SDL_SetTextureBlendMode(t.t, (t.blend = blend) ? premul : SDL_BLENDMODE_NONE);
      }
      float a = q.tint.a;
      SDL_Color c{Uint8(q.tint.r * a * 255 + 0.5f), Uint8(q.tint.g * a * 255 + 0.5f), Uint8(q.tint.b * a * 255 + 0.5f),
                  Uint8(a * 255 + 0.5f)};
      int base = int(verts.size());
      for (int i = 0; i < 4; ++i)
        verts.push_back(SDL_Vertex{{q.x[i], q.y[i]}, c, {q.u[i] / q.tex->width, q.v[i] / q.tex->height}});
      for (int i : {0, 1, 2, 0, 2, 3}) idx.push_back(base + i);
    }
    flush(cur);
    SDL_RenderFlush(r);
  }
};

// N sprites over the home list's background, stamped from its small quads.
DrawList sprites(const DrawList& home, int n, bool mixed) {
  DrawList out;
  out.width = home.width, out.height = home.height, out.clear = home.clear;
  std::vector<const Quad*> stamps;
  for (const Quad& q : home.quads) {
    float w = std::fabs(q.x[2] - q.x[0]), h = std::fabs(q.y[2] - q.y[0]);
    if (out.quads.empty()) {
      out.quads.push_back(q);  // the background
      continue;
    }
    if (w * h < 200 * 200) stamps.push_back(&q);
  }
  uint32_t seed = 12345;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
  };
  for (int k = 0; k < n; ++k) {
    Quad q = *stamps[size_t(k) % stamps.size()];
    float cx = std::round(rnd(40, W - 40)), cy = std::round(rnd(40, H - 40));
    float mx = (q.x[0] + q.x[2]) / 2, my = (q.y[0] + q.y[2]) / 2;
    // Centred on a whole pixel so the texel-for-texel ones stay so.
    float ox = std::round(mx), oy = std::round(my);
    int mode = mixed ? k % 6 : 0;
    float ang = mode == 1 ? rnd(-0.8f, 0.8f) : 0, sc = mode == 2 ? 1.37f : 1, flip = mode == 5 ? -1.0f : 1.0f;
    float ca = std::cos(ang), sa = std::sin(ang);
    for (int c = 0; c < 4; ++c) {
      float dx = (q.x[c] - ox) * sc * flip, dy = (q.y[c] - oy) * sc;
      q.x[c] = cx + dx * ca - dy * sa;
      q.y[c] = cy + dx * sa + dy * ca;
    }
    if (mode == 3) q.tint.a *= 0.6f;
    if (mode == 4) q.tint = {q.tint.r * 1.0f, q.tint.g * 0.6f, q.tint.b * 0.4f, q.tint.a};
    if (mixed && k % 16 == 15) q.emboss = 1;
    out.quads.push_back(q);
  }
  return out;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
std::pair<double, double> band(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? std::make_pair(0.0, 0.0) : std::make_pair(v.front(), v.back());
}

// Milliseconds of CPU per frame over `frames` frames: process and thread.
struct Cost {
  double process, thread;
};
Cost perFrame(int frames, const std::function<void()>& frame) {
  double p0 = processSeconds(), t0 = threadSeconds();
  for (int i = 0; i < frames; ++i) frame();
  return {1e3 * (processSeconds() - p0) / frames, 1e3 * (threadSeconds() - t0) / frames};
}

}  // namespace

int main(int argc, char** argv) {
  bool useDisplay = false;
  int rounds = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--display") == 0) useDisplay = true;
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  fixture::Xvfb x;
  if (!useDisplay) {
    std::string why;
    if (!x.start(why)) {
      std::printf("bench_desktop: skipped: %s\n", why.c_str());
      return 0;
    }
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
  }
  std::string dir = fixture::tempDir("bench");
  std::string err;
  if (!fixture::writeAssets(dir, err)) {
    std::fprintf(stderr, "bench_desktop: %s\n", err.c_str());
    return 1;
  }
  BenchPlatform plat;
  plat.assets = dir;
  Engine eng(plat);
  fixture::buildScene(eng, eng.stage, false);
  DrawList home;
  eng.buildDrawList(home, W, H);

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bench_desktop: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  // Both windows as the desktop app makes its own: no depth buffer.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_Window* ours = SDL_CreateWindow("ours", 0, 0, W, H, SDL_WINDOW_OPENGL);
  SDL_GLContext ctx = ours ? SDL_GL_CreateContext(ours) : nullptr;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
  SDL_Window* theirs = SDL_CreateWindow("SDL", 0, 0, W, H, SDL_WINDOW_OPENGL);
  SdlPeer peer;
  peer.r = theirs ? SDL_CreateRenderer(theirs, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  if (!ctx || !peer.r) {
    std::fprintf(stderr, "bench_desktop: cannot set up GL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(peer.r, &info);
  SDL_GL_MakeCurrent(ours, ctx);
  std::printf("GL: %s, %s; SDL renderer: %s; %d rounds\n", glGetString(GL_VERSION), glGetString(GL_RENDERER),
              info.name, rounds);

  auto glp = std::make_unique<GlRenderer>();
  GlRenderer& gl = *glp;
  if (!gl.init(err)) {
    std::fprintf(stderr, "bench_desktop: %s\n", err.c_str());
    return 1;
  }
  auto glFrame = [&](const DrawList& l) {
    return [&gl, &l, ours, ctx] {
      SDL_GL_MakeCurrent(ours, ctx);
      gl.draw(l);
      glFinish();
    };
  };
  auto sdlFrame = [&](const DrawList& l) {
    return [&peer, &l] {
      peer.draw(l);
      glFinish();  // SDL_RenderFlush left SDL's context current
    };
  };

  // GL against SDL on one scene, rounds taking turns.
  auto compare = [&](const char* name, const DrawList& l, int frames) {
    auto a = glFrame(l);
    auto b = sdlFrame(l);
    a(), b();  // uploads happen here, once
    std::vector<double> gp, gt, sp, st, rp, rt;
    for (int r = 0; r < rounds; ++r) {
      Cost x = perFrame(frames, a), y = perFrame(frames, b);
      gp.push_back(x.process), gt.push_back(x.thread), sp.push_back(y.process), st.push_back(y.thread);
      rp.push_back(x.process / y.process), rt.push_back(x.thread / y.thread);
    }
    a();
    GlStats gs = gl.stats();
    b();
    auto [lo, hi] = band(rp);
    std::printf("%s, process CPU per frame: GL renderer %.2f ms, SDL renderer %.2f ms, GL/SDL = %.2f "
                "(rounds %.2f to %.2f; target <= 0.8)\n",
                name, median(gp), median(sp), median(rp), lo, hi);
    std::printf("%s, app-thread CPU per frame: GL renderer %.3f ms, SDL renderer %.3f ms, GL/SDL = %.2f\n", name,
                median(gt), median(st), median(rt));
    std::printf("%s, draw calls per frame: GL renderer %d for %d quads (%d unblended), SDL renderer %d geometry "
                "calls\n",
                name, gs.drawCalls, gs.quads, gs.opaqueQuads, peer.calls);
    return gs;
  };
  compare("Home 768x1024", home, 20);
  DrawList mixed1000 = sprites(home, 1000, true);
  GlStats ms = compare("1000 mixed sprites", mixed1000, 10);
  std::printf("1000 mixed sprites: %d draw calls = %.3f x the sprite count (target <= 0.2)\n", ms.drawCalls,
              ms.drawCalls / 1000.0);

  // The scaling table.
  std::printf("\nScaling, ms per frame (software: thread CPU; GL: process CPU; GL draw calls), median of %d rounds\n",
              rounds);
  std::printf("%6s | %10s %10s %6s | %10s %10s %6s\n", "N", "soft plain", "GL plain", "calls", "soft mixed", "GL mixed",
              "calls");
  SoftRenderer soft;
  Image target;
  target.resize(W, H);
  for (int n : {10, 100, 500, 1000, 2000, 5000}) {
    double cell[4];
    int calls[2];
    for (int m = 0; m < 2; ++m) {
      DrawList l = sprites(home, n, m == 1);
      auto g = glFrame(l);
      auto sw = [&] { soft.draw(l, target); };
      g(), sw();
      int frames = std::max(2, 2000 / (n + 100));
      std::vector<double> ts, tg;
      for (int r = 0; r < rounds; ++r) {
        ts.push_back(perFrame(frames, sw).thread);
        tg.push_back(perFrame(frames, g).process);
      }
      cell[2 * m] = median(ts), cell[2 * m + 1] = median(tg);
      calls[m] = gl.stats().drawCalls;
    }
    std::printf("%6d | %10.2f %10.2f %6d | %10.2f %10.2f %6d\n", n, cell[0], cell[1], calls[0], cell[2], cell[3],
                calls[1]);
  }

  for (auto& [t, s] : peer.tex) SDL_DestroyTexture(s.t);
  SDL_DestroyRenderer(peer.r);
  SDL_DestroyWindow(theirs);
  SDL_GL_MakeCurrent(ours, ctx);
  glp.reset();
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(ours);
  SDL_Quit();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}

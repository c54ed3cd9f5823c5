// CPU time per frame of the GL renderer for a home-like frame, and of the
// same draw list through SDL's own renderer (SDL_RenderGeometry, one call
// per run of quads on one texture), in the same run; their ratio, and the
// draw calls per frame. Both draw 768 x 1024 pixels into a window of a
// private X server (Mesa's software GL unless --display is given, which
// uses $DISPLAY as it is) and wait for the frame to be finished; "CPU" is
// the process's CPU time, the GL driver's threads included.
//
// The scene: an opaque 768 x 1064 background, a 720 x 960 sprite frame
// trimmed to 600 x 800, the 13 bar buttons and the help key from one
// sheet, 4 meters (a rounded track with an outline and a bar under each
// frame button), the jigsaw badge (circle, outline, number) and two lines
// of text.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/engine.h"
#include "platform/gl/gl_renderer.h"
#include "tests/support/desktop_fixture.h"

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

// The peer: the draw list through SDL_Renderer, textures made once.
struct SdlPeer {
  SDL_Renderer* r = nullptr;
  std::unordered_map<const Texture*, SDL_Texture*> tex;
  std::vector<SDL_Vertex> verts;
  std::vector<int> idx;
  int calls = 0;
  SDL_BlendMode premul = SDL_ComposeCustomBlendMode(
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
      SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);

  SDL_Texture* get(const Texture* t) {
    auto it = tex.find(t);
    if (it != tex.end()) return it->second;
    SDL_Texture* s = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, t->width, t->height);
    SDL_UpdateTexture(s, nullptr, t->pixels.data(), t->width * 4);
    SDL_SetTextureBlendMode(s, premul);
    SDL_SetTextureScaleMode(s, SDL_ScaleModeLinear);
    tex[t] = s;
    return s;
  }
  void flush(SDL_Texture* t) {
    if (verts.empty()) return;
    SDL_RenderGeometry(r, t, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
    ++calls;
    verts.clear();
    idx.clear();
  }
  void draw(const DrawList& dl) {
    calls = 0;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Texture* cur = nullptr;
    for (const Quad& q : dl.quads) {
      SDL_Texture* t = get(q.tex);
      if (t != cur) {
        flush(cur);
        cur = t;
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

}  // namespace

int main(int argc, char** argv) {
  bool useDisplay = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--display") == 0) useDisplay = true;
  // Unless told otherwise: several runs of each, interleaved at random so a
  // change in the machine's load hits both renderers alike, and the ratios
  // taken from the medians.
  std::vector<char*> args(argv, argv + argc);
  bool told = false;
  for (int i = 1; i < argc; ++i) told |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  char reps[] = "--benchmark_repetitions=7", mix[] = "--benchmark_enable_random_interleaving=true",
       only[] = "--benchmark_report_aggregates_only=true";
  if (!told) args.insert(args.end(), {reps, mix, only});
  int nargs = int(args.size());
  benchmark::Initialize(&nargs, args.data());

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
  DrawList list;
  eng.buildDrawList(list, W, H);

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
  std::printf("GL: %s, %s; SDL renderer: %s\n", glGetString(GL_VERSION), glGetString(GL_RENDERER), info.name);

  auto glp = std::make_unique<GlRenderer>();
  GlRenderer& gl = *glp;
  if (!gl.init(err)) {
    std::fprintf(stderr, "bench_desktop: %s\n", err.c_str());
    return 1;
  }
  GlStats stats;
  int peerCalls = 0;
  auto ourFrame = [&](benchmark::State& st) {
    SDL_GL_MakeCurrent(ours, ctx);
    gl.draw(list);  // uploads happen here, once
    glFinish();
    for (auto _ : st) {
      gl.draw(list);
      glFinish();
    }
    stats = gl.stats();
  };
  auto peerFrame = [&](benchmark::State& st) {
    peer.draw(list);
    glFinish();
    for (auto _ : st) {
      peer.draw(list);
      glFinish();  // SDL_RenderFlush left SDL's context current
    }
    peerCalls = peer.calls;
  };
  // Process time counts the GL driver's threads (with software GL, the
  // pixels); thread time only what the app's thread spends submitting.
  benchmark::RegisterBenchmark("Home/GL", ourFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("Home/SDL_Renderer", peerFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("Home/GL/thread", ourFrame)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Home/SDL_Renderer/thread", peerFrame)->Unit(benchmark::kMillisecond);

  struct Reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        if (r.error_occurred) continue;
        if (r.run_type == Run::RT_Iteration && !cpu.count(r.run_name.str())) cpu[r.run_name.str()] = r.GetAdjustedCPUTime();
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") cpu[r.run_name.str()] = r.GetAdjustedCPUTime();
      }
    }
  } rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    auto x = rep.cpu.find(a), y = rep.cpu.find(b);
    if (x != rep.cpu.end() && y != rep.cpu.end())
      std::printf("Home 768x1024, %s per frame: GL renderer %.3f ms, SDL renderer %.3f ms, GL/SDL = %.2f\n", what,
                  x->second, y->second, x->second / y->second);
  };
  ratio("process CPU", "Home/GL/process_time", "Home/SDL_Renderer/process_time");
  ratio("app-thread CPU", "Home/GL/thread", "Home/SDL_Renderer/thread");
  std::printf("Draw calls per frame: GL renderer %d for %d quads (%d atlas pages); SDL renderer %d geometry calls\n",
              stats.drawCalls, stats.quads, gl.atlasPages(), peerCalls);

  for (auto& [t, s] : peer.tex) SDL_DestroyTexture(s);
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

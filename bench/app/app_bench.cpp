// The app as a whole, each figure against a yardstick measured in the same
// run, as medians of interleaved rounds:
//
// - idle CPU: the desktop app for --idle-seconds (30) on a help page that
//   does not change and on the home screen, under a private X server with
//   Mesa's software GL, against the same app forced to draw and present
//   every frame whole (--full-redraw: how it ran before it drew only what
//   changed). CPU is the whole process's, the GL driver's threads included.
// - start-up: wall time from process start to the first home frame (the
//   headless app in a child of this program drawing it with the software
//   renderer, then exiting at once; the desktop app presenting it, then
//   exiting; the desktop's time ends when it has presented the frame and
//   written a dump, its exit is shown apart), against a reference program
//   that decodes every picture and sound the app used to decode before that
//   frame (startup_files.txt).
// - memory: peak RSS after 10 s on the home screen against the bytes of
//   pictures and sounds decoded by then (headless: the app in a child of
//   this program, drawing its first frame and the one 10 s later with the
//   software renderer; desktop: the real app, the GL driver's copies
//   included), and the bytes of pictures decoded by the first home frame;
//   then what the resident set is made of at the end (/proc/PID/smaps).
//   Each peak is also taken over its floor, measured by this program in
//   the same rounds: (peak - floor) / bytes decoded.
//
//   bench_app [--only idle|startup|memory] [--rounds N] [--idle-seconds S]
//             [--before NUBIK BENCH_APP]
// --before measures an earlier build's app and headless children alongside
// this one in the same rounds (start-up and memory).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/host.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"
#include "platform/headless/headless.h"
#ifdef NB_HAVE_XVFB
#include "tests/support/desktop_fixture.h"
#endif
#ifdef NB_HAVE_SDL
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#endif

namespace nb {
std::unique_ptr<App> makeNubik(Engine& e);
}

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string tmpDir(const std::string& tag) {
  std::string t = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/nb-bench-" + tag + "-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  return mkdtemp(b.data()) ? std::string(b.data()) : "/tmp";
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  nb::fixture::Spawn sp(args, {env.begin(), env.end()});
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, sp.argv[0], &fa, nullptr, sp.argv.data(), sp.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Seconds from start to exit; -1 when it failed.
double runToExit(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  auto t0 = Clock::now();
  pid_t pid = spawn(args, env);
  if (pid < 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? s : -1;
}

// CPU seconds of a running process, all its threads.
double cpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), {});
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream s(all.substr(close + 2));
  std::string field;
  double ut = 0, st = 0;
  for (int i = 3; i <= 15 && s >> field; ++i) {
    if (i == 14) ut = std::atof(field.c_str());
    if (i == 15) st = std::atof(field.c_str());
  }
  return (ut + st) / double(sysconf(_SC_CLK_TCK));
}

// Peak resident set of a running process (or of this one: "self"), bytes.
double peakRss(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
  return -1;
}

// What a process's resident set is made of, from /proc/PID/smaps: the
// anonymous memory (heap, the GL driver's buffers, thread stacks), the GL
// driver's own code and data (its libraries), the other libraries and
// anything else mapped from files; bytes.
struct RssParts {
  double anon = 0, driverLibs = 0, otherLibs = 0, otherFiles = 0;
  double total() const { return anon + driverLibs + otherLibs + otherFiles; }
};

RssParts rssParts(const std::string& pid) {
  RssParts r;
  std::ifstream f("/proc/" + pid + "/smaps");
  std::string line, path;
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // A mapping's first line: "start-end perms offset dev inode [path]".
      std::istringstream s(line);
      std::string range, perms, off, dev, inode;
      s >> range >> perms >> off >> dev >> inode;
      std::getline(s, path);
      path.erase(0, path.find_first_not_of(' '));
      continue;
    }
    if (line.rfind("Rss:", 0) != 0) continue;
    double kb = std::atof(line.c_str() + 4) * 1024;
    bool file = !path.empty() && path[0] == '/';
    bool lib = file && path.find(".so") != std::string::npos;
    bool driver = lib && (path.find("/dri/") != std::string::npos || path.find("LLVM") != std::string::npos ||
                          path.find("gallium") != std::string::npos || path.find("_mesa") != std::string::npos ||
                          path.find("glapi") != std::string::npos);
    if (!file) r.anon += kb;
    else if (driver) r.driverLibs += kb;
    else if (lib) r.otherLibs += kb;
    else r.otherFiles += kb;
  }
  return r;
}

void stop(pid_t pid) {
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
}

constexpr double MiB = 1024.0 * 1024.0;

// --- the headless app in this process (a child of the benchmark) -----------

// Start-up and the first home frame drawn by the software renderer, then
// out at once (the reference program's exit frees nothing big either).
int headlessFirstFrameChild() {
  std::string dir = tmpDir("first");
  nb::HeadlessConfig c;
  c.docs = dir;
  c.assets = NB_ASSETS;
  c.echo = false;
  nb::shareOneHeap();  // as the headless app does
  nb::HeadlessPlatform plat(c);
  nb::HostOptions ho;
  ho.headlessAudio = true;
  auto host = new nb::Host(plat, ho);
  host->launch(&nb::makeNubik, {});
  host->frame();
  nb::Image img;
  host->capture(0, 0, 768, 1024, 768, 1024, img);
  std::fflush(stdout);
  std::system(("rm -rf '" + dir + "'").c_str());
  _exit(img.width == 768 ? 0 : 1);
}

int headlessMemoryChild() {
  std::string dir = tmpDir("mem");
  nb::HeadlessConfig c;
  c.docs = dir;
  c.assets = NB_ASSETS;
  c.echo = false;
  nb::shareOneHeap();  // as the headless app does
  nb::HeadlessPlatform plat(c);
  nb::HostOptions ho;
  ho.headlessAudio = true;
  nb::Host host(plat, ho);
  host.launch(&nb::makeNubik, {});
  host.frame();
  nb::Image img;
  host.capture(0, 0, 768, 1024, 768, 1024, img);
  uint64_t first = host.eng.res().textures().decodedBytes();
  for (int i = 1; i < 600; ++i) host.frame();
  host.capture(0, 0, 768, 1024, 768, 1024, img);
  RssParts parts = rssParts("self");
  std::printf("%llu %llu %llu %.0f %.0f %.0f %.0f %.0f\n", (unsigned long long)first,
              (unsigned long long)host.eng.res().textures().decodedBytes(),
              (unsigned long long)host.eng.audio().decodedBytes(), peakRss("self"), parts.anon, parts.driverLibs,
              parts.otherLibs, parts.otherFiles);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}

// The floors: what a process of this program holds before any picture or
// sound of the app. Headless: this program (the same libraries as the
// headless child) with the one 768 x 1024 frame the software renderer
// draws into. Desktop: an SDL window with a GL ES 2 context of the same
// size, one frame cleared and presented. Each prints its peak RSS and
// what its resident set is made of then.
int headlessFloorChild() {
  nb::Image frame;
  frame.resize(768, 1024);
  std::fill(frame.px.begin(), frame.px.end(), uint8_t(1));
  RssParts parts = rssParts("self");
  std::printf("%.0f %.0f %.0f %.0f %.0f\n", peakRss("self"), parts.anon, parts.driverLibs, parts.otherLibs,
              parts.otherFiles);
  return 0;
}

#ifdef NB_HAVE_SDL
int desktopFloorChild() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_Window* w = SDL_CreateWindow("floor", 0, 0, 768, 1024, SDL_WINDOW_OPENGL);
  SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
  if (!c) return 1;
  glViewport(0, 0, 768, 1024);
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(w);
  glFinish();
  RssParts parts = rssParts("self");
  std::printf("%.0f %.0f %.0f %.0f %.0f\n", peakRss("self"), parts.anon, parts.driverLibs, parts.otherLibs,
              parts.otherFiles);
  SDL_GL_DeleteContext(c);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
#endif

struct Desk {
  std::map<std::string, std::string> env;
  bool ok = false;
};

std::vector<std::string> desktopArgs(const std::string& app, const std::string& docs, const std::string& script) {
  return {app, "--desktop-test", "--script", script, "--docs", docs, "--window", "768x1024"};
}

// --- sections ---------------------------------------------------------------

void idle(const Desk& d, int rounds, double seconds) {
  if (!d.ok) {
    std::printf("idle: skipped (no X server)\n");
    return;
  }
  std::string dir = tmpDir("idle");
  writeFile(dir + "/home.txt", "wait 500\n");
  writeFile(dir + "/help.txt", "wait 500\ntap 70 782\nwait 500\n");
  std::map<std::string, std::vector<double>> cpu;
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 4; ++k) {
      // Interleaved, the order turned round every round.
      int i = r % 2 ? 3 - k : k;
      std::string scene = i / 2 ? "home" : "help";
      bool full = i % 2;
      std::string docs = dir + "/docs" + std::to_string(i);
      std::system(("rm -rf '" + docs + "' && mkdir -p '" + docs + "'").c_str());
      auto args = desktopArgs(NB_NUBIK, docs, dir + "/" + scene + ".txt");
      args.push_back("--stay");
      if (full) args.push_back("--full-redraw");
      pid_t pid = spawn(args, d.env);
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      double c0 = cpuSeconds(pid);
      auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      double c1 = cpuSeconds(pid);
      double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      stop(pid);
      if (c0 < 0 || c1 < 0) {
        std::printf("idle: the app did not run\n");
        return;
      }
      double pct = (c1 - c0) / wall * 100;
      cpu[scene + (full ? "/full" : "/ours")].push_back(pct);
      std::printf("  round %d %-4s %s: %.1f %% of a core\n", r + 1, scene.c_str(), full ? "full redraw" : "ours", pct);
      std::fflush(stdout);
    }
  for (const char* s : {"help", "home"}) {
    double ours = median(cpu[std::string(s) + "/ours"]), full = median(cpu[std::string(s) + "/full"]);
    std::printf("Idle CPU, %s, %g s: ours %.1f %% of a core, full redraw every frame %.1f %%, ratio %.3f\n",
                s, seconds, ours, full, full > 0 ? ours / full : 0);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The desktop app from its start to its first home frame: the script
// dumps right after that frame is presented, and the moment the dump file
// is closed ends the measurement (the app's exit, closing its window,
// audio device and GL driver, comes after and is shown apart). Seconds to
// the frame and to the exit; -1 when it failed.
std::pair<double, double> desktopFirstFrame(const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env, const std::string& dir,
                                            const std::string& name) {
  int in = inotify_init1(IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, dir.c_str(), IN_CLOSE_WRITE) < 0) {
    if (in >= 0) close(in);
    return {-1, -1};
  }
  auto t0 = Clock::now();
  pid_t pid = spawn(args, env);
  if (pid < 0) {
    close(in);
    return {-1, -1};
  }
  double frame = -1;
  alignas(inotify_event) char buf[4096];
  while (frame < 0) {
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = read(in, buf, sizeof buf);
    if (n <= 0) break;
    for (char* at = buf; at < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(at);
      if (ev->len && name == ev->name) frame = std::chrono::duration<double>(Clock::now() - t0).count();
      at += sizeof(inotify_event) + ev->len;
    }
  }
  close(in);
  int st = 0;
  waitpid(pid, &st, 0);
  double exit = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return {-1, -1};
  return {frame, exit};
}

// A build to measure: the desktop app and the program whose
// --headless-*-child modes run the headless app (this benchmark, or the
// bench_app of an earlier build, for figures before and after a change
// measured in the same run).
struct Build {
  std::string label, app, child;
};

void startup(const Desk& d, int rounds, const std::vector<Build>& builds) {
  std::string dir = tmpDir("start");
  writeFile(dir + "/desktop.txt", "frames 1\ndump " + dir + "/out/first.json\n");
  std::vector<double> ref;
  std::vector<std::vector<double>> hl(builds.size()), dt(builds.size()), dtExit(builds.size());
  for (int r = 0; r < rounds; ++r) {
    double a = runToExit({NB_REFERENCE, NB_ASSETS, NB_FILES});
    if (a < 0) {
      std::printf("startup: the reference program failed\n");
      return;
    }
    ref.push_back(a);
    for (size_t k = 0; k < builds.size(); ++k) {
      // Interleaved, the order turned round every round.
      size_t i = r % 2 ? builds.size() - 1 - k : k;
      const Build& bd = builds[i];
      std::string docs = dir + "/docs";
      std::system(("rm -rf '" + docs + "' '" + dir + "/out' && mkdir -p '" + docs + "' '" + dir + "/out'").c_str());
      double b = runToExit({bd.child, "--headless-first-frame-child"});
      if (b < 0) {
        std::printf("startup: the headless run of %s failed\n", bd.label.c_str());
        return;
      }
      hl[i].push_back(b);
      if (!d.ok) continue;
      auto args = desktopArgs(bd.app, docs, dir + "/desktop.txt");
      args.push_back("--no-pacing");
      auto c = desktopFirstFrame(args, d.env, dir + "/out", "first.json");
      if (c.first >= 0) dt[i].push_back(c.first), dtExit[i].push_back(c.second);
      else std::printf("startup: the desktop app of %s failed in round %d\n", bd.label.c_str(), r + 1);
    }
  }
  double R = median(ref);
  std::printf("Start-up to the first home frame, %d rounds: reference decoding %.0f ms\n", rounds, R * 1000);
  for (size_t i = 0; i < builds.size(); ++i) {
    double H = median(hl[i]);
    std::printf("  %s: headless %.0f ms (ratio %.2f)", builds[i].label.c_str(), H * 1000, H / R);
    if (!dt[i].empty()) {
      double D = median(dt[i]), E = median(dtExit[i]);
      std::printf("; desktop %.0f ms (ratio %.2f; to its exit after that frame %.0f ms, ratio %.2f)", D * 1000,
                  D / R, E * 1000, E / R);
    }
    std::printf("\n");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

void memory(const Desk& d, int rounds, const std::vector<Build>& builds, const std::string& self) {
  struct Figures {
    std::vector<double> hRatio, dRatio, hFirst, dFirst, hRss, dRss, hDec, dDec;
    // The resident set at the end, in parts (medians of each part).
    std::vector<double> hPart[4], dPart[4];
  };
  std::vector<Figures> fig(builds.size());
  std::vector<double> hFloor, dFloor, hFloorPart[4], dFloorPart[4];
  auto keepParts = [](std::vector<double>* to, const RssParts& p) {
    to[0].push_back(p.anon), to[1].push_back(p.driverLibs), to[2].push_back(p.otherLibs), to[3].push_back(p.otherFiles);
  };
  auto showParts = [](const char* what, std::vector<double>* from) {
    if (median(from[0]) <= 0) return;  // an earlier build's child that does not report them
    std::printf("    %s, resident at the end: anonymous (heap, buffers, stacks) %.1f MiB; GL driver libraries %.1f MiB; "
                "other libraries %.1f MiB; other files %.1f MiB\n",
                what, median(from[0]) / MiB, median(from[1]) / MiB, median(from[2]) / MiB, median(from[3]) / MiB);
  };
  std::string dir = tmpDir("mem");
  writeFile(dir + "/ten.txt", "wait 10000\ndump " + dir + "/ten.json\n");
  auto floorOf = [&](const char* mode, const std::string& env, std::vector<double>* parts) {
    std::string out = dir + "/floor.txt";
    std::string cmd = env + " '" + self + "' " + mode + " > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return -1.0;
    std::ifstream f(out);
    double v = -1;
    RssParts p;
    f >> v >> p.anon >> p.driverLibs >> p.otherLibs >> p.otherFiles;
    if (f) keepParts(parts, p);
    return v;
  };
  // Where the resident set over the floor is: each part of the app's at
  // the end less the floor's (medians), and the bytes decoded beside the
  // anonymous part, which holds them.
  auto showOverFloor = [](const char* what, std::vector<double>* app, std::vector<double>* floor, double decoded) {
    if (median(app[0]) <= 0 || floor[0].empty()) return;
    std::printf("    %s over the floor by part: anonymous %+.2f MiB (against %.2f MiB of pictures and sounds decoded); "
                "GL driver libraries %+.2f MiB; other libraries %+.2f MiB; other files %+.2f MiB\n",
                what, (median(app[0]) - median(floor[0])) / MiB, decoded / MiB,
                (median(app[1]) - median(floor[1])) / MiB, (median(app[2]) - median(floor[2])) / MiB,
                (median(app[3]) - median(floor[3])) / MiB);
  };
  std::string deskEnv;
  for (auto& [k, v] : d.env) deskEnv += k + "='" + v + "' ";
  for (int r = 0; r < rounds; ++r) {
    hFloor.push_back(floorOf("--headless-floor-child", "", hFloorPart));
#ifdef NB_HAVE_SDL
    if (d.ok) dFloor.push_back(floorOf("--desktop-floor-child", deskEnv, dFloorPart));
#endif
    for (size_t k = 0; k < builds.size(); ++k) {
      size_t i = r % 2 ? builds.size() - 1 - k : k;
      const Build& bd = builds[i];
      Figures& F = fig[i];
      // Headless: a child running the app in its own process.
      {
        std::string out = dir + "/child.txt";
        std::string cmd = "'" + bd.child + "' --headless-memory-child > '" + out + "'";
        if (std::system(cmd.c_str()) != 0) {
          std::printf("memory: the headless child of %s failed\n", bd.label.c_str());
          return;
        }
        std::ifstream f(out);
        double first = 0, pics = 0, snd = 0, rss = 0;
        RssParts parts;
        f >> first >> pics >> snd >> rss >> parts.anon >> parts.driverLibs >> parts.otherLibs >> parts.otherFiles;
        keepParts(F.hPart, parts);
        F.hFirst.push_back(first), F.hRss.push_back(rss), F.hDec.push_back(pics + snd);
        F.hRatio.push_back(rss / (pics + snd));
      }
      if (!d.ok) continue;
      std::string docs = dir + "/docs";
      std::system(("rm -rf '" + docs + "' '" + dir + "/ten.json' && mkdir -p '" + docs + "'").c_str());
      auto args = desktopArgs(bd.app, docs, dir + "/ten.txt");
      args.push_back("--stay");
      pid_t pid = spawn(args, d.env);
      nlohmann::json j;
      for (int t = 0; t < 600; ++t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream f(dir + "/ten.json");
        if (!f) continue;
        try {
          j = nlohmann::json::parse(f);
          break;
        } catch (...) {
        }
      }
      double rss = peakRss(std::to_string(pid));
      keepParts(F.dPart, rssParts(std::to_string(pid)));
      stop(pid);
      if (!j.contains("decoded")) {
        std::printf("memory: the desktop app of %s wrote no dump\n", bd.label.c_str());
        return;
      }
      double pics = j["decoded"]["pictureBytes"].get<double>(), snd = j["decoded"]["soundBytes"].get<double>();
      F.dFirst.push_back(j["decoded"]["firstFrameBytes"].get<double>());
      F.dRss.push_back(rss), F.dDec.push_back(pics + snd);
      F.dRatio.push_back(rss / (pics + snd));
    }
  }
  const double before = 116.58 * MiB;  // pictures decoded by the first home frame before (startup_files.txt)
  std::printf("Peak RSS after 10 s on the home screen, %d rounds:\n", rounds);
  double hf = median(hFloor), df = median(dFloor);
  std::printf("  floors: headless (this program, one 768x1024 frame) %.1f MiB; desktop (SDL window, GL ES 2 context "
              "of 768x1024, one cleared frame) %s\n",
              hf / MiB, dFloor.empty() ? "not measured" : (std::to_string(df / MiB).substr(0, 5) + " MiB").c_str());
  for (size_t i = 0; i < builds.size(); ++i) {
    Figures& F = fig[i];
    std::printf("  %s: headless %.1f MiB for %.1f MiB decoded, ratio %.2f; "
                "pictures decoded by the first frame %.1f MiB (%.2f of the %.1f MiB before)\n",
                builds[i].label.c_str(), median(F.hRss) / MiB, median(F.hDec) / MiB, median(F.hRatio),
                median(F.hFirst) / MiB, median(F.hFirst) / before, before / MiB);
    showParts("headless", F.hPart);
    std::printf("    headless over the floor: (%.2f - %.2f) / %.2f MiB decoded = %.3f (target <= 1.1)\n",
                median(F.hRss) / MiB, hf / MiB, median(F.hDec) / MiB, (median(F.hRss) - hf) / median(F.hDec));
    showOverFloor("headless", F.hPart, hFloorPart, median(F.hDec));
    if (F.dRss.empty()) continue;
    std::printf("  %s: desktop %.1f MiB for %.1f MiB decoded, ratio %.2f; "
                "pictures decoded by the first frame %.1f MiB (%.2f of before)\n",
                builds[i].label.c_str(), median(F.dRss) / MiB, median(F.dDec) / MiB, median(F.dRatio),
                median(F.dFirst) / MiB, median(F.dFirst) / before);
    showParts("desktop", F.dPart);
    if (!dFloor.empty())
      std::printf("    desktop over the floor: (%.1f - %.1f) / %.1f MiB decoded = %.3f (target <= 1.2)\n",
                  median(F.dRss) / MiB, df / MiB, median(F.dDec) / MiB, (median(F.dRss) - df) / median(F.dDec));
    showOverFloor("desktop", F.dPart, dFloorPart, median(F.dDec));
    if (i > 0 && !F.dRss.empty() && !fig[0].dRss.empty())
      std::printf("    desktop peak, this build / %s: %.2f (target <= 0.7)\n", builds[i].label.c_str(),
                  median(fig[0].dRss) / median(F.dRss));
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  Build before{"before", "", ""};
  int rounds = 0;
  double idleSeconds = 30;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless-memory-child") return headlessMemoryChild();
    if (a == "--headless-first-frame-child") return headlessFirstFrameChild();
    if (a == "--headless-floor-child") return headlessFloorChild();
#ifdef NB_HAVE_SDL
    if (a == "--desktop-floor-child") return desktopFloorChild();
#endif
    if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (a == "--idle-seconds" && i + 1 < argc) idleSeconds = std::atof(argv[++i]);
    else if (a == "--before" && i + 2 < argc) {
      before.app = argv[++i];
      before.child = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_app [--only idle|startup|memory] [--rounds N] [--idle-seconds S]\n"
                           "                 [--before NUBIK BENCH_APP]  (an earlier build, measured alongside)\n");
      return 2;
    }
  }
  Desk d;
#ifdef NB_HAVE_XVFB
  nb::fixture::Xvfb x;
  std::string why;
  if (x.start(why, 1280, 1100)) {
    d.ok = true;
    d.env = {{"DISPLAY", x.display()}, {"SDL_VIDEO_X11_FORCE_EGL", "1"}, {"SDL_AUDIODRIVER", "dummy"}};
  } else {
    std::printf("bench_app: no X server (%s): desktop figures skipped\n", why.c_str());
  }
#endif
  std::vector<Build> builds{{"this build", NB_NUBIK, argv[0]}};
  if (!before.app.empty()) builds.push_back(before);
  if (only.empty() || only == "startup") startup(d, rounds ? rounds : 7, builds);
  if (only.empty() || only == "memory") memory(d, rounds ? rounds : 3, builds, argv[0]);
  if (only.empty() || only == "idle") idle(d, rounds ? rounds : 3, idleSeconds);
  return 0;
}

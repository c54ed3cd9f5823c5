/*
 * Draws a small synthetic asset tree, builds a scene from it, and runs an X server and child
 * processes for desktop tests. writeAssets() has to fill the asset folder before buildScene()
 * loads from it, and both read the same key table, so a frame's number in the button sheet matches
 * its place on the screen. Pictures come from plain arithmetic, with no random source. The process
 * half starts programs with posix_spawn: Xvfb reports its display through a pipe, while run()
 * collects a child's output through temporary files.
 */
#include "tests/support/desktop_fixture.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/audio/wav.h"
#include "engine/render/image_io.h"

extern char** environ;

namespace nb::fixture {

namespace {

// Mixes the bits of a pixel index so that neighbouring pixels get unrelated noise, the same on
// each run.
uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}

void put(Image& im, int x, int y, float r, float g, float b, float a) {
  a = std::fmin(std::fmax(a, 0.f), 1.f);
  uint8_t* p = im.at(x, y);
  p[0] = uint8_t(std::fmin(r, 1.f) * a * 255 + 0.5f);
  p[1] = uint8_t(std::fmin(g, 1.f) * a * 255 + 0.5f);
  p[2] = uint8_t(std::fmin(b, 1.f) * a * 255 + 0.5f);
  p[3] = uint8_t(a * 255 + 0.5f);
}

// A soft-edged, shaded ellipse with stripes filling the box (ox, oy, w, h).
void blob(Image& im, int ox, int oy, int w, int h, float r, float g, float b) {
  float cx = w / 2.f, cy = h / 2.f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float dx = (x + 0.5f - cx) / cx, dy = (y + 0.5f - cy) / cy;
      float d = std::sqrt(dx * dx + dy * dy);
      // d is 0 at the centre and 1 on the rim. In a 600 x 800 box the shorter radius is 300, so
      // alpha reaches 1 at d = 0.995, which is 1.5 pixels inside the rim.
      float a = (1 - d) * std::fmin(cx, cy) / 1.5f;  // a pixel and a half of soft edge
      if (a <= 0) continue;
      float shade = 0.7f + 0.3f * (1 - d);
      // Integer division makes cells of 9 x 13 pixels; one diagonal of cells in three is tinted.
      bool stripe = ((x / 9 + y / 13) % 3) == 0;
      put(im, ox + x, oy + y, r * shade, g * shade * (stripe ? 0.8f : 1), b * shade + (stripe ? 0.15f : 0), a);
    }
}

bool save(const Image& im, const std::string& path, std::string& err) {
  if (writePng(im, path)) return true;
  err = "cannot write " + path;
  return false;
}

bool saveJson(const nlohmann::json& j, const std::string& path, std::string& err) {
  std::ofstream f(path, std::ios::binary);
  f << j.dump(1);
  if (f) return true;
  err = "cannot write " + path;
  return false;
}

// w and h are the pixel size in the sheet, x and y the position in the scene. Order matters: entry
// i becomes sheet frame i + 1, and entries 1 to 4 get a meter in buildScene().
struct Key {
  int w, h;
  float x, y;
};
// The 13 bar buttons and the help key, at the home screen's sizes and places.
const Key kKeys[] = {{85, 67, 340, 62},    {126, 138, 70, 362}, {126, 138, 70, 462}, {126, 138, 70, 562},
                     {126, 138, 70, 662},  {107, 108, 688, 442}, {107, 108, 688, 322}, {107, 108, 688, 562},
                     {117, 105, 688, 682}, {102, 102, 174, 944}, {102, 102, 314, 944}, {102, 102, 454, 944},
                     {102, 102, 594, 944}, {51, 82, 70, 782}};

// Creates each level in turn: "/tmp/a" tries "/", "/tmp/" and "/tmp/a/". Results are ignored
// because existing levels fail too; a folder that is really absent shows up when a file is saved
// into it.
void mkdirs(const std::string& p) {
  std::string cur;
  std::stringstream ss(p);
  for (std::string part; std::getline(ss, part, '/');) {
    cur += part + "/";
    mkdir(cur.c_str(), 0755);
  }
}

}  // namespace

// Stops at the first file that can't be written, with err set; files written before it stay.
bool writeAssets(const std::string& dir, std::string& err) {
  for (const char* sub : {"/imgs", "/sheets", "/sounds"}) mkdirs(dir + sub);

  Image bg;
  bg.resize(768, 1064);
  for (int y = 0; y < bg.height; ++y)
    for (int x = 0; x < bg.width; ++x) {
      // k runs from 0 at the top to almost 1 at the bottom; n is noise from 0 to 31/255, about
      // 0.12.
      float k = y / 1064.f, n = (hash(uint32_t(y * 768 + x)) & 31) / 255.f;
      // The horizon waves between rows 660 and 740, with sky above it and a checkerboard of
      // 16-pixel squares below.
      float hill = 700 + 40 * std::sin(x / 60.f);
      if (y < hill) put(bg, x, y, 0.35f + 0.3f * k + n, 0.65f + 0.2f * k, 0.95f - n, 1);
      else put(bg, x, y, 0.25f + n, 0.55f + 0.25f * k, 0.2f + ((x / 16 + y / 16) & 1) * 0.1f, 1);
    }
  if (!save(bg, dir + "/imgs/bg.png", err)) return false;

  // The pet: one frame, trimmed from its 720 x 960 picture, at (10, 10) of
  // a sheet whose other pixels are loud magenta, so a renderer that samples
  // outside the frame shows it.
  Image pet;
  pet.resize(620, 820);
  for (int y = 0; y < pet.height; ++y)
    for (int x = 0; x < pet.width; ++x) put(pet, x, y, 1, 0, 1, 1);
  // Clears the frame to transparent first, since blob() skips pixels outside its ellipse and the
  // corners would otherwise stay magenta.
  for (int y = 10; y < 810; ++y)
    for (int x = 10; x < 610; ++x) put(pet, x, y, 0, 0, 0, 0);
  // Body, eyes, then pupils: each overwrites what is below it. Positions are sheet pixels, so they
  // include the 10-pixel margin.
  blob(pet, 10, 10, 600, 800, 0.55f, 0.8f, 0.3f);
  blob(pet, 180, 200, 90, 110, 1, 1, 1);
  blob(pet, 350, 200, 90, 110, 1, 1, 1);
  blob(pet, 205, 240, 40, 50, 0.1f, 0.1f, 0.2f);
  blob(pet, 375, 240, 40, 50, 0.1f, 0.1f, 0.2f);
  if (!save(pet, dir + "/imgs/pet.png", err)) return false;
  // The trimmed frame is centred across (60 left and right) but not down: 100 above and 60 below
  // put it 20 pixels under the middle, so ignoring the source offsets shifts the pet.
  nlohmann::json petSheet = {
      {"sheet",
       {{"frames", {{{"x", 10}, {"y", 10}, {"width", 600}, {"height", 800}, {"sourceX", 60}, {"sourceY", 100},
                     {"sourceWidth", 720}, {"sourceHeight", 960}}}},
        {"sheetContentWidth", 620},
        {"sheetContentHeight", 820}}}};
  if (!saveJson(petSheet, dir + "/sheets/pet.json", err)) return false;

  // The buttons, packed in rows without gaps.
  Image bar;
  bar.resize(841, 400);
  nlohmann::json frames = nlohmann::json::array();
  int x = 0, y = 0, rowH = 0, i = 0;
  for (const Key& k : kKeys) {
    // The first seven keys take 803 pixels; the eighth, 107 wide, would reach 910, past 841, so it
    // starts a new row at y = 138, the tallest height so far.
    if (x + k.w > bar.width) {
      x = 0;
      y += rowH;
      rowH = 0;
    }
    float t = i++ / 14.f;
    blob(bar, x, y, k.w, k.h, 0.9f - 0.5f * t, 0.4f + 0.5f * t, 0.2f + 0.6f * (1 - t));
    frames.push_back({{"x", x}, {"y", y}, {"width", k.w}, {"height", k.h}});
    x += k.w;
    rowH = std::max(rowH, k.h);
  }
  if (!save(bar, dir + "/imgs/buttons.png", err)) return false;
  nlohmann::json barSheet = {{"sheet", {{"frames", frames}, {"sheetContentWidth", 841}, {"sheetContentHeight", 400}}}};
  if (!saveJson(barSheet, dir + "/sheets/buttons.json", err)) return false;

  Pcm tone;
  tone.rate = 44100;
  tone.channels = 1;
  // 35280 samples are 0.8 s, or 352 whole cycles of 440 Hz, so the tone ends close to a zero
  // crossing.
  for (int n = 0; n < 44100 * 8 / 10; ++n) tone.samples.push_back(0.5f * std::sin(2 * float(M_PI) * 440 * n / 44100.f));
  return writePcmFile(dir + "/sounds/tone.wav", PcmFileType::Wav, tone, err);
}

// Expects the engine's assets to be the tree from writeAssets(). Creation order sets what lies on
// top, so the meters are made before their buttons.
void buildScene(Engine& e, const Ref& parent, bool extras) {
  Ref bg = e.newImage(parent, "imgs/bg.png", 768, 1064);
  bg->x = 384, bg->y = 512;

  SheetRef bar = e.loadSheet("imgs/buttons.png");
  Ref controls = e.newGroup(parent);
  const float levels[4] = {80, 55, 30, 95};
  const Color colors[4] = {{0.9f, 0.2f, 0.2f, 1}, {1, 0.8f, 0.1f, 1}, {0.2f, 0.6f, 1, 1}, {0.3f, 0.85f, 0.3f, 1}};
  for (int i = 0; i < 14; ++i) {
    const Key& k = kKeys[i];
    if (i >= 1 && i <= 4) {
      // A meter under its frame button: a rounded track with an outline and
      // a bar that grows from the bottom.
      Ref track = e.newRoundedRect(controls, k.x, k.y, 44, 112, 4);
      track->fill = {0.15f, 0.15f, 0.2f, 1};
      track->stroke = {1, 1, 1, 1};
      track->strokeWidth = 2;
      float h = levels[i - 1];
      // y is the bar's middle, so subtracting half the height pins the bottom at k.y + 54, 2 above
      // the track's end. Level 80 gives a middle of k.y + 14 and a top of k.y - 26.
      Ref m = e.newRect(controls, k.x, k.y + 54 - h / 2, 32, h);
      m->fill = colors[i - 1];
    }
    // Sheet frames count from 1, the key table from 0.
    Ref b = e.newImage(controls, bar, i + 1);
    b->x = k.x, b->y = k.y;
  }
  Ref badge = e.newCircle(controls, 700, 60, 22);
  badge->fill = {0.85f, 0.1f, 0.1f, 1};
  badge->stroke = {1, 1, 1, 1};
  badge->strokeWidth = 3;
  Ref num = e.newText(controls, "3/10", 700, 62, "", 20);
  num->fill = {1, 1, 1, 1};

  Ref title = e.newText(parent, "Nubik", 384, 150, "", 56);
  title->fill = {1, 1, 1, 1};
  Ref line = e.newText(parent, "Tocca Nubik per giocare!", 384, 860, "", 26);
  line->fill = {0.1f, 0.1f, 0.3f, 1};

  SheetRef petSheet = e.loadSheet("imgs/pet.png");
  Ref pet = e.newImage(parent, petSheet, 1);
  pet->x = 384, pet->y = 560;

  // The extras exercise mirroring, rotation, uneven alpha, tint, emboss and translucent fills,
  // which the plain scene leaves out.
  if (!extras) return;
  Ref small = e.newImage(parent, petSheet, 1);
  small->x = 600, small->y = 330;
  small->xScale = -0.3f, small->yScale = 0.3f;
  small->rotation = 12;
  small->alpha = 0.7f;
  Ref tinted = e.newImage(parent, bar, 6);
  tinted->x = 250, tinted->y = 300;
  tinted->tint = {1, 0.5f, 0.5f, 1};
  tinted->rotation = -20;
  tinted->xScale = tinted->yScale = 1.4f;
  Ref relief = e.newImage(parent, bar, 10);
  relief->x = 520, relief->y = 760;
  relief->emboss = 1;
  Ref tilted = e.newRoundedRect(parent, 150, 230, 120, 50, 12);
  tilted->fill = {0.2f, 0.3f, 0.9f, 0.8f};
  tilted->rotation = 30;
  Ref ring = e.newCircle(parent, 620, 180, 40);
  ring->fill = {1, 1, 1, 0.3f};
  ring->stroke = {0.1f, 0.1f, 0.1f, 1};
  ring->strokeWidth = 4;
}

// --- Processes ----------------------------------------------------------

namespace {

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The first match in PATH order wins, with /usr/bin and /bin as fallbacks even when PATH is unset.
// An empty result means not found.
std::string findProgram(const std::string& name) {
  const char* p = std::getenv("PATH");
  std::string path = std::string(p ? p : "") + ":/usr/bin:/bin";
  std::stringstream ss(path);
  for (std::string dir; std::getline(ss, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

}  // namespace

std::string tempDir(const std::string& tag) { return nbtest::makeTempDir("nubik-" + tag + "-").string(); }

std::string Xvfb::program() { return findProgram("Xvfb"); }

// Returns true once the server has reported its display number; otherwise why holds the reason.
bool Xvfb::start(std::string& why, int width, int height, bool untilLastClient) {
  std::string prog = program();
  if (prog.empty()) {
    why = "Xvfb is not installed";
    return false;
  }
  // The server inherits the write end, fds[1], under the same number, which is why that number can
  // be passed as an argument.
  int fds[2];
  if (pipe(fds) != 0) {
    why = "pipe failed";
    return false;
  }
  std::vector<std::string> args = {prog, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                    std::to_string(width) + "x" + std::to_string(height) + "x24",
                                    "-nolisten", "tcp", untilLastClient ? "-terminate" : "-noreset"};
  // These pointers refer to the strings in args, which must stay unchanged until the spawn is
  // done.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's copy of the write end closed, a server that dies early gives end of file
  // instead of a wait for the full 15 seconds.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    // Zero tells the destructor there is no process to end.
    pid_ = 0;
    why = "cannot start " + prog;
    return false;
  }
  // The server writes its display number once it accepts connections.
  std::string num;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    // Short waits let the deadline be checked again; reading one byte per poll keeps read() from
    // blocking. "99" and a newline give display ":99".
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    num += c;
  }
  close(fds[0]);
  // pid_ stays set here, so the destructor still ends a server that never answered.
  if (num.empty()) {
    why = "Xvfb did not report a display";
    return false;
  }
  display_ = ":" + num;
  if (untilLastClient) pid_ = 0;  // it goes by itself
  return true;
}

// Waiting after the signal reaps the process, so no zombie is left.
Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Starts from the parent's environment; an entry with a value sets or replaces a variable, one
// without removes it. argv and envp point into args and envs, so those strings must outlive their
// use.
Spawn::Spawn(const std::vector<std::string>& a, const std::map<std::string, std::optional<std::string>>& env)
    : args(a) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) {
    if (v) vars[k] = *v;
    else vars.erase(k);
  }
  for (auto& [k, v] : vars) envs.push_back(k + "=" + v);
  // Pointers are taken only after envs is complete, because growing the vector could move its
  // strings.
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
}

// args[0] must be a path, as posix_spawn doesn't search PATH. Output goes to files, so a talkative
// child can't stall on a full pipe while the parent waits.
Child run(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
          double timeout) {
  Child c;
  Spawn sp(args, env);

  std::string dir = tempDir("child");
  std::string outPath = dir + "/out", errPath = dir + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  auto t0 = std::chrono::steady_clock::now();
  int rc = posix_spawn(&pid, sp.argv[0], &fa, nullptr, sp.argv.data(), sp.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    c.err = "cannot start " + args[0];
    return c;
  }
  int st = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, so the timeout is checked about every 5 ms. After
    // SIGKILL the blocking wait reaps the child.
    pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > timeout) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      c.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // A child that timed out or died by a signal leaves status at its initial value.
  if (!c.timedOut && WIFEXITED(st)) c.status = WEXITSTATUS(st);
  // Read after the child has ended, so a timed-out child still yields what it had written.
  c.out = readAll(outPath);
  c.err = readAll(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  rmdir(dir.c_str());
  return c;
}

}  // namespace nb::fixture

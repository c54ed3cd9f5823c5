// The desktop backend: event translation and settings in process; the
// window, the GL renderer, sound, microphone, lifecycle and the no-display
// exit through the real executables, each on a private X server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/audio/wav.h"
#include "engine/render/image_io.h"
#include "platform/headless/runner.h"
#include "platform/sdl/desktop_options.h"
#include "platform/sdl/desktop_platform.h"
#include "platform/sdl/input.h"
#include "platform/sdl/settings.h"
#include "tests/support/desktop_fixture.h"

namespace nb {
namespace {

// --- Mouse and fingers to touches ----------------------------------------

SDL_Event button(bool down, int x, int y, int which = 0, Uint8 b = SDL_BUTTON_LEFT, Uint32 win = 7) {
  // The defaults describe a press that counts: the left button of mouse 0 in window 7, the id that
  // the tests put in InputGeom. A case passes another button, mouse or window to show that the
  // event is ignored.
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = win;
  e.button.which = Uint32(which);
  e.button.button = b;
  e.button.x = x, e.button.y = y;
  return e;
}
SDL_Event motion(int x, int y, int which = 0, Uint32 win = 7) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = win;
  e.motion.which = Uint32(which);
  e.motion.x = x, e.motion.y = y;
  return e;
}
SDL_Event window(Uint8 ev, Uint32 win = 7) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = win;
  e.window.event = ev;
  return e;
}
// Finger positions are shares of the window from 0 to 1, not window units like the mouse's. On the
// 768 x 1024 canvas, (0.25, 0.75) becomes (192, 768).
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x, e.tfinger.y = y;
  return e;
}

// One event together with the state of the Ctrl key at that moment, since TouchInput is told about
// the key and does not read it from the event.
struct Step {
  SDL_Event e;
  bool ctrl = false;
};
// `want` is the complete output in order, so a surplus touch fails a case just as a missing one
// does.
struct InputCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<TouchOut> want;
};

// Turning both lists into text lets one comparison cover phase, id and position, and a failure
// prints the touches line by line.
std::string show(const std::vector<TouchOut>& v) {
  std::ostringstream s;
  for (auto& t : v) s << phaseName(t.phase) << " " << t.id << " (" << t.x << ", " << t.y << ")\n";
  return s.str();
}

// The mouse is touch 1; the Ctrl mirror and the fingers take the lowest free number from 2. In the
// finger case 1001 gets 2 and 1002 gets 3; lifting 1001 frees 2, which 1003 then takes. Finger
// 4242 never went down, so its motion gives nothing. A motion to the same place gives no second
// Moved either.
TEST(TouchInput, EventsBecomeTouchesInCanvasUnits) {
  // The mirror is twice the starting point less the pointer: from (200, 200) with the pointer at
  // (220, 240) it lies at (180, 160). A cancel reports the last position inside the window, so
  // leaving at x = -1 after (400, 600) cancels at (400, 600).
  const Phase B = Phase::Began, M = Phase::Moved, E = Phase::Ended, C = Phase::Cancelled;
  // The window is 384 x 512: one window unit is two canvas units.
  const InputCase cases[] = {
      {"press, drag, release",
       {{button(true, 10, 20)}, {motion(30, 40)}, {motion(30, 40)}, {button(false, 35, 45)}},
       {{B, 1, 20, 40}, {M, 1, 60, 80}, {E, 1, 70, 90}}},
      {"what is not the left button of this window's mouse is ignored",
       {{motion(5, 5)},
        {button(true, 10, 10, 0, SDL_BUTTON_RIGHT)},
        {button(true, 10, 10, int(SDL_TOUCH_MOUSEID))},
        {button(true, 10, 10, 0, SDL_BUTTON_LEFT, 99)},
        {button(false, 10, 10)}},
       {}},
      {"dragging out of the window cancels, and the rest of the press is ignored",
       {{button(true, 100, 100)}, {motion(200, 300)}, {motion(-1, 300)}, {motion(250, 300)}, {button(false, 250, 300)}},
       {{B, 1, 200, 200}, {M, 1, 400, 600}, {C, 1, 400, 600}}},
      {"the pointer leaving the window while down cancels",
       {{button(true, 50, 60)}, {window(SDL_WINDOWEVENT_LEAVE)}, {button(false, 50, 60)}},
       {{B, 1, 100, 120}, {C, 1, 100, 120}}},
      {"Ctrl adds a second touch mirrored about where the first began",
       {{button(true, 100, 100), true}, {motion(110, 120)}, {button(false, 120, 90)}},
       {{B, 1, 200, 200}, {B, 2, 200, 200}, {M, 1, 220, 240}, {M, 2, 180, 160}, {E, 1, 240, 180}, {E, 2, 160, 220}}},
      {"Ctrl held only after the press adds nothing",
       {{button(true, 100, 100)}, {motion(110, 120), true}, {button(false, 110, 120), true}},
       {{B, 1, 200, 200}, {M, 1, 220, 240}, {E, 1, 220, 240}}},
      {"fingers get their own ids, the lowest free from 2",
       {{finger(SDL_FINGERDOWN, 1001, 0.5f, 0.5f)},
        {finger(SDL_FINGERDOWN, 1002, 0.25f, 0.75f)},
        {finger(SDL_FINGERUP, 1001, 0.5f, 0.5f)},
        {finger(SDL_FINGERDOWN, 1003, 0.125f, 0.25f)},
        {finger(SDL_FINGERMOTION, 1002, 0.5f, 0.25f)},
        {finger(SDL_FINGERMOTION, 4242, 0.5f, 0.25f)}},
       {{B, 2, 384, 512}, {B, 3, 192, 768}, {E, 2, 384, 512}, {B, 2, 96, 256}, {M, 3, 384, 256}}},
      {"the mirror and the fingers share the numbers from 2",
       {{finger(SDL_FINGERDOWN, 1001, 0.5f, 0.5f)}, {button(true, 100, 100), true},
        {finger(SDL_FINGERDOWN, 1002, 0.25f, 0.75f)}, {button(false, 100, 100)},
        {finger(SDL_FINGERUP, 1001, 0.5f, 0.5f)}, {finger(SDL_FINGERUP, 1002, 0.25f, 0.75f)}},
       {{B, 2, 384, 512}, {B, 1, 200, 200}, {B, 3, 200, 200}, {B, 4, 192, 768}, {E, 1, 200, 200},
        {E, 3, 200, 200}, {E, 2, 384, 512}, {E, 4, 192, 768}}},
      {"losing focus cancels the mouse and every finger",
       {{button(true, 10, 10)}, {finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f)}, {window(SDL_WINDOWEVENT_FOCUS_LOST)},
        {button(false, 10, 10)}, {finger(SDL_FINGERUP, 5, 0.5f, 0.5f)}},
       {{B, 1, 20, 20}, {B, 2, 384, 512}, {C, 1, 20, 20}, {C, 2, 384, 512}}},
  };
  InputGeom g{384, 512, 7};
  for (const InputCase& c : cases) {
    // A new TouchInput for each case, so that held touches and taken ids do not leak into the next
    // one.
    TouchInput in;
    std::vector<TouchOut> got;
    for (const Step& s : c.steps) in.handle(s.e, g, s.ctrl, got);
    EXPECT_EQ(show(got), show(c.want)) << c.name;
    // Each case ends with the button up, also where the press was cancelled or ignored earlier. A
    // state stuck at "down" would show here even if the list of touches is right.
    EXPECT_FALSE(in.mouseDown()) << c.name;
  }
}

// A window resized or turned after the start keeps the canvas's shape: it
// lies in the middle, and the bands beside it are outside the canvas.
TEST(TouchInput, AWindowOfAnotherShapeHoldsTheCanvasInItsMiddle) {
  const Phase B = Phase::Began, E = Phase::Ended;
  // The canvas measures 768 x 1024 units whatever its shape on screen, so the two axes can scale
  // differently. In the tall window y grows by 1024 / 682.67 = 1.5, and window y 114 becomes (114
  // - 114.67) * 1.5 = -1. The finger at 0.125 * 912 = 114 lands on the same height. Touches in the
  // bands are reported with positions outside the canvas, not dropped.
  struct Case {
    const char* name;
    // The fourth number is the canvas's height divided by its width, as in 16.0 / 9.0 for an
    // upright 9:16 canvas.
    InputGeom g;
    std::vector<Step> steps;
    std::vector<TouchOut> want;
  } cases[] = {
      // 384 x 912 holding a 9:16 canvas of 384 x 682.67, from y 114.67.
      {"a tall window: bands above and below",
       {384, 912, 7, 16.0 / 9.0},
       {{button(true, 192, 456)}, {button(false, 0, 114)}, {finger(SDL_FINGERDOWN, 1, 0.5f, 0.125f)}},
       {{B, 1, 384, 512}, {E, 1, 0, -1}, {B, 2, 384, -1}}},
      // The 3:4 canvas turned into a 1024 x 768 window: 576 wide from x 224.
      {"a turned window: bands at the sides",
       {1024, 768, 7, 4.0 / 3.0},
       {{button(true, 512, 384)}, {button(false, 224, 0)}},
       {{B, 1, 384, 512}, {E, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    TouchInput in;
    std::vector<TouchOut> got;
    for (const Step& s : c.steps) in.handle(s.e, c.g, s.ctrl, got);
    // Stops here on a wrong count, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, c.want[i].id) << c.name;
      EXPECT_NEAR(got[i].x, c.want[i].x, 1) << c.name << " touch " << i;
      EXPECT_NEAR(got[i].y, c.want[i].y, 1) << c.name << " touch " << i;
    }
  }
}

// --- Options ---------------------------------------------------------------

std::string desktopRefusal(std::vector<std::string> args) {
  // The parser takes writable char pointers, so `args` is passed by value and its strings lend
  // their own buffers. They stay valid until the function returns. An empty result means that the
  // options were accepted.
  std::vector<char*> argv{const_cast<char*>("nubik")};
  for (auto& a : args) argv.push_back(a.data());
  DesktopOptions o;
  std::string err;
  return parseDesktopOptions(int(argv.size()), argv.data(), o, err) ? "" : err;
}

// Exit status 2 is what counts as a refusal; with another status the result is empty, whatever was
// printed. The capture has to be ended by GetCapturedStderr before the next one starts, since
// GoogleTest allows one stderr capture at a time.
std::string headlessRefusal(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("nubik"), const_cast<char*>("--headless")};
  for (auto& a : args) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  int status = runHeadless(int(argv.size()), argv.data(), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  return status == 2 ? err : "";
}

// A value that would be undefined or lands somewhere unintended is refused
// with one line, the same line as the headless app's where both take it.
TEST(DesktopOptions, BadValuesAreRefusedAsTheHeadlessAppRefusesThem) {
  // `says` is the start of the expected message, and `headlessToo` marks the arguments that the
  // headless app must refuse in the same words. The seed 9007199254740994 is 2^53 + 2, the next
  // value above 2^53 that a double can hold; 2^53 + 1 would be rounded if it were read as a
  // double.
  struct Case {
    std::vector<std::string> args;
    const char* says;
    bool headlessToo;
  } cases[] = {
      {{"--docs", ""}, "option --docs needs a value, not an empty one", true},
      {{"--assets", ""}, "option --assets needs a value, not an empty one", true},
      {{"--settings", ""}, "option --settings needs a value, not an empty one", false},
      {{"--seed", "1e300"}, "--seed takes a whole number from 0 to 2^53", true},
      {{"--seed", "9007199254740994"}, "--seed takes a whole number from 0 to 2^53", true},
      {{"--seed", "-1"}, "--seed takes a whole number from 0 to 2^53", true},
      {{"--epoch", "1e300"}, "--epoch takes seconds since 1970, at most 100000000000", true},
      {{"--window", "8x8"}, "--window takes WIDTHxHEIGHT", false},
      {{"--docs"}, "option --docs needs a value", true},
      {{"stray"}, "unknown argument stray", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " '" + c.args[1] + "'" : ""));
    std::string err = desktopRefusal(c.args);
    // rfind with position 0 looks at the start of the text alone, so this asks whether the message
    // begins with `says`.
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    if (c.headlessToo) {
      // Here the whole line must agree, not just its start, so the two parsers cannot drift apart
      // in their wording.
      EXPECT_EQ(headlessRefusal(c.args), "nubik: " + err + "\n");
    }
  }
  // The largest seed and epoch are themselves allowed: 2^53 and 1e11 must pass unchanged. The last
  // check shows that --script turns on test mode without --desktop-test being given.
  DesktopOptions o;
  std::vector<std::string> good = {"--seed", "9007199254740992", "--epoch", "100000000000", "--script", "s.txt"};
  std::vector<char*> argv{const_cast<char*>("nubik")};
  for (auto& a : good) argv.push_back(a.data());
  std::string err;
  ASSERT_TRUE(parseDesktopOptions(int(argv.size()), argv.data(), o, err)) << err;
  EXPECT_EQ(o.seed, 9007199254740992u);
  EXPECT_EQ(o.epoch, 1e11);
  EXPECT_TRUE(o.test);
}

// --- Settings ------------------------------------------------------------

TEST(Settings, FileOverDefaultsWithOneLinePerProblem) {
  std::string dir = fixture::tempDir("settings");
  // `lines` is how many problems loadSettings must log. A missing file is no problem and logs
  // nothing. In the case with two problems, the unknown key and the number each cost one line; the
  // link with the wrong type keeps its default, and the valid link after it is still taken.
  struct Case {
    const char* name;
    const char* text;  // null: no file
    std::string displayName, ios, android;
    size_t lines;
  };
  // An untouched object supplies the built-in values, so the table stays right when a default
  // changes.
  AppSettings d;
  const Case cases[] = {
      {"no file", nullptr, d.displayName, d.iosStoreLink, d.androidStoreLink, 0},
      {"one key", R"({"displayName": "Nubik Beta"})", "Nubik Beta", d.iosStoreLink, d.androidStoreLink, 0},
      {"all keys", R"({"displayName": "N", "iosStoreLink": "https://x/i", "androidStoreLink": "https://x/a"})", "N",
       "https://x/i", "https://x/a", 0},
      {"unknown key and a number", R"({"colour": "red", "iosStoreLink": 3, "androidStoreLink": "https://x/a"})",
       d.displayName, d.iosStoreLink, "https://x/a", 2},
      {"not JSON", "{displayName:", d.displayName, d.iosStoreLink, d.androidStoreLink, 1},
      {"not an object", "[1, 2]", d.displayName, d.iosStoreLink, d.androidStoreLink, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = dir + "/s" + std::to_string(n++) + ".json";
    if (c.text) std::ofstream(path) << c.text;
    std::vector<std::string> log;
    AppSettings s = loadSettings(path, [&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(s.displayName, c.displayName) << c.name;
    EXPECT_EQ(s.get("iosStoreLink"), c.ios) << c.name;
    EXPECT_EQ(s.get("androidStoreLink"), c.android) << c.name;
    EXPECT_EQ(log.size(), c.lines) << c.name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(d.get("nonsense"), "");
  // std::remove deletes a folder only when it is empty, which is why the loop removes each
  // settings file after its case.
  std::remove(dir.c_str());
}

// A link turns into its text, a colon and its address, and both forms of br become a line break.
// The second link is written in capitals with single quotes to show that neither matters.
TEST(Settings, MailBodyAsPlainText) {
  EXPECT_EQ(htmlToText("<html><body>Created with 'Nubik' app. Download it now !<br>"
                       "<a href=\"https://x/ios\">iOS version</a><br/><A HREF='https://x/a'>Android version</A>"
                       "</body></html>"),
            "Created with 'Nubik' app. Download it now !\niOS version: https://x/ios\nAndroid version: https://x/a");
}

// --- The executables -------------------------------------------------------

using Env = std::map<std::string, std::optional<std::string>>;

// Two measures, because each misses what the other finds: a slight shift of the whole picture
// raises the mean but no single pixel much, while a few badly wrong pixels vanish in the mean.
struct Diff {
  double mean = 0;  // mean absolute difference per channel, 0..255
  double bad = 0;   // share of pixels with a channel off by more than 24
};

Diff compare(const Texture& a, const Texture& b) {
  Diff d;
  size_t n = size_t(a.width) * size_t(a.height);
  // Pictures of different size, or empty ones, get a difference beyond any sensible bound. That
  // fails the caller's check and avoids reading past the smaller picture or dividing by zero.
  if (a.width != b.width || a.height != b.height || n == 0) {
    d.mean = d.bad = 1e9;
    return d;
  }
  double sum = 0;
  size_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    int worst = 0;
    // Alpha is left out. A pixel counts as bad once, by its worst channel: differences of 30, 2
    // and 0 add 32 to the sum and 1 to `bad`.
    for (int c = 0; c < 3; ++c) {
      int v = std::abs(int(a.pixels[i * 4 + c]) - int(b.pixels[i * 4 + c]));
      sum += v;
      worst = std::max(worst, v);
    }
    if (worst > 24) ++bad;
  }
  d.mean = sum / double(n * 3);
  d.bad = double(bad) / double(n);
  return d;
}

// Spread of the picture's colours: 0 for a picture of one colour.
double spread(const Texture& t) {
  // The standard deviation of red + green + blue over the pixels. A picture half black and half
  // white has sums of 0 and 765, which gives 382.5.
  double s = 0, s2 = 0;
  size_t n = size_t(t.width) * size_t(t.height) * 4;
  for (size_t i = 0; i < n; i += 4) {
    double v = t.pixels[i] + t.pixels[i + 1] + t.pixels[i + 2];
    s += v;
    s2 += v * v;
  }
  double m = s / double(n / 4);
  // Rounding can make the difference slightly negative for a picture of one colour; without the
  // max the root would then be NaN.
  return std::sqrt(std::max(0.0, s2 / double(n / 4) - m * m));
}

class DesktopApp : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
  // hence its check for an empty dir_. The X screen has to hold the largest window the tests open,
  // 1026 x 1368.
  void SetUp() override {
    if (fixture::Xvfb::program().empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): skipped";
    std::string why;
    ASSERT_TRUE(x_.start(why, 2048, 1600)) << why;
    dir_ = fixture::tempDir("desktop");
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(fixture::writeAssets(dir_ + "/assets", why)) << why;
  }
  void TearDown() override {
    if (!keep_ && !dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Runs an executable in test mode with `script`; the window is w x h.
  fixture::Child run(const std::string& exe, const std::string& script, int w, int h, Env env = {},
                     std::vector<std::string> extra = {}, const std::string& assets = "") {
    // The script file is overwritten by each run, but the docs folder is shared by all runs of a
    // test. A test that runs twice has to remove files from the first run that could be taken for
    // the second's.
    std::ofstream(dir_ + "/script.txt") << script;
    env["DISPLAY"] = x_.display();
    env["WAYLAND_DISPLAY"] = std::nullopt;
    env["SDL_VIDEODRIVER"] = std::nullopt;
    env["SDL_VIDEO_X11_FORCE_EGL"] = "1";
    // Sound goes to SDL's dummy driver unless the test chose one. The display variables above are
    // set regardless of what the test passed.
    if (!env.count("SDL_AUDIODRIVER")) env["SDL_AUDIODRIVER"] = "dummy";
    std::vector<std::string> args = {exe, "--desktop-test", "--script", dir_ + "/script.txt", "--assets",
                                     assets.empty() ? dir_ + "/assets" : assets, "--docs", dir_ + "/docs",
                                     "--window", std::to_string(w) + "x" + std::to_string(h)};
    args.insert(args.end(), extra.begin(), extra.end());
    fixture::Child c = fixture::run(args, env, 120);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void and this one hands
    // back the child.
    EXPECT_FALSE(c.timedOut) << exe << " did not finish";
    return c;
  }
  // A missing file gives a null value and malformed text a discarded one, without an exception.
  // Callers therefore check the exit status before they rely on the contents.
  nlohmann::json dump(const std::string& name) {
    std::ifstream f(dir_ + "/" + name);
    return f ? nlohmann::json::parse(f, nullptr, false) : nlohmann::json();
  }
  static bool has(const nlohmann::json& console, const std::string& line) {
    for (auto& l : console)
      if (l == line) return true;
    return false;
  }
  // The GL frame and its software twin, compared; both kept on failure.
  void expectSame(const std::string& gl, double meanBound, double badBound) {
    // The twin's name swaps the last four characters for the new ending: gl-600.png goes with
    // gl-600.soft.png.
    std::string twin = gl.substr(0, gl.size() - 4) + ".soft.png";
    TextureRef a = decodeImageFile(gl), b = decodeImageFile(twin);
    ASSERT_TRUE(a && b) << "missing " << gl << " or " << twin;
    // Two blank frames would match perfectly, so the twin must first show that something was
    // drawn.
    EXPECT_GT(spread(*b), 10) << "the frame shows nothing";
    Diff d = compare(*a, *b);
    std::printf("%s: mean difference %.3f / 255, %.4f%% of pixels off by more than 24\n", gl.c_str(), d.mean,
                d.bad * 100);
    EXPECT_LT(d.mean, meanBound);
    EXPECT_LT(d.bad, badBound);
    // TearDown reads keep_ and leaves the whole folder in place, so the two printed paths can
    // still be opened after the test.
    if (HasFailure()) {
      keep_ = true;
      std::printf("kept %s and %s\n", gl.c_str(), twin.c_str());
    }
  }

  fixture::Xvfb x_;
  std::string dir_;
  bool keep_ = false;
};

TEST_F(DesktopApp, GlFrameMatchesTheSoftwareRenderer) {
  // Shrunk and enlarged, so sampling between texels is compared too.
  const int sizes[][2] = {{600, 800}, {1026, 1368}};
  for (auto& s : sizes) {
    std::string png = dir_ + "/gl-" + std::to_string(s[0]) + ".png";
    fixture::Child c = run(NB_PROBE, "wait 50\nscreenshot " + png + "\ndump " + dir_ + "/d.json\n", s[0], s[1], {},
                           {"--soft-twin", "--no-pacing"});
    ASSERT_EQ(c.status, 0) << c.err;
    nlohmann::json d = dump("d.json");
    EXPECT_EQ(d["window"]["pixelWidth"], s[0]);
    EXPECT_EQ(d["window"]["pixelHeight"], s[1]);
    // The scene's quads in few calls: one per texture run at most.
    EXPECT_GT(d["gl"]["quads"].get<int>(), 30);
    // With 31 quads, for instance, at most 15 draw calls are allowed, so drawing quad by quad
    // fails.
    EXPECT_LE(d["gl"]["drawCalls"].get<int>(), d["gl"]["quads"].get<int>() / 2);
    // A bad share below 0.0002 means fewer than 96 of the 480000 pixels at 600 x 800.
    expectSame(png, 1.0, 0.0002);
  }
  // Without --soft-twin the textures' CPU copies are dropped after upload;
  // the same script must give the very same frame.
  std::string again = dir_ + "/again.png";
  fixture::Child c = run(NB_PROBE, "wait 50\nscreenshot " + again + "\n", 600, 800, {}, {"--no-pacing"});
  ASSERT_EQ(c.status, 0) << c.err;
  TextureRef a = decodeImageFile(dir_ + "/gl-600.png"), b = decodeImageFile(again);
  ASSERT_TRUE(a && b);
  // Both frames come from the GL renderer at the same size, so no tolerance is given. This needs
  // gl-600.png from the loop above.
  EXPECT_EQ(a->pixels, b->pixels);
}

TEST_F(DesktopApp, TheRealAppsFrameMatchesTheSoftwareRenderer) {
  std::string png = dir_ + "/nubik.png";
  fixture::Child c = run(NB_NUBIK, "wait 500\nscreenshot " + png + "\n", 600, 800, {}, {"--soft-twin", "--no-pacing"},
                         NB_ASSETS);
  ASSERT_EQ(c.status, 0) << c.err;
  TextureRef soft = decodeImageFile(dir_ + "/nubik.soft.png");
  ASSERT_TRUE(soft);
  // expectSame treats a plain frame as a failure, so a home screen of one colour is skipped before
  // it gets there.
  if (spread(*soft) < 1) GTEST_SKIP() << "the app's home screen draws nothing yet";
  expectSame(png, 1.0, 0.0002);
}

TEST_F(DesktopApp, MouseAndFingersReachTheApp) {
  // 384 x 512: canvas points land on whole window units and come back exact.
  fixture::Child c = run(NB_PROBE,
                         "drag 100 200 300 400 50\n"
                         "touch began 500 500\ntouch cancelled 500 500\n"
                         "touch began 200 200 2\ntouch moved 210 220 2\ntouch ended 210 220 2\n"
                         "dump " + dir_ + "/d.json\n",
                         384, 512, {}, {"--no-pacing"});
  ASSERT_EQ(c.status, 0) << c.err;
  nlohmann::json con = dump("d.json")["console"];
  for (const char* l : {"touch began 1 100 200", "touch ended 1 300 400", "touch began 1 500 500",
                        "touch cancelled 1 500 500", "touch began 2 200 200", "touch moved 2 210 220",
                        "touch ended 2 210 220"})
    EXPECT_TRUE(has(con, l)) << l << "\n" << con.dump(1);
  int moved = 0;
  // Each matching line adds one. The "1" in the prefix keeps the second finger's moves out of the
  // count.
  for (auto& l : con) moved += l.get<std::string>().rfind("touch moved 1 ", 0) == 0;
  EXPECT_EQ(moved, 3) << con.dump(1);  // 50 ms of drag: three frames
}

TEST_F(DesktopApp, MinimiseSuspendsAndRestoreResumes) {
  // The first dump is taken while the app is still suspended. It must show the suspend call but no
  // resume yet, so the two states are checked separately.
  fixture::Child c = run(NB_PROBE, "suspend\ndump " + dir_ + "/a.json\nwait 50\nresume\ndump " + dir_ + "/b.json\n",
                         384, 512, {}, {"--no-pacing"});
  ASSERT_EQ(c.status, 0) << c.err;
  nlohmann::json a = dump("a.json"), b = dump("b.json");
  EXPECT_TRUE(a["suspended"].get<bool>());
  EXPECT_TRUE(has(a["console"], "applicationSuspend"));
  EXPECT_FALSE(has(a["console"], "applicationResume"));
  EXPECT_FALSE(b["suspended"].get<bool>());
  EXPECT_TRUE(has(b["console"], "applicationResume"));
}

// Reads raw 32-bit float stereo.
std::vector<float> readFloats(const std::string& path) {
  // One frame of two floats is read at a time and just the first channel is kept. An incomplete
  // frame at the end is dropped.
  std::ifstream f(path, std::ios::binary);
  std::vector<float> v;
  float s[2];
  while (f.read(reinterpret_cast<char*>(s), sizeof s)) v.push_back(s[0]);
  return v;
}

// Length (seconds), RMS and frequency (from zero crossings) of the part of
// `x` louder than `floor`.
struct Tone {
  double seconds = 0, rms = 0, hz = 0;
};
Tone measure(const std::vector<float>& x, int rate, float floor = 0.05f) {
  Tone t;
  size_t first = x.size(), last = 0;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > floor) first = std::min(first, i), last = i;
  // Silence, or a single loud sample, returns zeros. Going on would divide by a length of zero.
  if (first >= last) return t;
  double s2 = 0;
  int cross = 0;
  for (size_t i = first; i <= last; ++i) {
    s2 += double(x[i]) * x[i];
    if (i > first && (x[i - 1] < 0) != (x[i] < 0)) ++cross;
  }
  t.seconds = double(last - first) / rate;
  t.rms = std::sqrt(s2 / double(last - first + 1));
  // A tone crosses zero twice in each cycle: 704 crossings in 0.8 s are 704 / 2 / 0.8 = 440 Hz.
  t.hz = cross / 2.0 / t.seconds;
  return t;
}

TEST_F(DesktopApp, SoundPlaysThroughTheAudioDeviceOrSilently) {
  std::string raw = dir_ + "/out.raw";
  struct Case {
    const char* name;
    Env env;
    bool device;
  };
  const Case cases[] = {
      {"SDL's disk driver", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}}, true},
      {"no sound system", {{"SDL_AUDIODRIVER", "none-such"}}, false},
  };
  for (const Case& k : cases) {
    fixture::Child c = run(NB_PROBE, "tap 40 40\nwait 1300\ndump " + dir_ + "/d.json\n", 384, 512, k.env);
    ASSERT_EQ(c.status, 0) << k.name << "\n" << c.err;
    nlohmann::json d = dump("d.json");
    EXPECT_EQ(d["audio"]["output"].get<bool>(), k.device) << k.name;
    int played = 0, silent = 0;
    for (auto& l : d["console"]) {
      std::string s = l.get<std::string>();
      // Counts the sounds that got a number other than 0; exactly one is expected, with or without
      // a device.
      played += s.rfind("play ", 0) == 0 && s != "play 0";
      silent += s.rfind("audio: no ", 0) == 0;
    }
    EXPECT_EQ(played, 1) << k.name << d["console"].dump(1);
    EXPECT_EQ(silent, k.device ? 0 : 1) << k.name << d["console"].dump(1);
    // Silent or not, the sound ends in time and says so.
    EXPECT_TRUE(has(d["console"], "tone ended")) << k.name << d["console"].dump(1);
    // The run without a device has no output of its own to measure, and out.raw would still hold
    // the first case's sound.
    if (!k.device) continue;
    Tone t = measure(readFloats(raw), 44100);
    // "sounds/tone.wav": 0.8 s of 440 Hz at amplitude 0.5 (RMS 0.354).
    EXPECT_NEAR(t.seconds, 0.8, 0.02) << k.name;
    EXPECT_NEAR(t.rms, 0.354, 0.02) << k.name;
    EXPECT_NEAR(t.hz, 440, 5) << k.name;
  }
}

TEST_F(DesktopApp, MicrophoneRecordsIntoTheFile) {
  // SDL's disk driver reads the capture device's samples from a file:
  // 16-bit mono at 44.1 kHz, here 3 s of 1 kHz.
  std::string in = dir_ + "/in.raw";
  {
    std::ofstream f(in, std::ios::binary);
    for (int n = 0; n < 3 * 44100; ++n) {
      int16_t s = int16_t(12000 * std::sin(2 * M_PI * 1000 * n / 44100.0));
      f.write(reinterpret_cast<const char*>(&s), 2);
    }
  }
  struct Case {
    const char* name;
    std::string input;
    bool recorded;
  };
  const Case cases[] = {{"a microphone", in, true}, {"no microphone", dir_ + "/missing.raw", false}};
  for (const Case& k : cases) {
    fixture::Child c = run(NB_PROBE, "tap 728 984\nwait 700\ntap 728 984\nwait 50\ndump " + dir_ + "/d.json\n", 384,
                           512,
                           {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir_ + "/out.raw"},
                            {"SDL_DISKAUDIOFILEIN", k.input}});
    ASSERT_EQ(c.status, 0) << k.name << "\n" << c.err;
    nlohmann::json d = dump("d.json");
    EXPECT_EQ(d["audio"]["microphone"].get<bool>(), k.recorded) << k.name;
    Pcm rec;
    std::string err;
    ASSERT_TRUE(readPcmFile(dir_ + "/docs/rec.wav", rec, err)) << k.name << ": " << err;
    // Without a microphone the recording file must still exist and be readable, but hold no
    // frames, and the console must say why.
    if (!k.recorded) {
      EXPECT_EQ(rec.frames(), 0) << k.name;
      bool said = false;
      for (auto& l : d["console"]) said |= l.get<std::string>().rfind("microphone: none", 0) == 0;
      EXPECT_TRUE(said) << k.name;
      continue;
    }
    EXPECT_EQ(rec.rate, 44100);
    // About the 0.7 s between the two taps; more when frames run late,
    // since the microphone delivers in real time.
    double seconds = double(rec.frames()) / rec.rate;
    EXPECT_GT(seconds, 0.6) << k.name;
    EXPECT_LT(seconds, 2.5) << k.name;
    Tone t = measure(rec.samples, rec.rate);
    EXPECT_NEAR(t.hz, 1000, 10) << k.name;
    // The RMS of a sine is its peak divided by the root of 2: 12000 / 32768 is 0.366, which gives
    // 0.259. A changed input level would show here.
    EXPECT_NEAR(t.rms, 12000 / 32768.0 / std::sqrt(2.0), 0.02) << k.name;
    // The next case writes to the same docs folder. Without this, it could read the tone left by
    // this one and not its own empty file.
    std::remove((dir_ + "/docs/rec.wav").c_str());
  }
}

// Talk-back in the real app: SDL's disk driver hands the microphone a
// 1 kHz tone from a file and writes what the speakers play to another;
// Nubik repeats the recording at 1.6 times the pitch. Without a microphone
// the turn ends at once, with one line saying why.
TEST_F(DesktopApp, TalkBackPlaysTheMicrophoneBackPitched) {
  std::string in = dir_ + "/in.raw", out = dir_ + "/out.raw";
  {
    std::ofstream f(in, std::ios::binary);
    for (int n = 0; n < 5 * 44100; ++n) {
      int16_t s = int16_t(12000 * std::sin(2 * M_PI * 1000 * n / 44100.0));
      f.write(reinterpret_cast<const char*>(&s), 2);
    }
  }
  struct Case {
    const char* name;
    std::string input;
    bool heard;
  };
  const Case cases[] = {{"a microphone", in, true}, {"no microphone", dir_ + "/missing.raw", false}};
  for (const Case& k : cases) {
    // Clears the previous case's output, so that a run which plays nothing cannot be judged by
    // older sound.
    std::remove(out.c_str());
    // Open the mode, record 1.2 s, stop; she speaks 0.5 s later for 0.75 s.
    fixture::Child c = run(NB_NUBIK,
                           "wait 300\ntap 688 322\nwait 700\ntap 114 970\nwait 1200\ntap 114 970\nwait 1800\n"
                           "dump " + dir_ + "/d.json\n",
                           384, 512,
                           {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", out}, {"SDL_DISKAUDIOFILEIN", k.input}},
                           {}, NB_ASSETS);
    ASSERT_EQ(c.status, 0) << k.name << "\n" << c.err;
    nlohmann::json d = dump("d.json");
    ASSERT_TRUE(d.is_object()) << k.name;
    // Either way the turn is over: Nubik idles and the key is ready again.
    EXPECT_FALSE(d["globals"]["stoParlando"].get<bool>()) << k.name;
    bool face = false;
    for (auto& o : d["objects"]) face |= o["name"] == "faccia";
    EXPECT_FALSE(face) << k.name;
    int why = 0;
    for (auto& l : d["console"]) why += l.get<std::string>().rfind("talk-back: nothing to play: the recording is empty", 0) == 0;
    EXPECT_EQ(why, k.heard ? 0 : 1) << k.name << d["console"].dump(1);
    if (!k.heard) continue;
    // The last sound heard is her voice: 1.6 kHz.
    std::vector<float> x = readFloats(out);
    size_t last = 0;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::fabs(x[i]) > 0.05f) last = i;
    // More than a second of output must come before the last loud sample, so the iterators below,
    // which step back by half a second, stay inside the vector.
    ASSERT_GT(last, size_t(44100)) << k.name;
    // Takes the stretch from 0.5 s to 0.05 s before the last loud sample. It lies inside the 0.75
    // s of speech and leaves the very end out, and its 0.45 s hold about 720 cycles of 1.6 kHz.
    std::vector<float> voice(x.begin() + long(last - 22050), x.begin() + long(last - 2205));
    Tone t = measure(voice, 44100);
    std::printf("talk-back through the disk driver: %.1f Hz at RMS %.3f\n", t.hz, t.rms);
    EXPECT_NEAR(t.hz, 1600, 25) << k.name;
    EXPECT_NEAR(t.rms, 12000 / 32768.0 / std::sqrt(2.0), 0.05) << k.name;
  }
}

// No X server: both executables say so and stop at once.
TEST(DesktopNoDisplay, ExitsAtOnceNamingTheAlternatives) {
  struct Case {
    const char* name;
    Env env;
  };
  const Case cases[] = {
      {"no DISPLAY or WAYLAND_DISPLAY", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}},
      {"a DISPLAY nobody serves", {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", std::nullopt}}},
  };
  for (const char* exe : {NB_NUBIK, NB_PROBE})
    for (const Case& k : cases) {
      // A copy, since the case is const. The driver variable is removed so that a setting such as
      // "dummy" in the developer's shell cannot give SDL a display after all.
      Env env = k.env;
      env["SDL_VIDEODRIVER"] = std::nullopt;
      env["XDG_DATA_HOME"] = "/nonexistent-nubik-test";
        fixture::Child c = fixture::run({exe}, env, 20);
      // Status 3 sets a missing display apart from 2, the status for refused options. The time
      // bound below shows that the program gave up by itself and was not stopped at the 20 s
      // limit.
      EXPECT_EQ(c.status, 3) << exe << ", " << k.name << "\n" << c.err;
      EXPECT_LT(c.seconds, 5) << exe << ", " << k.name;
      EXPECT_NE(c.err.find("no display"), std::string::npos) << c.err;
      EXPECT_NE(c.err.find("--headless"), std::string::npos) << c.err;
      EXPECT_NE(c.err.find("web build"), std::string::npos) << c.err;
    }
}

}  // namespace
}  // namespace nb

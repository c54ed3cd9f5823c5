// The headless runner end to end: options, script errors and their exit
// status, screenshots and dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/app.h"
#include "engine/engine.h"
#include "engine/host.h"
#include "engine/render/image_io.h"
#include "platform/headless/headless.h"
#include "platform/headless/runner.h"

using namespace nb;
namespace fs = std::filesystem;

namespace {

// A tiny app: one scene with a named square that moves when tapped.
struct Square : Scene {
  void create() override {
    // The position is the rectangle's centre, so it covers 60 to 140 on both axes.
    Ref r = eng->newRect(view, 100, 100, 80, 80);
    r->name = "square";
    r->fill = Color{1, 0, 0, 1};
    r->onTouch = [r](const TouchEvent& ev) {
      // Only the start of a touch moves the square, so one tap adds exactly 10 although it also
      // delivers an end.
      if (ev.phase == Phase::Began) r->x += 10;
      return true;
    };
    eng->print("square ready");
  }
};

struct TinyApp : App {
  Engine& e;
  explicit TinyApp(Engine& en) : e(en) {}
  void start(const LaunchOptions&) override {
    // The scene must be registered before it is requested, since gotoScene builds it through this
    // factory.
    e.addScene("only", [](Engine&) { return std::make_unique<Square>(); });
    e.gotoScene("only");
  }
  // Prints each event's name, which lets a test read the order of events from the console.
  void systemEvent(const std::string& t) override { e.print(t); }
  nlohmann::json globals() const override { return {{"answer", 42}}; }
};

std::unique_ptr<App> makeTiny(Engine& e) { return std::make_unique<TinyApp>(e); }

struct Dir {
  fs::path p;
  Dir() {
    // The name comes from the running test, so a Dir can only be made inside one. Anything left in
    // that directory by an earlier run is removed first.
    p = fs::temp_directory_path() / ("nb_runner_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(p);
    fs::create_directories(p);
  }
  ~Dir() { fs::remove_all(p); }
  std::string file(const std::string& n, const std::string& text = "") const {
    std::string f = (p / n).string();
    // Without text only the path is returned and no file is made, which suits output files and a
    // deliberately missing script.
    if (!text.empty()) std::ofstream(f) << text;
    return f;
  }
};

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char name[] = "nubik";
  argv.push_back(name);
  // The pointers lead into args' own strings. It is taken by value, so they are writable and stay
  // valid until runHeadless returns.
  for (auto& a : args) argv.push_back(a.data());
  return runHeadless((int)argv.size(), argv.data(), &makeTiny);
}

} // namespace

TEST(Runner, ScriptWritesScreenshotAndDump) {
  Dir d;
  std::string png = d.file("shot.png"), json = d.file("dump.json");
  std::string script = d.file("s.txt", "wait 100\ntap 100 100\nsuspend\nresume\nclock +60\n"
                                       "screenshot " + png + "\ndump " + json + "\n");
  ASSERT_EQ(run({"--headless", "--docs", d.p.string(), "--epoch", "1000", "--screen", "384x512", "--script", script}), 0);
  ASSERT_TRUE(fs::exists(png));
  EXPECT_GT(fs::file_size(png), 100u);
  std::ifstream f(json);
  auto j = nlohmann::json::parse(f);
  EXPECT_EQ(j["scene"], "only");
  EXPECT_EQ(j["globals"]["answer"], 42);
  // The wait of 100 ms is 6 frames of 1000 / 60 ms. Suspend, resume and the clock command add
  // none.
  EXPECT_NEAR(j["clock"]["ms"].get<double>(), 8 * 1000.0 / 60, 1e-6); // 6 frames + 2 for the tap
  // The epoch starts at 1000 and advances with the frames, and the script's +60 moves it by 60
  // seconds without touching the ms clock.
  EXPECT_NEAR(j["clock"]["epoch"].get<double>(), 1000 + 8 / 60.0 + 60, 1e-6);
  ASSERT_EQ(j["objects"].size(), 1u);
  EXPECT_EQ(j["objects"][0]["name"], "square");
  EXPECT_FLOAT_EQ(j["objects"][0]["x"].get<float>(), 110);
  EXPECT_EQ(j["objects"][0]["visible"], true);
  for (const char* k : {"channels", "timers", "notifications", "alert", "console"}) EXPECT_TRUE(j.contains(k)) << k;
  // The app's own lines, in order (the engine may add warnings about the asset tree).
  std::vector<std::string> mine;
  for (auto& l : j["console"]) {
    std::string s = l;
    if (s.rfind("fonts:", 0) != 0) mine.push_back(s);
  }
  EXPECT_EQ(mine, (std::vector<std::string>{"square ready", "applicationStart", "applicationSuspend",
                                            "applicationResume"}));
}

TEST(Runner, BadOptionsAndScriptsExitWithStatusTwo) {
  Dir d;
  std::string bad = d.file("bad.txt", "wait 10\nfly away\n");
  std::string noAlert = d.file("alert.txt", "alert 1\n");
  // In the first script line one is valid and line two fails. The second answers an alert while
  // the app shows none.
  struct Case { std::vector<std::string> args; } cases[] = {
      {{"--headless", "--script", bad}},
      {{"--headless", "--script", noAlert}},
      {{"--headless", "--script", d.file("missing.txt")}},
      {{"--headless", "--screen", "big"}},
      {{"--headless", "--tall", "maybe"}},
      {{"--headless", "--platform", "amiga"}},
      {{"--headless", "--seed"}},
      {{"--headless", "--docs", ""}},
      {{"--headless", "--assets", ""}},
      {{"--headless", "--frobnicate", "1"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> a = c.args;
    // Appended after each case, so an empty --docs must fail even though a usable one follows, and
    // --seed is followed by --docs rather than by the end of the arguments.
    a.push_back("--docs");
    a.push_back(d.p.string());
    EXPECT_EQ(run(a), 2) << a[1] << " " << (a.size() > 2 ? a[2] : "");
  }
}

TEST(Runner, CaptureOfACanvasRectangleToJpeg) {
  Dir d;
  HeadlessConfig c;
  c.docs = d.p.string();
  c.echo = false;
  c.screenW = 384, c.screenH = 512; // half size: the capture still takes canvas units
  HeadlessPlatform plat(c);
  Host host(plat, HostOptions{});
  // Set after the host is built, because it calls the host, while the host itself needs the
  // platform first. It must be in place before captureScreen is used.
  plat.capture = [&](float x, float y, float w, float h, Image& out) {
    return host.capture(x, y, w, h, c.screenW, c.screenH, out);
  };
  host.launch(&makeTiny, {});
  host.frame();
  Image img;
  ASSERT_TRUE(plat.captureScreen(60, 60, 80, 80, img)); // exactly the red square
  // 384 pixels show 768 canvas units, so 80 units become 40 pixels.
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(img.height, 40);
  std::string jpg = d.file("card.jpg");
  ASSERT_TRUE(writeJpeg(img, 0, 0, img.width, img.height, jpg, 90));
  TextureRef back = decodeImageFile(jpg);
  ASSERT_TRUE(back);
  const uint8_t* mid = &back->pixels[(20 * back->width + 20) * 4];
  // JPEG is lossy, so the centre pixel is checked for nearly pure red instead of exact values.
  EXPECT_GT(mid[0], 230);
  EXPECT_LT(mid[1], 25);
  EXPECT_LT(mid[2], 25);
  // x = 900 is beyond the canvas width of 768, and the capture reports failure.
  EXPECT_FALSE(plat.captureScreen(900, 900, 10, 10, img)); // off the canvas
}

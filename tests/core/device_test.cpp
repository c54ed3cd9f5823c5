// Values start-up works out from the device: scale factors, the recording
// file name, the tall rule and the first sad flag.
#include "tests/support/core_helpers.h"

#include "engine/viewport.h"

using nbtest::CoreFixture;

TEST(Scale, WorkedResults) {
  struct Row {
    int w, h;
    bool tall;
    double scX, scY;
  } rows[] = {
      {768, 1024, false, 1, 1},
      {1536, 2048, false, 1, 1},
      {640, 960, false, 1, 0.8889},
      {450, 800, false, 1, 0.75},
      {640, 1136, true, 1.1835, 0.889},
      // The canvas's own shape: both 1, except slightly smaller screens
      // (768/width between 1 and 1.1), which keep that value.
      {720, 960, false, 768.0 / 720, 768.0 / 720},
      {600, 800, false, 1, 1},
      {1242, 2688, true, 0.889 * (768.0 / 1242) / (1024.0 / 2688), 0.889},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
    nb::Scale s = nb::computeScale(r.w, r.h, r.tall);
    EXPECT_NEAR(s.scX, r.scX, 1e-4);
    EXPECT_NEAR(s.scY, r.scY, 1e-4);
    if (r.tall) {
      EXPECT_EQ(s.scY, 0.889);
    } else {
      // Clamping changes only the overall size, never the proportion.
      EXPECT_NEAR(s.scX / s.scY, (768.0 / r.w) / (1024.0 / r.h), 1e-9);
    }
  }
}

TEST(Device, TallOnlyOnIosAtOnePointSeven) {
  EXPECT_TRUE(nb::isTallScreen("ios", 640, 1136));
  EXPECT_TRUE(nb::isTallScreen("ios", 1000, 1700));
  EXPECT_FALSE(nb::isTallScreen("ios", 1000, 1699));
  EXPECT_FALSE(nb::isTallScreen("ios", 768, 1024));
  EXPECT_FALSE(nb::isTallScreen("android", 640, 1136));
  EXPECT_FALSE(nb::isTallScreen("simulator", 640, 1136));
}

TEST(Device, RecordingFileName) {
  struct Row {
    const char* platform;
    bool simulator;
    const char* name;
    std::vector<std::string> console;
  } rows[] = {
      {"simulator", true, "audiofile.aif", {}},
      {"android", true, "audiofile.aif", {}}, // the simulator wins
      {"ios", false, "audiofile.aif", {}},
      {"android", false, "audiofile.wav", {}},
      {"linux", false, "audiofile", {"Unknown OS linux"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.platform);
    nb::DeviceInfo d;
    d.platformName = r.platform;
    d.isSimulator = r.simulator;
    std::vector<std::string> lines;
    EXPECT_EQ(nb::recordingFileName(d, [&](const std::string& l) { lines.push_back(l); }), r.name);
    EXPECT_EQ(lines, r.console);
  }
}

TEST_F(CoreFixture, StartUpTakesDeviceFlagsAndFirstSadFlag) {
  plat.info.platformName = "other";
  plat.info.isSimulator = false;
  plat.info.isAndroid = true;
  plat.info.isTall = true;
  plat.info.pixelWidth = 640;
  plat.info.pixelHeight = 1136;
  nlohmann::json file = nb::recordToJson(nb::defaultRecord([] { return 1.7e9; }));
  file["levelSalute"] = 10;
  file["levelFelicita"] = 10;
  file["levelEnerigia"] = 10;
  file["levelFame"] = 10; // 40 in all: sad
  nbtest::writeAll(dir.file("myTable.json"), file.dump());
  auto a = launch();
  EXPECT_EQ(plat.lines, (std::vector<std::string>{"Unknown OS other", "audiofile"}));
  EXPECT_EQ(a->dataFileName, "audiofile");
  EXPECT_TRUE(a->isAndroid);
  // A tall screen past 2:3 shows the canvas in 2:3 (the tall rule's
  // pictures would be wider than the screen): 640 x 960 of its 640 x 1136.
  EXPECT_NEAR(a->scX, 1.000125, 1e-6);
  EXPECT_EQ(a->scY, 0.889);
  EXPECT_TRUE(a->sonoTriste);

  auto g = a->coreGlobals();
  for (const char* k : {"levelSalute", "levelFelicita", "levelEnerigia", "levelFame", "countJigsaw", "sonoTriste",
                        "scX", "scY", "dataFileName", "isAndroid"})
    EXPECT_TRUE(g.contains(k)) << k;
  EXPECT_EQ(g["levelFame"], 10);
  EXPECT_EQ(g["dataFileName"], "audiofile");

  // Fifty exactly is not sad.
  nb::Record r;
  r.levelSalute = 20;
  r.levelFelicita = 10;
  r.levelEnerigia = 10;
  r.levelFame = 10;
  EXPECT_FALSE(nb::firstSonoTriste(r));
  r.levelFame = 9.5;
  EXPECT_TRUE(nb::firstSonoTriste(r));
}

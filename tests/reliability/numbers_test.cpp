// Numbers from scripts, options, descriptors and clocks that no conversion
// can hold are refused (or bounded) before they are converted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/record.h"
#include "engine/sheet.h"
#include "engine/utc.h"
#include "tests/engine/fake.h"
#include "engine/script.h"
#include "platform/headless/runner.h"

using namespace nb;

TEST(Numbers, ScriptLinesOutOfRangeAreRefused) {
  const char* bad[] = {"frames 1e10", "wait 1e12", "alert 1e10", "clock -1e20", "clock =1e300", "clock +-5",
                       "drag 0 0 10 10 1e12", "tap 1e300 5", "touch began 1 1 1e12", "touch moved 5 -1e40",
                       "touch began 1 1 2.5", "alert 0"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::vector<ScriptCommand> cmds;
    std::string err;
    // A good first line puts the bad one second, so the prefix checked next shows that the error
    // names the line that failed.
    EXPECT_FALSE(parseScript(std::string("wait 10\n") + line + "\n", cmds, err));
    EXPECT_EQ(err.rfind("script line 2: ", 0), 0u) << err;
  }
  std::vector<ScriptCommand> cmds;
  std::string err;
  // Large values of the same commands pass, so the refusals above come from the bounds: frames
  // 6000000 is taken where frames 1e10 is not.
  EXPECT_TRUE(parseScript("frames 6000000\nwait 100000000\nclock -100000000000\nclock =100000000000\n"
                          "touch began -1000000 1000000 1000000\nalert 1000\n",
                          cmds, err))
      << err;
}

TEST(Numbers, OptionsOutOfRangeAreRefused) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--epoch", "1e300"},
                                        {"--epoch", "-1"}, {"--seed", "1e30"}, {"--seed", "2.5"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // argv holds pointers into the strings of args, so args must outlive the call and stay
    // unchanged until it returns.
    std::vector<char*> argv{const_cast<char*>("nubik"), const_cast<char*>("--headless")};
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    EXPECT_EQ(runHeadless(int(argv.size()), argv.data(), nullptr), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nubik: " + args[0]), std::string::npos);
  }
}

TEST(Numbers, SheetDescriptorValuesOutOfRangeAreRefused) {
  auto frame = [](nlohmann::json f) {
    nlohmann::json d = {{"sheet", {{"sheetContentWidth", 64}, {"sheetContentHeight", 64}, {"frames", {f}}}}};
    return d;
  };
  const nlohmann::json ok = {{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}};
  // The base frame must parse first; only then does a throw below come from the one field
  // replaced.
  EXPECT_NO_THROW(SheetDescriptor::parse(frame(ok)));
  // Fitting an int is not enough: 2147483647 fits but is refused as a width, and 0.5 is in range
  // but not whole.
  for (auto [key, v] : std::vector<std::pair<const char*, double>>{
           {"width", 2.6e124}, {"width", 2147483647}, {"x", -1e10}, {"height", -1}, {"y", 0.5}}) {
    SCOPED_TRACE(std::string(key) + " " + std::to_string(v));
    nlohmann::json f = ok;
    f[key] = v;
    EXPECT_THROW(SheetDescriptor::parse(frame(f)), std::runtime_error);
  }
  nlohmann::json d = frame(ok);
  d["sheet"]["sheetContentWidth"] = 1e300;
  EXPECT_THROW(SheetDescriptor::parse(d), std::runtime_error);
}

// A frame whose corner plus size passes the integer range (which the sheet
// reader refuses, but a sheet can be made in code) is drawn without an
// overflow, where it lies.
TEST(Numbers, FlattenerAddsFrameCornerAndSizeWithoutOverflow) {
  FakePlatform p;
  Engine e(p);
  auto sheet = std::make_shared<Sheet>();
  sheet->path = "imgs/huge.png";
  sheet->tex = std::make_shared<Texture>();
  sheet->tex->width = sheet->tex->height = 4;
  sheet->tex->pixels.assign(64, 255);
  Frame f;
  // The far edge is 2147483000 + 2147483647 = 4294966647; wrapped to 32 bits it would be -649,
  // left of the near edge, and the last check would fail.
  f.x = f.y = 2147483000;
  f.width = f.height = 2147483647;
  sheet->frames.push_back(f);
  sheet->contentWidth = sheet->contentHeight = 4;
  e.newImage(nullptr, sheet, 1, 10, 10);
  DrawList dl;
  e.buildDrawList(dl, 768, 1024);
  ASSERT_EQ(dl.quads.size(), 1u);
  EXPECT_GT(dl.quads[0].u[1], dl.quads[0].u[0]);
}

TEST(Numbers, ClockReadingsAreBoundedBeforeConversion) {
  EXPECT_EQ(wholeSeconds(1e300), int64_t(kMaxSeconds));
  EXPECT_EQ(wholeSeconds(-1e20), -int64_t(kMaxSeconds));
  // NaN compares false with every bound, so clamping by comparison alone would let it through to
  // the conversion.
  EXPECT_EQ(wholeSeconds(NAN), 0);
  EXPECT_EQ(wholeSeconds(1798000000.9), 1798000000);
  // Rounding goes down, not toward zero: a plain cast would give 0 here.
  EXPECT_EQ(wholeSeconds(-0.5), -1);
  // 1798078508 is 20811 whole days of 86400 seconds plus 8108 seconds, which is 02:15:08.
  EXPECT_EQ(isoUtc(1798078508), "2026-12-24T02:15:08Z");
  EXPECT_EQ(isoUtc(1e300), isoUtc(kMaxSeconds));
  EXPECT_EQ(isoUtc(NAN), "1970-01-01T00:00:00Z");
}

#ifdef NB_SANITIZED
// The sanitizer build stops at a float-to-integer conversion out of range,
// which the sanitizer's "undefined" group leaves out.
TEST(NumbersDeathTest, SanitizerBuildStopsAtFloatCastOverflow) {
  // volatile keeps the compiler from working out the conversion beforehand, so it happens at run
  // time where the sanitizer sees it.
  volatile double big = 1e10;
  // The statement runs in a child process whose error output is matched, so the abort does not end
  // the test run.
  EXPECT_DEATH(
      {
        volatile int i = int(big);
        (void)i;
      },
      "outside the range of representable values");
}
#endif

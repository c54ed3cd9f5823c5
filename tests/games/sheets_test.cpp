// The dance's and the jigsaw's pictures as the scenes load them: every sheet
// has its texture size, frame count, names in order and untrimmed picture
// size; every plain picture exists at its size; all ten jigsaw pictures share
// the one descriptor, and each of its pieces is its place's size.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/image_io.h"

namespace {

const std::string kTree = NB_ASSETS_DIR;

nlohmann::json descriptor(const std::string& stem) {
  std::ifstream f(kTree + "/sheets/" + stem + ".json");
  return nlohmann::json::parse(f);
}

std::vector<std::string> names(const char* fmt, std::vector<int> nums) {
  std::vector<std::string> v;
  for (int n : nums) {
    char b[32];
    std::snprintf(b, sizeof b, fmt, n);
    v.push_back(b);
  }
  return v;
}
std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

TEST(GameSheets, DanceSheetsHaveTheirFramesNamesAndTextures) {
  struct Case {
    const char* stem;
    int texW, texH;
    std::vector<std::string> frames;
  } cases[] = {
      {"base_dance", 1024, 2048, names("base.%03d", range(1, 10))},
      {"dance_1", 2048, 2048, names("dance1.%03d", join({22, 24, 26, 28, 30, 32}, range(34, 41)))},
      {"dance_2", 2048, 2048, names("dance2_%03d", {52, 54, 56, 57, 58, 60, 61, 62, 64, 65, 66, 68, 70})},
      {"dance_3", 1024, 2048, names("dance3_%03d", join(range(82, 86), range(88, 92)))},
      {"dance_4", 1024, 2048, names("dance4.%03d", range(111, 124))},
      {"dance_5", 1024, 2048, names("dance5.%03d", range(132, 142))},
      {"dance_6", 1024, 2048, names("dance6.%03d", range(152, 160))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    nlohmann::json d = descriptor(c.stem);
    const auto& frames = d["sheet"]["frames"];
    ASSERT_EQ(frames.size(), c.frames.size());
    EXPECT_EQ(d["sheet"]["sheetContentWidth"], c.texW);
    EXPECT_EQ(d["sheet"]["sheetContentHeight"], c.texH);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(d["frameIndex"][c.frames[i]], (int)i + 1) << c.frames[i];
      EXPECT_EQ(frames[i]["sourceWidth"], 640);
      EXPECT_EQ(frames[i]["sourceHeight"], 853);
    }
    nb::TextureRef t = nb::decodeImageFile(kTree + "/imgs/" + c.stem + ".png");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, c.texW);
    EXPECT_EQ(t->height, c.texH);
  }
}

TEST(GameSheets, TenJigsawPicturesShareOneCutOfSixteenPieces) {
  nlohmann::json d = descriptor("puzzle_1");
  const auto& frames = d["sheet"]["frames"];
  ASSERT_EQ(frames.size(), 16u);
  const int sizes[16][2] = {{170, 232}, {296, 170}, {170, 232}, {232, 170}, {232, 170}, {170, 294},
                            {296, 170}, {170, 296}, {170, 296}, {294, 170}, {170, 296}, {232, 170},
                            {232, 170}, {170, 232}, {296, 170}, {170, 232}};
  for (int n = 1; n <= 16; ++n) {
    char b[16];
    std::snprintf(b, sizeof b, "pezzo_%02d", n);
    EXPECT_EQ(d["frameIndex"][b], n);
    EXPECT_EQ(frames[n - 1]["width"], sizes[n - 1][0]) << n;
    EXPECT_EQ(frames[n - 1]["height"], sizes[n - 1][1]) << n;
    EXPECT_FALSE(frames[n - 1].contains("sourceWidth")) << "pieces are untrimmed";
  }
  for (int p = 1; p <= 10; ++p) {
    nb::TextureRef t = nb::decodeImageFile(kTree + "/imgs/puzzle_" + std::to_string(p) + ".png");
    ASSERT_TRUE(t) << p;
    EXPECT_EQ(t->width, 1024);
    EXPECT_EQ(t->height, 2048);
    // Each piece is a jigsaw piece, not its rectangle: its corners are clear
    // where a neighbour's tab comes in, and it is opaque in its middle.
    int clearCorners = 0;
    for (int n = 1; n <= 16; ++n) {
      const auto& f = frames[n - 1];
      int x = f["x"], y = f["y"], w = f["width"], h = f["height"];
      auto alpha = [&](int px, int py) { return t->pixels[(size_t(py) * t->width + px) * 4 + 3]; };
      EXPECT_EQ(alpha(x + w / 2, y + h / 2), 255) << "piece " << n << " of picture " << p;
      for (auto [cx, cy] : {std::pair{x + 2, y + 2}, {x + w - 3, y + 2}, {x + 2, y + h - 3}, {x + w - 3, y + h - 3}})
        clearCorners += alpha(cx, cy) == 0;
    }
    // A piece with a tab has its frame's corners beside the tab clear.
    EXPECT_GE(clearCorners, 40) << "picture " << p;
  }
}

TEST(GameSheets, PlainPicturesExistAtTheirSizes) {
  struct Case {
    const char* path;
    int w, h;
  } cases[] = {
      {"imgs/bg_dance.jpg", 768, 1064},          {"imgs/dance/game.png", 200, 104},
      {"imgs/dance/stopgame.png", 200, 104},     {"imgs/dance/WellDone.png", 495, 96},
      {"imgs/dance/TimeExpired.png", 491, 100},  {"imgs/background_puzzle.jpg", 768, 1024},
      {"imgs/home_icon.png", 94, 94},            {"imgs/PlayAgain.png", 182, 44},
      {"imgs/lucchetto.png", 128, 128},          {"imgs/locked.png", 302, 97},
      // The jigsaw's table in parts, and the race's poster with the wall behind it.
      {"imgs/puzzle_table.png", 768, 1024},      {"imgs/puzzle_strip.png", 752, 72},
      {"imgs/puzzle_mat.png", 696, 694},         {"imgs/puzzle_tray.png", 728, 214},
      {"imgs/trophy_poster.png", 158, 198},      {"imgs/trophy_poster_wall.png", 158, 198},
      {"imgs/trophy_poster@2x.png", 316, 396},   {"imgs/trophy_poster_wall@2x.png", 316, 396},
  };
  for (const Case& c : cases) {
    nb::TextureRef t = nb::decodeImageFile(kTree + "/" + c.path);
    ASSERT_TRUE(t) << c.path;
    EXPECT_EQ(t->width, c.w) << c.path;
    EXPECT_EQ(t->height, c.h) << c.path;
  }
  for (int n = 1; n <= 6; ++n) {
    nb::TextureRef t = nb::decodeImageFile(kTree + "/imgs/dance/lettera_" + std::to_string(n) + ".png");
    ASSERT_TRUE(t) << n;
    EXPECT_EQ(t->width, 167);
    EXPECT_EQ(t->height, 167);
  }
}

// The pictures the three scenes load: every plain picture at the size the
// scenes show it, every sheet with its texture size, frame names in order and
// untrimmed picture size, and the paper's frames trimmed to the strip that
// takes the touches.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/render/image_io.h"
#include "engine/sheet.h"

namespace {

const std::string kTree = NB_ASSETS_DIR;

// Both ends are included and the number is padded to three digits, so ("corsa", 1, 18) gives
// corsa.001 to corsa.018. With a above b the list is empty.
std::vector<std::string> numbered(const std::string& base, int a, int b) {
  std::vector<std::string> out;
  for (int i = a; i <= b; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%03d", base.c_str(), i);
    out.push_back(buf);
  }
  return out;
}

} // namespace

TEST(TimedPictures, PlainPicturesHaveTheirSizes) {
  struct Case { const char* path; int w, h; } cases[] = {
      {"imgs/background_corsa.jpg", 768, 1064}, {"imgs/schermo.png", 408, 190},  {"imgs/corsa_help.png", 702, 135},
      {"imgs/newRecord.png", 648, 151},         {"imgs/score.png", 318, 105},    {"imgs/background_rotolo.jpg", 768, 1064},
      {"imgs/corpo_rotolo.png", 252, 512},      {"imgs/background_dorme.jpg", 768, 1064},
      {"imgs/dorme_sola.png", 449, 606},        {"imgs/background_corsa@2x.jpg", 1536, 2128},
  };
  for (const Case& c : cases) {
    nb::TextureRef t = nb::decodeImageFile(kTree + "/" + c.path);
    // The size checks below dereference t, so a picture that fails to decode has to end the test
    // here; a wrong size lets the loop go on.
    ASSERT_TRUE(t) << c.path;
    EXPECT_EQ(t->width, c.w) << c.path;
    EXPECT_EQ(t->height, c.h) << c.path;
  }
}

TEST(TimedPictures, SheetsHaveTheirFramesInOrderAndTheirSizes) {
  std::vector<std::string> run = numbered("corsa", 1, 18);
  run.push_back("nubik_ferma");
  std::vector<std::string> testa;
  // The numbers have gaps, so each name comes from a range of one. Only the place in this list
  // counts later: nubik.008 is the sixth entry and must have index 6.
  for (int n : {0, 1, 2, 3, 5, 8, 9, 10, 12, 13, 14, 16, 17, 18, 19}) testa.push_back(numbered("nubik", n, n)[0]);
  struct Case { const char* name; int w, h; std::vector<std::string> frames; int srcW, srcH; } cases[] = {
      {"run", 2048, 4096, run, 640, 853},
      {"nastro", 2048, 128, {"scorrimento.001", "scorrimento.005", "scorrimento.009"}, 768, 1024},
      {"carta", 2048, 4096, numbered("carta", 0, 28), 640, 853},
      {"rotolo", 1024, 1024, numbered("rotolo", 0, 19), 640, 853},
      {"testa", 1024, 2048, testa, 576, 768},
  };
  for (const Case& c : cases) {
    // Adds the sheet's name to every failure in this pass, including the checks that print no
    // message.
    SCOPED_TRACE(c.name);
    std::ifstream f(kTree + "/sheets/" + c.name + ".json");
    ASSERT_TRUE(f);
    nb::SheetDescriptor d = nb::SheetDescriptor::parse(nlohmann::json::parse(f));
    EXPECT_EQ(d.sheetContentWidth, c.w);
    EXPECT_EQ(d.sheetContentHeight, c.h);
    nb::TextureRef t = nb::decodeImageFile(kTree + "/imgs/" + c.name + ".png");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, c.w);
    EXPECT_EQ(t->height, c.h);
    // The loop below indexes d.frames by the expected list, so a shorter sheet would be read past
    // its end. Extra frames fail here too.
    ASSERT_EQ(d.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      // Frame indices count from 1 while d.frames counts from 0, hence the + 1.
      EXPECT_EQ(d.getFrameIndex(c.frames[i]), std::optional<int>((int)i + 1)) << c.frames[i];
      const nb::Frame& fr = d.frames[i];
      EXPECT_EQ(fr.pictureWidth(), c.srcW) << c.frames[i];
      EXPECT_EQ(fr.pictureHeight(), c.srcH) << c.frames[i];
      EXPECT_TRUE(fr.x >= 0 && fr.y >= 0 && fr.x + fr.width <= c.w && fr.y + fr.height <= c.h) << c.frames[i];
      // name is a char pointer; the std::string makes this compare the text and not the addresses.
      if (std::string(c.name) == "carta") {
        // The hanging strip: x 152 … 360 of the canvas, from y 357 down.
        EXPECT_EQ(fr.width, 208);
        EXPECT_EQ(fr.height, 685);
        EXPECT_EQ(fr.sourceX, 88);
        // 168 + 685 = 853, so the strip reaches the bottom edge of the untrimmed picture.
        EXPECT_EQ(fr.sourceY, 168);
      }
    }
  }
}

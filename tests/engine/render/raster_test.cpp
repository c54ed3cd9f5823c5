// Shapes and text rasterised into textures, and the cache that keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/render/raster_cache.h"
#include "engine/render/texture_cache.h"
#include "tests/support/temp_dir.h"

namespace nb {
namespace {

// Sum of alpha over the texture, in square canvas units.
double inkArea(const ShapeRaster& r, float ppu) {
  // Alpha is every fourth byte, starting at index 3. A partly covered pixel counts by its
  // fraction, and one pixel is worth 1 / ppu² square units: a 40 x 25 rectangle at ppu 2 has 4000
  // full pixels, and 4000 / 4 gives 1000 again.
  double sum = 0;
  for (size_t i = 3; i < r.tex->pixels.size(); i += 4) sum += r.tex->pixels[i] / 255.0;
  return sum / (double(ppu) * ppu);
}

const Color kRed{1, 0, 0, 1}, kNone{0, 0, 0, 0};

TEST(Shape, AntiAliasedAreaMatchesTheGeometry) {
  struct Case {
    ShapeDesc d;
    double area;
  };
  const double pi = M_PI;
  // The expected areas are exact geometry in canvas units, so they hold at each ppu. A rounded
  // rectangle loses (4 - pi) * r² at its four corners together: 60 x 30 with radius 8 gives 1800 -
  // 54.9 = 1745.1.
  const Case cases[] = {
      {{ShapeDesc::Rect, 40, 25, 0, kRed}, 1000},
      {{ShapeDesc::Rect, 10.3f, 7.7f, 0, kRed}, 10.3 * 7.7},
      {{ShapeDesc::RoundRect, 60, 30, 8, kRed}, 1800 - (4 - pi) * 64},
      {{ShapeDesc::RoundRect, 20, 20, 50, kRed}, pi * 100}, // radius clamps to a circle
      {{ShapeDesc::Circle, 0, 0, 15, kRed}, pi * 225},
      {{ShapeDesc::Circle, 0, 0, 3.3f, kRed}, pi * 3.3 * 3.3},
  };
  TextureCache tc;
  for (const Case& c : cases)
    for (float ppu : {1.f, 2.f, 3.f}) {
      ShapeRaster r = rasterShape(c.d, ppu, tc);
      ASSERT_TRUE(r.tex);
      // The fixed 0.3 matters for small shapes: the circle of radius 3.3 has an area of 34.2,
      // where 1% alone would allow only 0.34.
      EXPECT_NEAR(inkArea(r, ppu), c.area, c.area * 0.01 + 0.3) << int(c.d.kind) << " at " << ppu;
      // Curved edges are smooth: some pixels are partly covered.
      int partial = 0;
      for (size_t i = 3; i < r.tex->pixels.size(); i += 4) partial += r.tex->pixels[i] > 0 && r.tex->pixels[i] < 255;
      // Rectangles are exempt because one whose edges fall on pixel boundaries has no partly
      // covered pixels.
      if (c.d.kind != ShapeDesc::Rect) {
        EXPECT_GT(partial, 0);
      }
    }
}

TEST(Shape, StrokeIsCentredOnTheEdge) {
  struct Case {
    ShapeDesc d;
    double area; // the outline's area
  };
  const double pi = M_PI;
  // Half the stroke lies on each side of the edge. Width 4 on 40 x 30 leaves a ring between 44 x
  // 34 and 36 x 26, which is 1496 - 936 = 560, with square outer corners. For the rounded
  // rectangle the area is the width times the perimeter: straight runs of 38 and 18, twice each,
  // plus a full circle of radius 6.
  const Case cases[] = {
      {{ShapeDesc::Rect, 40, 30, 0, kNone, kRed, 4}, 44 * 34 - 36 * 26},
      {{ShapeDesc::Rect, 40, 30, 0, kNone, kRed, 1}, 41 * 31 - 39 * 29},
      {{ShapeDesc::Rect, 40, 30, 0, kNone, kRed, 0.5f}, 40.5 * 30.5 - 39.5 * 29.5},
      {{ShapeDesc::Circle, 0, 0, 20, kNone, kRed, 3}, pi * (21.5 * 21.5 - 18.5 * 18.5)},
      {{ShapeDesc::RoundRect, 50, 30, 6, kNone, kRed, 2}, 2 * (2 * 38 + 2 * 18 + 2 * pi * 6)},
  };
  TextureCache tc;
  for (const Case& c : cases)
    for (float ppu : {1.f, 2.f}) {
      ShapeRaster r = rasterShape(c.d, ppu, tc);
      ASSERT_TRUE(r.tex);
      EXPECT_NEAR(inkArea(r, ppu), c.area, c.area * 0.03) << int(c.d.kind) << " width " << c.d.strokeWidth;
      // The texture reaches out by half the stroke plus a margin.
      EXPECT_LE(r.left, -c.d.strokeWidth / 2);
      // With a stroke of 4 at ppu 1, left must lie between -4 and -2. The circle obeys the same
      // bounds, so left is measured from the corner of the shape's bounding box, not from its
      // centre.
      EXPECT_GE(r.left, -c.d.strokeWidth / 2 - 2 / ppu);
      EXPECT_FLOAT_EQ(r.width, r.tex->width / ppu);
    }
}

TEST(Shape, FillAndOutlineColoursLandWhereExpected) {
  TextureCache tc;
  ShapeDesc d{ShapeDesc::Rect, 20, 10, 0, {0, 0, 1, 1}, {1, 1, 1, 1}, 2};
  ShapeRaster r = rasterShape(d, 1, tc);
  // This works only at ppu 1, where one canvas unit is one pixel. There is no bounds check, so the
  // points asked for must lie inside the texture, margin included.
  auto px = [&](float ux, float uy) { // canvas units from the shape's corner
    int x = int(ux - r.left), y = int(uy - r.top);
    const uint8_t* p = &r.tex->pixels[size_t(y * r.tex->width + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // The stroke of 2 covers -1 to 1 around the left edge, so x = 0 is in the outline, x = 10 is in
  // the fill and x = -1.5 is in the margin.
  EXPECT_EQ(px(10, 5), (std::array<int, 4>{0, 0, 255, 255}));     // inside: fill
  EXPECT_EQ(px(0, 5), (std::array<int, 4>{255, 255, 255, 255}));  // on the edge: outline
  EXPECT_EQ(px(-1.5f, 5)[3], 0);                                  // outside the outline
  // Nothing to draw gives no texture.
  EXPECT_FALSE(rasterShape({ShapeDesc::Rect, 20, 10, 0, kNone}, 1, tc).tex);
  // A radius of 0 counts as nothing to draw even with a visible fill. The result then has a null
  // tex, which must be tested before its pixels are read.
  EXPECT_FALSE(rasterShape({ShapeDesc::Circle, 0, 0, 0, kRed}, 1, tc).tex);
}

struct TextFixture : ::testing::Test {
  // Declared before fonts because the callback given to fonts writes here: members are built in
  // this order and destroyed in reverse, so the log exists for as long as fonts does.
  std::vector<std::string> log;
  TextureCache tc;
  Fonts fonts{FontsDef{"/nonexistent", [this](const std::string& l) { log.push_back(l); }, ""}};

  TextDesc desc(std::string s, float size = 24) {
    TextDesc d;
    d.text = std::move(s);
    d.font = "LiquidCrystal-Bold";
    d.size = size;
    return d;
  }
  static int inkColumns(const TextRaster& r, bool left) { // first/last column with ink
    int w = r.tex->width, h = r.tex->height, best = left ? w : -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (r.tex->pixels[size_t(y * w + x) * 4 + 3] > 128) best = left ? std::min(best, x) : std::max(best, x);
    return best;
  }
};

TEST_F(TextFixture, RasterHasInkAndAPlausibleBox) {
  TextRaster r = rasterText(fonts, desc("Nubik 42"), 1, tc);
  ASSERT_TRUE(r.tex);
  // The limits scale with the font size of 24: a width between 72 and 192 for eight characters,
  // and a height between 24 and 36 for one line.
  EXPECT_GT(r.width, 24 * 3);
  EXPECT_LT(r.width, 24 * 8);
  EXPECT_GT(r.height, 24 * 1.0);
  EXPECT_LT(r.height, 24 * 1.5);
  int ink = 0;
  for (size_t i = 3; i < r.tex->pixels.size(); i += 4) ink += r.tex->pixels[i] > 128;
  EXPECT_GT(ink, 100);
  // Glyphs sit inside the box, give or take a pixel of margin.
  EXPECT_FLOAT_EQ(r.texWidth, float(r.tex->width));
  EXPECT_FLOAT_EQ(r.texHeight, float(r.tex->height));
  // width and height describe the layout box, while left, top, texWidth and texHeight place the
  // texture relative to it. The texture may stick out slightly, so the two must not be used for
  // each other.
  EXPECT_GE(r.left, -2);
  EXPECT_LE(r.left + r.texWidth, r.width + 3);
  EXPECT_GE(r.top, -1);
  EXPECT_LE(r.top + r.texHeight, r.height + 2);

  // Measuring and rasterising must give the same box, or text laid out from the measurement would
  // not fit what is drawn.
  TextBox m = measureText(fonts, desc("Nubik 42"));
  EXPECT_FLOAT_EQ(m.width, r.width);
  EXPECT_FLOAT_EQ(m.height, r.height);
}

TEST_F(TextFixture, BoxFollowsLinesWrapAndScale) {
  TextBox one = measureText(fonts, desc("ciao"));
  TextBox two = measureText(fonts, desc("ciao\nciao ciao"));
  EXPECT_FLOAT_EQ(two.height, 2 * one.height);
  // The box is as wide as its widest line, and the second line holds two words and a space, hence
  // more than double.
  EXPECT_GT(two.width, one.width * 2);
  TextDesc wrap = desc("uno due tre quattro cinque sei");
  wrap.wrapWidth = 90;
  TextBox w = measureText(fonts, wrap);
  // With wrapping on, the box takes the wrap width itself, not the width of the longest line that
  // resulted.
  EXPECT_FLOAT_EQ(w.width, 90);
  EXPECT_GE(w.height, 3 * one.height);
  EXPECT_FLOAT_EQ(measureText(fonts, desc("ciao", 48)).height, 2 * one.height);

  // Twice the pixels per unit: twice the texture, the same box.
  TextRaster r1 = rasterText(fonts, desc("ciao"), 1, tc), r2 = rasterText(fonts, desc("ciao"), 2, tc);
  EXPECT_FLOAT_EQ(r2.width, r1.width);
  // Textures have whole pixels and a margin need not double with the scale, hence the slack of 3
  // pixels.
  EXPECT_NEAR(r2.tex->width, 2 * r1.tex->width, 3);
  EXPECT_FLOAT_EQ(r2.tex->scale, 2);
}

TEST_F(TextFixture, AlignmentMovesLinesInsideTheBox) {
  TextDesc d = desc("a\nwwwwww");
  int lastInkOfFirstLine[3];
  // align runs from -1 (left) through 0 (centre) to 1 (right), and a + 1 turns it into the array
  // index.
  for (int a = -1; a <= 1; ++a) {
    d.align = a;
    TextRaster r = rasterText(fonts, d, 1, tc);
    // The first line is the short one: find where its ink is.
    int w = r.tex->width, best = -1;
    // With two lines of equal height, the upper half of the texture holds just the short first
    // line.
    for (int y = 0; y < r.tex->height / 2; ++y)
      for (int x = 0; x < w; ++x)
        if (r.tex->pixels[size_t(y * w + x) * 4 + 3] > 128) best = std::max(best, x);
    // Adding left turns a texture column into a position in the box, so the three results compare
    // even if the texture's own offset changes with the alignment.
    lastInkOfFirstLine[a + 1] = best + int(r.left);
  }
  EXPECT_LT(lastInkOfFirstLine[0], lastInkOfFirstLine[1]);
  EXPECT_LT(lastInkOfFirstLine[1], lastInkOfFirstLine[2]);
}

TEST_F(TextFixture, UnknownFontsFallBackWithOneWarningEach) {
  nbtest::TempDir tmp("fonts_assets");
  auto dir = std::filesystem::path(tmp.path);
  std::filesystem::create_directories(dir / "fonts");
  // This copy throws, and so fails the test, on a machine without the DejaVu Serif font at this
  // path.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir / "fonts/serif.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  // The temporary stream closes at the end of this statement, so the file is complete before Fonts
  // is built. "Broken" is listed but its file does not exist, unlike "Helvetica", which is not
  // listed at all.
  std::ofstream(dir / "fonts/fonts.json") << R"({"Carton Six": "fonts/serif.ttf", "Broken": "fonts/none.ttf"})";
  std::vector<std::string> lines;
  Fonts f(FontsDef{dir.string(), [&](const std::string& l) { lines.push_back(l); }, ""});
  const Font* known = f.find("Carton Six");
  const Font* fallback = f.find("Helvetica");
  ASSERT_TRUE(known);
  ASSERT_TRUE(fallback);
  EXPECT_NE(known, fallback);
  EXPECT_EQ(f.find("Helvetica"), fallback);
  EXPECT_EQ(f.find("Broken"), fallback);
  EXPECT_EQ(lines.size(), 2u); // "Helvetica" once, "Broken" once
  // The named font is really used: a different face, different widths.
  TextDesc d = desc("Tocca Nubik");
  d.font = "Carton Six";
  float serif = measureText(f, d).width;
  d.font = "Helvetica";
  EXPECT_NE(serif, measureText(f, d).width);
}

TEST(RasterCache, SharesBySignatureAndDropsUnused) {
  TextureCache tc;
  Fonts fonts{FontsDef{}};
  RasterCache rc(tc, fonts, 2);
  ShapeDesc a{ShapeDesc::RoundRect, 100, 18, 4, kRed};
  ShapeDesc b = a;
  b.w = 101;
  // A raw pointer is enough to compare identity, but it does not keep the texture alive; the cache
  // entry does.
  const Texture* ta = rc.shape(a, 1).tex.get();
  EXPECT_EQ(rc.shape(a, 1).tex.get(), ta);
  EXPECT_NE(rc.shape(b, 1).tex.get(), ta);
  EXPECT_NE(rc.shape(a, 2).tex.get(), ta);
  TextDesc t;
  t.text = "7";
  const Texture* tt = rc.text(t, 1).tex.get();
  EXPECT_EQ(rc.text(t, 1).tex.get(), tt);
  // The key includes the scale as well as the description: a at 1, b at 1, a at 2 and the text
  // make four entries.
  EXPECT_EQ(rc.size(), 4u);

  // Weak references watch the textures without owning them. Only keep holds one strongly from
  // outside the cache.
  std::weak_ptr<Texture> held = rc.shape(b, 1).tex, dropped = rc.shape(a, 2).tex;
  TextureRef keep = held.lock();
  for (int f = 0; f < 3; ++f) {
    rc.shape(a, 1); // in use every frame
    rc.endFrame();
  }
  // b's entry is gone although its texture lives on through keep: the cache drops its own share by
  // disuse and does not look at other owners.
  EXPECT_EQ(rc.size(), 1u);
  EXPECT_EQ(rc.shape(a, 1).tex.get(), ta);
  EXPECT_TRUE(dropped.expired());
  EXPECT_FALSE(held.expired()); // still drawn by someone
}

} // namespace
} // namespace nb

// The bounded decoder for pictures from outside: it honours the EXIF
// orientation, scales large pictures down, and refuses what is not a
// picture or too large before decoding it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/image_io.h"
#include "engine/render/picture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace nb;

namespace {

// A JPEG of w x h whose left half is red and right half blue.
std::vector<uint8_t> jpeg(int w, int h) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      bool left = x < w / 2;
      p[0] = left ? 230 : 20, p[1] = 30, p[2] = left ? 20 : 230, p[3] = 255;
    }
  std::string path = "/tmp/nb_picture_test_" + std::to_string(getpid()) + ".jpg";
  writeJpeg(img, 0, 0, w, h, path, 95);
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> out((std::istreambuf_iterator<char>(f)), {});
  std::remove(path.c_str());
  return out;
}

// The same JPEG with an EXIF block saying `orientation`, little- or big-endian.
std::vector<uint8_t> withOrientation(std::vector<uint8_t> j, int orientation, bool little) {
  std::vector<uint8_t> tiff;
  auto put = [&](uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff.push_back(uint8_t(x >> (8 * (little ? i : bytes - 1 - i))));
  };
  tiff.push_back(little ? 'I' : 'M');
  tiff.push_back(little ? 'I' : 'M');
  put(42, 2);
  put(8, 4);      // the first directory
  put(1, 2);      // one entry:
  put(0x0112, 2); // orientation,
  put(3, 2);      // a SHORT,
  put(1, 4);      // one of them,
  put(uint32_t(orientation), 2);
  put(0, 2);
  put(0, 4);      // no next directory
  std::vector<uint8_t> seg = {0xFF, 0xE1};
  size_t len = 2 + 6 + tiff.size();
  seg.push_back(uint8_t(len >> 8));
  seg.push_back(uint8_t(len));
  for (char c : std::string("Exif\0\0", 6)) seg.push_back(uint8_t(c));
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  j.insert(j.begin() + 2, seg.begin(), seg.end());
  return j;
}

bool reddish(const Texture& t, int x, int y) {
  const uint8_t* p = &t.pixels[(size_t(y) * t.width + x) * 4];
  return p[0] > 150 && p[2] < 100;
}

} // namespace

TEST(OutsidePicture, HonoursTheExifOrientation) {
  std::vector<uint8_t> base = jpeg(64, 32);
  struct Case {
    int orientation;
    int w, h;
    int redX, redY; // a pixel that must be red
    int blueX, blueY;
  } cases[] = {
      {1, 64, 32, 8, 16, 56, 16},
      {3, 64, 32, 56, 16, 8, 16},  // turned half round: red on the right
      {6, 32, 64, 16, 8, 16, 56},  // turned a quarter clockwise: red on top
      {8, 32, 64, 16, 56, 16, 8},  // a quarter the other way: red at the bottom
      {2, 64, 32, 56, 16, 8, 16},  // mirrored
  };
  for (bool little : {true, false})
    for (auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.orientation) + (little ? " II" : " MM"));
      std::vector<uint8_t> j = withOrientation(base, c.orientation, little);
      EXPECT_EQ(jpegOrientation(j.data(), j.size()), c.orientation);
      std::string why;
      TextureRef t = decodeOutsidePicture(j.data(), j.size(), {}, why);
      ASSERT_TRUE(t) << why;
      EXPECT_EQ(t->width, c.w);
      EXPECT_EQ(t->height, c.h);
      EXPECT_TRUE(reddish(*t, c.redX, c.redY));
      EXPECT_FALSE(reddish(*t, c.blueX, c.blueY));
    }
}

TEST(OutsidePicture, LargePicturesComeOutScaledDown) {
  std::vector<uint8_t> j = withOrientation(jpeg(2000, 1000), 6, true);
  PictureLimits lim;
  lim.maxWidth = 400, lim.maxHeight = 400;
  std::string why;
  TextureRef t = decodeOutsidePicture(j.data(), j.size(), lim, why);
  ASSERT_TRUE(t) << why;
  EXPECT_EQ(t->width, 200);
  EXPECT_EQ(t->height, 400);
  EXPECT_EQ(t->pixels.size(), size_t(200) * 400 * 4);
  EXPECT_TRUE(reddish(*t, 100, 50));
}

TEST(OutsidePicture, RefusesBeforeDecoding) {
  std::vector<uint8_t> j = jpeg(300, 200);
  std::string text = "GIF89a? no, just words";
  PictureLimits small;
  small.maxPixels = 300 * 200 - 1;
  PictureLimits tinyFile;
  tinyFile.maxBytes = 100;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    PictureLimits lim;
    const char* why;
  } cases[] = {
      {"empty", {}, {}, "the picture is empty"},
      {"text", std::vector<uint8_t>(text.begin(), text.end()), {}, "not a picture"},
      {"cut in half", std::vector<uint8_t>(j.begin(), j.begin() + long(j.size() / 2)), {}, "the picture is damaged"},
      {"more pixels than allowed", j, small, "the picture is too large (300 x 200)"},
      {"file too large", j, tinyFile, "the picture file is too large"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(decodeOutsidePicture(c.bytes.data(), c.bytes.size(), c.lim, why));
    EXPECT_EQ(why, c.why);
  }
  // Damaged EXIF blocks are ignored, never read past their end.
  std::vector<uint8_t> bad = withOrientation(j, 6, true);
  bad[4] = 0xFF; // segment length far past the end
  EXPECT_EQ(jpegOrientation(bad.data(), bad.size()), 1);
  EXPECT_EQ(jpegOrientation(bad.data(), 3), 1);
  std::string why;
  EXPECT_FALSE(loadOutsidePicture("/nonexistent/picture.jpg", {}, why));
  EXPECT_EQ(why, "the picture cannot be read");
}

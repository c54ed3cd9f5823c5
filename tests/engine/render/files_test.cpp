// Picture files, resolution twins and the shared texture cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/render/image_io.h"
#include "engine/render/texture_cache.h"
#include "tests/support/temp_dir.h"

namespace nb {
namespace {

namespace fs = std::filesystem;

// The tests read and write real files here, each under its own directory name.
fs::path tmpDir(const std::string& name) { return nbtest::freshDir(name); }

// A smooth opaque gradient with a band of translucent pixels.
Image sample(int w, int h) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      // The upper half is opaque. Below it alpha climbs from 40 at the left edge and stays under
      // 240, so with w = 37 the last column gets 40 + 194 = 234.
      int a = y < h / 2 ? 255 : 40 + 200 * x / w;
      // Colours are stored already multiplied by alpha, so no colour byte exceeds its pixel's
      // alpha; blue at alpha 40 is 128 * 40 / 255 = 20.
      p[0] = uint8_t((x * 255 / w) * a / 255);
      p[1] = uint8_t((y * 255 / h) * a / 255);
      p[2] = uint8_t(128 * a / 255);
      p[3] = uint8_t(a);
    }
  return img;
}

TEST(Files, PngRoundTripKeepsPremultipliedPixels) {
  fs::path d = tmpDir("png");
  Image img = sample(37, 20);
  ASSERT_TRUE(writePng(img, (d / "a.png").string()));
  TextureRef t = decodeImageFile((d / "a.png").string());
  ASSERT_TRUE(t);
  ASSERT_EQ(t->width, 37);
  ASSERT_EQ(t->height, 20);
  for (size_t i = 0; i < img.px.size(); ++i) {
    // Pixels are four bytes with alpha last, so i | 3 is the index of the alpha byte belonging to
    // byte i: 4, 5, 6 and 7 all give 7.
    int tol = img.px[i | 3] == 255 ? 0 : 1; // straight alpha in the file rounds once each way
    ASSERT_NEAR(t->pixels[i], img.px[i], tol) << "byte " << i;
  }
}

TEST(Files, JpegOfARectangleDecodesClose) {
  fs::path d = tmpDir("jpg");
  Image img = sample(64, 48);
  struct Case {
    int x, y, w, h, q;
    int wantW, wantH;
  };
  const Case cases[] = {
      {0, 0, 64, 24, 95, 64, 24},
      {10, 4, 30, 16, 90, 30, 16},
      {50, 10, 40, 40, 90, 14, 38}, // clipped to the image
  };
  for (const Case& c : cases) {
    // Named by x alone, which differs in each case, so no case overwrites another's file.
    fs::path f = d / ("r" + std::to_string(c.x) + ".jpg");
    ASSERT_TRUE(writeJpeg(img, c.x, c.y, c.w, c.h, f.string(), c.q));
    TextureRef t = decodeImageFile(f.string());
    ASSERT_TRUE(t);
    ASSERT_EQ(t->width, c.wantW);
    ASSERT_EQ(t->height, c.wantH);
    double err = 0;
    // The decoded picture starts at the rectangle's corner, so its pixel (x, y) is compared with
    // (c.x + x, c.y + y) of the source. JPEG is lossy, hence a mean error under 3 levels per
    // colour byte instead of equality.
    for (int y = 0; y < t->height; ++y)
      for (int x = 0; x < t->width; ++x)
        for (int k = 0; k < 3; ++k)
          err += std::abs(t->pixels[size_t(y * t->width + x) * 4 + size_t(k)] - img.at(c.x + x, c.y + y)[k]);
    EXPECT_LT(err / (t->width * t->height * 3), 3.0) << "rect at " << c.x << "," << c.y;
    // JPEG carries no alpha, so the decoder has to fill in opaque, even for the case that reaches
    // into the translucent rows.
    EXPECT_EQ(t->pixels[3], 255);
  }
  // The rectangle starts outside the 64x48 image, so clipping leaves nothing to write and the call
  // reports failure.
  EXPECT_FALSE(writeJpeg(img, 100, 100, 10, 10, (d / "none.jpg").string(), 90));
}

// Bands of rows give the same pixels as the whole decode, every row once
// and in order, the kept part only; a JPEG comes as one band.
TEST(Files, BandsOfRowsAreTheWholeDecodeInPieces) {
  fs::path d = tmpDir("bands");
  Image img = sample(37, 50);
  ASSERT_TRUE(writePng(img, (d / "a.png").string()));
  ASSERT_TRUE(writeJpeg(img, 0, 0, 37, 50, (d / "a.jpg").string(), 90));
  struct Case {
    const char* file;
    // A keepW and keepH of 0 keep the whole picture. Otherwise bands are counted over the kept
    // rows: 33 rows in bands of 11 make 3, not the 5 that all 50 rows would need.
    int keepW, keepH, bandRows;
    int bands;
  };
  const Case cases[] = {
      {"a.png", 0, 0, 16, 4},  // 16, 16, 16, 2 rows
      {"a.png", 20, 33, 11, 3},
      {"a.png", 0, 0, 100, 1},
      {"a.jpg", 0, 0, 16, 1},
  };
  for (const Case& c : cases) {
    std::string path = (d / c.file).string();
    std::vector<uint8_t> whole, pieces;
    int w = 0, h = 0, bw = 0, bh = 0, bands = 0, next = 0;
    ASSERT_TRUE(decodeImagePixels(path, c.keepW, c.keepH, whole, w, h)) << c.file;
    ASSERT_TRUE(decodeImageBands(path, c.keepW, c.keepH, c.bandRows,
                                 [&](int y, int rows, int width, const uint8_t* px) {
                                   // Each band must start where the one before it ended. Together
                                   // with the check that next ends at h, this catches a gap, an
                                   // overlap or a wrong order.
                                   EXPECT_EQ(y, next);
                                   EXPECT_EQ(width, w);
                                   next = y + rows;
                                   ++bands;
                                   pieces.insert(pieces.end(), px, px + size_t(rows) * size_t(width) * 4);
                                 },
                                 bw, bh))
        << c.file;
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(next, h) << c.file << " kept " << c.keepW << "x" << c.keepH;
    EXPECT_EQ(bands, c.bands) << c.file << " kept " << c.keepW << "x" << c.keepH;
    EXPECT_TRUE(pieces == whole) << c.file << " kept " << c.keepW << "x" << c.keepH;
  }
  int w = 0, h = 0;
  EXPECT_FALSE(decodeImageBands((d / "none.png").string(), 0, 0, 8, [](int, int, int, const uint8_t*) {}, w, h));
}

TEST(Files, MissingOrBadFilesGiveNull) {
  fs::path d = tmpDir("bad");
  std::ofstream(d / "junk.png") << "not a picture";
  EXPECT_FALSE(decodeImageFile((d / "nothing.png").string()));
  EXPECT_FALSE(decodeImageFile((d / "junk.png").string()));
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_FALSE(decodeImageMemory(bytes, sizeof bytes));
  TextureCache tc;
  // Here get itself returns null, unlike a picture whose size is known but whose pixels fail later
  // in ensurePixels.
  EXPECT_FALSE(tc.get(d.string(), "junk.png", 1));
  EXPECT_FALSE(tc.get(d.string(), "nothing.png", 4));
}

TEST(TextureCache, PicksResolutionTwinsByThresholds) {
  // Which twins exist, the pixels per unit asked for, the file expected.
  struct Case {
    const char* files; // subset of "124"
    float ppu;
    int want; // 1, 2, 4
  };
  // The expected twin is the largest existing one whose scale does not exceed ppu. With "14" at 3
  // the 4x twin is too large and there is no 2x, so 1 is used; "12" at 4 falls back to 2.
  const Case cases[] = {
      {"124", 1, 1},   {"124", 1.99f, 1}, {"124", 2, 2}, {"124", 3.99f, 2},
      {"124", 4, 4},   {"124", 8, 4},     {"12", 4, 2},  {"14", 3, 1},
      {"14", 4, 4},    {"1", 4, 1},       {"1", 2, 1},
  };
  for (const Case& c : cases) {
    fs::path d = tmpDir("twins");
    fs::create_directories(d / "imgs");
    for (const char* f = c.files; *f; ++f) {
      int k = *f - '0';
      Image img;
      img.resize(10 * k, 6 * k); // sizes tell the twins apart
      std::string name = k == 1 ? "idle.png" : "idle@" + std::to_string(k) + "x.png";
      ASSERT_TRUE(writePng(img, (d / "imgs" / name).string()));
    }
    TextureCache tc;
    TextureRef t = tc.get(d.string(), "imgs/idle.png", c.ppu);
    ASSERT_TRUE(t) << c.files << " at " << c.ppu;
    EXPECT_EQ(t->width, 10 * c.want) << c.files << " at " << c.ppu;
    // The scale grows with the pixel size, so width / scale is 10 units whichever twin was chosen.
    EXPECT_FLOAT_EQ(t->scale, float(c.want));
  }
  // The suffix goes before the extension of the file name. A dot in a folder name does not count,
  // and a name without an extension gets the suffix at its end.
  EXPECT_EQ(TextureCache::twinPath("imgs/a.b/idle.png", "@2x"), "imgs/a.b/idle@2x.png");
  EXPECT_EQ(TextureCache::twinPath("imgs/noext", "@4x"), "imgs/noext@4x");
}

TEST(TextureCache, SharesOneDecodeAndFreesWithTheLastUser) {
  fs::path d = tmpDir("share");
  Image img = sample(8, 8);
  ASSERT_TRUE(writePng(img, (d / "a.png").string()));
  ASSERT_TRUE(writePng(img, (d / "b.png").string()));
  TextureCache tc;
  TextureRef a1 = tc.get(d.string(), "a.png", 1);
  // A trailing slash and a ppu still below 2 lead to the same file, so this must find the entry a1
  // already uses.
  TextureRef a2 = tc.get(d.string() + "/", "a.png", 1.5f);
  TextureRef b = tc.get(d.string(), "b.png", 1);
  EXPECT_EQ(a1.get(), a2.get());
  EXPECT_NE(a1->id, b->id);
  // Counts textures, not references: three references share two textures.
  EXPECT_EQ(tc.live(), 2);
  uint64_t firstId = a1->id;
  // A weak reference watches the texture without keeping it alive. It can expire after a2 goes
  // only if the cache itself holds no owning reference.
  std::weak_ptr<Texture> w = a1;
  a1.reset();
  EXPECT_EQ(tc.live(), 2);
  a2.reset();
  EXPECT_TRUE(w.expired());
  EXPECT_EQ(tc.live(), 1);
  TextureRef again = tc.get(d.string(), "a.png", 1);
  EXPECT_NE(again->id, firstId); // decoded afresh, a new id
  EXPECT_NE(tc.make(4, 4, 1, "x")->id, again->id);
  // Two caches count on their own.
  TextureCache other;
  EXPECT_EQ(other.live(), 0);
}

TEST(TextureCache, PicturesOfThePlatformAreNeverReadFromFiles) {
  fs::path d = tmpDir("platform");
  fs::create_directories(d / "imgs");
  Image file = sample(10, 6);
  ASSERT_TRUE(writePng(file, (d / "imgs/idle.png").string()));   // the platform has its twin
  ASSERT_TRUE(writePng(file, (d / "imgs/other.png").string()));  // the platform does not have it
  const std::string dir = d.string();
  // The platform's pictures: path -> size; "bad" cannot be made, "short"
  // comes back with too few pixels.
  std::map<std::string, std::pair<int, int>> have = {
      {dir + "/imgs/idle@2x.png", {20, 12}}, {dir + "/imgs/bad.png", {4, 4}}, {dir + "/imgs/short.png", {4, 4}}};
  // Records each request for pixels and the thread it came on, to be checked once all the idle
  // pictures are made.
  std::vector<std::string> asked;
  std::vector<std::thread::id> askedOn;
  TextureCache tc;
  std::vector<std::string> log;
  tc.setLog([&](const std::string& l) { log.push_back(l); });
  tc.setPlatformPictures({[&](const std::string& path, int& w, int& h) {
                            // The first callback gives the size alone, and false sends the cache
                            // on to the file. The second makes the pixels at the size it is told.
                            auto it = have.find(path);
                            if (it == have.end()) return false;
                            w = it->second.first, h = it->second.second;
                            return true;
                          },
                          [&](const std::string& path, int w, int h, std::vector<uint8_t>& out) {
                            asked.push_back(path + " " + std::to_string(w) + "x" + std::to_string(h));
                            askedOn.push_back(std::this_thread::get_id());
                            if (path.find("bad") != std::string::npos) return false;
                            // The comparison adds 1 for "short", so that picture comes back with
                            // 63 bytes instead of 4 * 4 * 4 = 64.
                            out.assign(size_t(w) * size_t(h) * 4 - (path.find("short") != std::string::npos), 7);
                            return true;
                          }});

  TextureRef t = tc.get(dir, "imgs/idle.png", 2);
  ASSERT_TRUE(t);
  // A width of 20 shows the platform's 2x twin was found although only the 10 pixel wide idle.png
  // is on disk.
  EXPECT_EQ(t->width, 20);
  EXPECT_EQ(t->height, 12);
  EXPECT_FLOAT_EQ(t->scale, 2);
  // Decoding ahead leaves the platform's pictures to the app thread.
  tc.startPrefetch();
  tc.queue(t);
  tc.decodeSoon(t);
  // Gives the prefetch thread up to about 100 ms to work through the queue, so a wrong request
  // from it would show up in askedOn.
  for (int i = 0; i < 50 && tc.queued(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  tc.collect();
  EXPECT_TRUE(ensurePixels(t.get()));
  EXPECT_EQ(t->pixels, std::vector<uint8_t>(20 * 12 * 4, 7));
  // A sheet keeping part of it asks for that part only; handing it over
  // in bands still takes it whole.
  TextureRef part = tc.get(dir, "imgs/idle.png", 2, 5, 3);
  ASSERT_TRUE(part);
  // The -1 says nothing was streamed; the pixels are stored in the texture instead, and the
  // callback fails the test if it is called.
  EXPECT_EQ(streamPixels(part.get(), 2, [](int, int, int, const uint8_t*) { ADD_FAILURE() << "no bands"; }), -1);
  // The part to keep is given in units, so 5x3 at scale 2 is 10x6 pixels.
  EXPECT_EQ(part->pixels.size(), size_t(10 * 6 * 4));
  // One request per texture: queueing t, decodeSoon and ensurePixels together asked for it once,
  // and the kept part is a separate texture from the whole.
  EXPECT_EQ(asked, (std::vector<std::string>{dir + "/imgs/idle@2x.png 20x12", dir + "/imgs/idle@2x.png 10x6"}));
  for (auto id : askedOn) EXPECT_EQ(id, std::this_thread::get_id());

  // A picture the platform does not have is read from its file.
  TextureRef other = tc.get(dir, "imgs/other.png", 2);
  ASSERT_TRUE(other);
  ASSERT_TRUE(ensurePixels(other.get()));
  EXPECT_EQ(other->pixels, file.px);
  // One it cannot make, or makes short, draws nothing and is named.
  for (const char* name : {"imgs/bad.png", "imgs/short.png"}) {
    TextureRef b = tc.get(dir, name, 1);
    // The size is known, so get succeeds; the failure appears when the pixels are wanted.
    ASSERT_TRUE(b) << name;
    EXPECT_FALSE(ensurePixels(b.get())) << name;
    // A result of the wrong length is dropped whole, not kept in part.
    EXPECT_TRUE(b->pixels.empty()) << name;
  }
  // One line per failed picture, in the order they were tried, and nothing from the pictures that
  // worked.
  EXPECT_EQ(log, (std::vector<std::string>{"image: cannot decode " + dir + "/imgs/bad.png",
                                           "image: cannot decode " + dir + "/imgs/short.png"}));
}

} // namespace
} // namespace nb

// Contract of the generated sound, music and font assets: every file the app
// loads is there, decodes, and has a length that fits its use; the music
// loops join without a jump or a gap; the reminder chime is a well-formed
// CAF file; the font table names files that hold the glyphs the app draws.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <nlohmann/json.hpp>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kAssets = NB_ASSETS_DIR;

struct Asset {
  const char* path;
  double minSec, maxSec;
  bool loop;
};

// Every sound and music file the app names, with the lengths its use
// allows. The ringing tone must last until Nubik picks up (about 4 s).
const Asset kAssetsTable[] = {
    {"sounds/dito_occhio.mp3", 0.3, 1.5, false},
    {"sounds/risatina_01.mp3", 1.0, 3.0, false},
    {"sounds/antenne.mp3", 0.3, 1.2, false},
    {"sounds/fiore.mp3", 0.3, 2.0, false},
    {"sounds/bite.mp3", 0.1, 1.0, false},
    {"sounds/stelline.mp3", 0.2, 1.5, false},
    {"sounds/click_2.mp3", 0.05, 0.4, false},
    {"sounds/tasto_1.mp3", 0.05, 0.6, false},
    {"sounds/tasto_2.mp3", 0.05, 0.6, false},
    {"sounds/tasto_3.mp3", 0.05, 0.6, false},
    {"sounds/tasto_4.mp3", 0.05, 0.6, false},
    {"sounds/tasto_5.mp3", 0.05, 0.6, false},
    {"sounds/tasto_6.mp3", 0.05, 0.6, false},
    {"sounds/tel_libero.mp3", 3.5, 4.5, false},
    {"sounds/tel_occupato.mp3", 1.0, 4.0, false},
    {"sounds/telefono/hello.mp3", 0.3, 2.5, false},
    {"sounds/telefono/a_ha.mp3", 0.3, 1.5, false},
    {"sounds/telefono/m_mh.mp3", 0.3, 1.5, false},
    {"sounds/telefono/mh3.mp3", 0.3, 1.5, false},
    {"sounds/telefono/risatina.mp3", 0.5, 1.6, false},
    {"sounds/gong.mp3", 1.0, 4.0, false},
    {"sounds/hophop.mp3", 0.2, 1.0, false},
    {"sounds/reel_single.mp3", 0.05, 0.5, false},
    {"sounds/reel_multi2.mp3", 0.1, 1.0, false},
    {"sounds/plop.mp3", 0.05, 0.6, false},
    {"sounds/yes.mp3", 0.2, 1.2, false},
    {"sounds/wrong.mp3", 0.2, 1.2, false},
    {"sounds/bell.mp3", 0.2, 1.5, false},
    {"sounds/applause.mp3", 1.5, 4.0, false},
    {"sounds/tarta.mp3", 0.05, 1.0, false},
    {"sounds/error.mp3", 0.1, 1.0, false},
    {"sounds/BonusWin.mp3", 1.0, 4.0, false},
    {"music/music_home02.mp3", 5, 120, true},
    {"music/StoryTime_LO.mp3", 5, 120, true},
    {"music/disco.mp3", 5, 120, true},
    {"music/carillon.mp3", 5, 120, true},
};

void PrintTo(const Asset& a, std::ostream* os) { *os << a.path; }

std::vector<Asset> loops() {
  std::vector<Asset> out;
  for (const auto& a : kAssetsTable)
    if (a.loop) out.push_back(a);
  return out;
}

std::string testName(const ::testing::TestParamInfo<Asset>& info) {
  std::string s = info.param.path;
  for (auto& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

struct Pcm {
  long rate = 0;
  int channels = 0;
  std::vector<float> data;  // interleaved
  size_t frames() const { return channels ? data.size() / size_t(channels) : 0; }
  float at(size_t frame, int ch) const { return data[frame * size_t(channels) + size_t(ch)]; }
};

// Decodes a whole MP3 as the app does: gapless (encoder delay and padding
// removed), float samples.
bool decode(const std::string& path, Pcm& pcm, std::string& err) {
  mpg123_init();
  int e = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &e);
  if (!mh) return err = "mpg123_new failed", false;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  int enc = 0;
  bool ok = mpg123_open(mh, path.c_str()) == MPG123_OK &&
            mpg123_getformat(mh, &pcm.rate, &pcm.channels, &enc) == MPG123_OK;
  if (!ok) err = mpg123_strerror(mh);
  std::vector<unsigned char> buf(1 << 16);
  while (ok) {
    size_t n = 0;
    int r = mpg123_read(mh, buf.data(), buf.size(), &n);
    size_t old = pcm.data.size();
    pcm.data.resize(old + n / sizeof(float));
    std::memcpy(pcm.data.data() + old, buf.data(), n / sizeof(float) * sizeof(float));
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      err = mpg123_strerror(mh);
      ok = false;
    }
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  return ok;
}

double rms(const Pcm& p, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i)
    for (int c = 0; c < p.channels; ++c) s += double(p.at(i, c)) * p.at(i, c);
  return std::sqrt(s / double((to - from) * size_t(p.channels)));
}

class SoundAsset : public ::testing::TestWithParam<Asset> {};

TEST_P(SoundAsset, DecodesWithSensibleLengthAndLevel) {
  const Asset& a = GetParam();
  std::string path = kAssets + "/" + a.path;
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
  Pcm p;
  std::string err;
  ASSERT_TRUE(decode(path, p, err)) << path << ": " << err;
  EXPECT_EQ(p.rate, 44100);
  ASSERT_GT(p.frames(), 0u);
  double sec = double(p.frames()) / double(p.rate);
  EXPECT_GE(sec, a.minSec) << a.path;
  EXPECT_LE(sec, a.maxSec) << a.path;
  // Clearly audible, never clipped: the peak lies between -12 and -0.5 dBFS.
  float peak = 0;
  for (float x : p.data) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.25f) << a.path;
  EXPECT_LT(peak, 0.95f) << a.path;
}

// A loop joins cleanly when the seam (last frame to first) bends the wave no
// more than the frames around it do: the second difference across the seam
// stays within a few times its mean over 10 ms on each side. A loop cut at
// the wrong length shows a step there ten times the mean or more. The seam
// must not be silent either (a decoder that kept the encoder's padding would
// leave a gap there).
class MusicLoop : public ::testing::TestWithParam<Asset> {};

TEST_P(MusicLoop, JoinsWithoutJumpOrGap) {
  const Asset& a = GetParam();
  Pcm p;
  std::string err;
  ASSERT_TRUE(decode(kAssets + "/" + a.path, p, err)) << err;
  const long n = long(p.frames()), w = 441;
  ASSERT_GT(n, 10 * w);
  EXPECT_GT(rms(p, 0, size_t(w)), 0.005) << "silent start";
  EXPECT_GT(rms(p, size_t(n - w), size_t(n)), 0.005) << "silent end";
  for (int c = 0; c < p.channels; ++c) {
    auto x = [&](long i) { return double(p.at(size_t((i + n) % n), c)); };
    auto bend = [&](long i) { return std::fabs(x(i + 1) - 2 * x(i) + x(i - 1)); };
    double mean = 0;
    int count = 0;
    for (long i = -w; i < w; ++i)
      if (i != -1 && i != 0) mean += bend(i), ++count;
    mean /= count;
    for (long i : {-1L, 0L})
      EXPECT_LE(bend(i), 4 * mean) << a.path << " channel " << c << " at seam frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SoundAsset, ::testing::ValuesIn(kAssetsTable), testName);
INSTANTIATE_TEST_SUITE_P(Table, MusicLoop, ::testing::ValuesIn(loops()), testName);

std::vector<unsigned char> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint64_t be(const std::vector<unsigned char>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + size_t(i)];
  return v;
}

// The reminder chime: 'caff' header, a linear-PCM 'desc', and a 'data' chunk
// whose size matches the file; a short, non-silent sound.
TEST(AlarmChime, IsWellFormedCaf) {
  auto b = readAll(kAssets + "/alarm.caf");
  ASSERT_GE(b.size(), 8u);
  ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "caff");
  EXPECT_EQ(be(b, 4, 2), 1u);  // file version
  double rate = 0;
  uint64_t bytesPerPacket = 0, channels = 0, bits = 0, dataBytes = 0, nonZero = 0;
  bool sawDesc = false, sawData = false;
  size_t at = 8;
  while (at + 12 <= b.size()) {
    std::string type(b.begin() + long(at), b.begin() + long(at) + 4);
    uint64_t size = be(b, at + 4, 8);
    size_t body = at + 12;
    ASSERT_LE(body + size, b.size()) << "chunk " << type << " runs past the end";
    if (type == "desc") {
      ASSERT_FALSE(sawData) << "desc must come before data";
      ASSERT_EQ(size, 32u);
      uint64_t r = be(b, body, 8);
      std::memcpy(&rate, &r, 8);
      EXPECT_EQ(std::string(b.begin() + long(body) + 8, b.begin() + long(body) + 12), "lpcm");
      bytesPerPacket = be(b, body + 16, 4);
      EXPECT_EQ(be(b, body + 20, 4), 1u);  // frames per packet
      channels = be(b, body + 24, 4);
      bits = be(b, body + 28, 4);
      sawDesc = true;
    } else if (type == "data") {
      ASSERT_GE(size, 4u);
      dataBytes = size - 4;  // after the edit count
      for (size_t i = body + 4; i < body + size; ++i) nonZero += b[i] != 0;
      sawData = true;
    }
    at = body + size;
  }
  EXPECT_EQ(at, b.size()) << "chunks do not cover the file exactly";
  ASSERT_TRUE(sawDesc && sawData);
  EXPECT_GE(rate, 8000.0);
  EXPECT_TRUE(channels == 1 || channels == 2);
  EXPECT_EQ(bits, 16u);
  EXPECT_EQ(bytesPerPacket, channels * bits / 8);
  ASSERT_GT(bytesPerPacket, 0u);
  EXPECT_EQ(dataBytes % bytesPerPacket, 0u);
  double sec = double(dataBytes / bytesPerPacket) / rate;
  EXPECT_GE(sec, 0.5);
  EXPECT_LE(sec, 30.0);  // notification sounds must stay under 30 s
  EXPECT_GT(nonZero, dataBytes / 4);
}

// fonts.json maps each font name the app uses to a TrueType file of the tree
// that has the glyphs of the texts drawn in that font, with its licence.
TEST(Fonts, TableNamesFilesWithTheGlyphsUsed) {
  std::ifstream f(kAssets + "/fonts/fonts.json");
  ASSERT_TRUE(f) << "fonts/fonts.json missing";
  nlohmann::json table = nlohmann::json::parse(f);
  struct Use {
    const char* font;
    const char* text;
  };
  const Use uses[] = {
      {"LiquidCrystal-Bold", "0123456789 sec meters"},
      {"Carton Six", "0123456789/ m."},
      {"CartonSix", "0123456789"},
  };
  for (const auto& u : uses) {
    ASSERT_TRUE(table.contains(u.font)) << u.font;
    std::string rel = table[u.font].get<std::string>();
    std::string path = kAssets + "/" + rel;
    auto data = readAll(path);
    ASSERT_FALSE(data.empty()) << path;
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)))
        << path << " is not a TrueType font";
    for (const char* c = u.text; *c; ++c)
      if (*c != ' ') {
        EXPECT_NE(stbtt_FindGlyphIndex(&info, *c), 0) << u.font << " lacks '" << *c << "'";
      }
    std::filesystem::path licence = std::filesystem::path(path).replace_extension(".LICENSE.txt");
    EXPECT_TRUE(std::filesystem::is_regular_file(licence)) << licence;
  }
}

}  // namespace

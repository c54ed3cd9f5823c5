// Hostile microphone input: WAV and AIFF files with lying or odd headers,
// odd rates and layouts, NaN samples, a pipe. Each is refused with a console
// line or converted (with a line where something was left out), within a
// bounded size, and never read past its end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "engine/audio/capture.h"
#include "engine/audio/headless_audio.h"
#include "engine/audio/mixer.h"
#include "engine/audio/wav.h"
#include "engine/render/image_io.h"
#include "engine/render/picture.h"

using namespace nb;
namespace fs = std::filesystem;

namespace {

void le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
}

// A RIFF WAVE file: `tag` 1 = integer PCM, 3 = float. `declared` is the
// data size the header claims (-1: the true size).
std::string wav(int tag, int channels, uint32_t rate, int bits, const std::string& data, int64_t declared = -1) {
  std::string s = "RIFF";
  le(s, uint32_t(36 + data.size()), 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, uint32_t(tag), 2);
  le(s, uint32_t(channels), 2);
  le(s, rate, 4);
  le(s, rate * uint32_t(channels * bits / 8), 4);
  le(s, uint32_t(channels * bits / 8), 2);
  le(s, uint32_t(bits), 2);
  s += "data";
  le(s, declared < 0 ? uint32_t(data.size()) : uint32_t(declared), 4);
  return s + data;
}

std::string pcm16(size_t frames, int channels) {
  std::string d;
  for (size_t i = 0; i < frames * size_t(channels); ++i) le(d, uint32_t(int16_t(8000 * std::sin(i * 0.1))), 2);
  return d;
}

std::string floats(size_t n, float v) {
  std::string d(n * 4, '\0');
  for (size_t i = 0; i < n; ++i) std::memcpy(&d[i * 4], &v, 4);
  return d;
}

struct MediaTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("nb_media_" + std::to_string(::getpid()));
  std::vector<std::string> lines;
  Mixer mixer{{44100, [this](const std::string& l) { lines.push_back(l); }}};
  CaptureHub hub{44100};
  HeadlessAudio device{mixer, hub, {60, [this](const std::string& l) { lines.push_back(l); }}};
  MediaTest() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~MediaTest() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) {
    std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // What the microphone delivers over `frames` virtual frames.
  std::vector<int16_t> hear(int frames) {
    std::vector<int16_t> got;
    int id = hub.subscribe([&](const int16_t* s, int n) { got.insert(got.end(), s, s + n); });
    for (int i = 0; i < frames; ++i) device.frame();
    hub.unsubscribe(id);
    return got;
  }
};

} // namespace

TEST_F(MediaTest, HostileMicrophoneFiles) {
  const size_t bound = size_t(HeadlessAudio::kMaxMicSeconds) * 44100;
  struct Case {
    const char* name;
    std::function<std::string()> file; // the path
    bool taken;
    const char* line; // a console line that must contain this, or ""
  };
  const std::string good = wav(1, 1, 22050, 16, pcm16(2205, 1));
  std::vector<Case> cases = {
      {"truncated header", [&] { return put("a.wav", good.substr(0, 30)); }, false, "cannot read microphone file"},
      {"only the chunk names", [&] { return put("b.wav", "RIFF\x10\0\0\0WAVEfmt "); }, false, "cannot read"},
      {"huge declared size", [&] { return put("c.wav", wav(1, 1, 22050, 16, pcm16(2205, 1), 0xfffffff0)); }, true, ""},
      {"0 channels", [&] { return put("d.wav", wav(1, 0, 22050, 16, pcm16(100, 1))); }, false, "0 channels"},
      {"1 Hz", [&] { return put("e.wav", wav(1, 1, 1, 16, pcm16(40000, 1))); }, false, "1 Hz"},
      {"384 kHz", [&] { return put("f.wav", wav(1, 2, 384000, 16, pcm16(38400, 2))); }, true, ""},
      {"8-bit", [&] { return put("g.wav", wav(1, 1, 8000, 8, std::string(800, '\x90'))); }, true, ""},
      {"NaN floats", [&] { return put("h.wav", wav(3, 1, 44100, 32, floats(4410, std::numeric_limits<float>::quiet_NaN()))); }, true, ""},
      {"infinite floats", [&] { return put("i.wav", wav(3, 1, 44100, 32, floats(4410, INFINITY))); }, true, ""},
      {"6 channels", [&] { return put("j.wav", wav(1, 6, 44100, 16, pcm16(4410, 6))); }, true, "has 6 channels; using the first two"},
      {"longer than the bound", [&] { return put("k.wav", wav(1, 1, 1000, 16, pcm16(700000, 1))); }, true, "cut to its first 600 s"},
      {"a pipe", [&] {
         std::string p = (dir / "pipe.wav").string();
         ::mkfifo(p.c_str(), 0644);
         return p;
       }, false, "not a regular file"},
      {"missing", [&] { return (dir / "none.wav").string(); }, false, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    device.clearMic();
    EXPECT_EQ(device.setMic(c.file()), c.taken);
    EXPECT_LE(device.micSamples(), bound);
    if (*c.line) {
      bool found = false;
      for (const auto& l : lines) found = found || l.find(c.line) != std::string::npos;
      EXPECT_TRUE(found) << (lines.empty() ? "no line" : lines[0]);
    } else {
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
    std::vector<int16_t> heard = hear(6);
    if (std::string(c.name).find("floats") != std::string::npos)
      for (int16_t s : heard) ASSERT_EQ(s, 0); // not a number, not a sound: silence
  }
}

// A JPEG whose Huffman table lists more than 256 codes (found by the
// picture fuzz target) is refused before the picture library writes past
// its table, by both decoders of outside pictures.
TEST(HostilePictures, OverlongHuffmanTableIsRefused) {
  std::ifstream in(std::string(NB_FUZZ_CORPUS) + "/picture/jpeg-huffman-257.jpg", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_FALSE(jpegHuffmanTablesSound(bytes.data(), bytes.size()));
  EXPECT_EQ(decodeImageMemory(bytes.data(), bytes.size()), nullptr);
  std::string why;
  EXPECT_EQ(decodeOutsidePicture(bytes.data(), bytes.size(), PictureLimits{}, why), nullptr);
  EXPECT_EQ(why, "the picture is damaged");
  // A sound JPEG passes the check and decodes.
  std::ifstream ok(std::string(NB_FUZZ_CORPUS) + "/photo/tiny.jpg", std::ios::binary);
  std::vector<uint8_t> good((std::istreambuf_iterator<char>(ok)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(jpegHuffmanTablesSound(good.data(), good.size()));
  EXPECT_NE(decodeOutsidePicture(good.data(), good.size(), PictureLimits{}, why), nullptr) << why;
}

#ifdef NB_SANITIZED
// The sanitizer's allocation hook: the largest single block asked for.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
std::atomic<size_t> largestBlock{0};
void onMalloc(const volatile void*, size_t n) {
  size_t m = largestBlock.load(std::memory_order_relaxed);
  while (n > m && !largestBlock.compare_exchange_weak(m, n, std::memory_order_relaxed)) {
  }
}
void onFree(const volatile void*) {}
} // namespace
#endif

// Photos the photo fuzz target found breaking the decoder: each is refused
// as damaged under the sanitizers, with nothing printed, no report and no
// outsized allocation.
TEST(HostilePictures, DamagedPhotosAreRefused) {
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {
      // The coded data stops at a marker before the last block.
      {"photo/jpeg-marker-in-scan.jpg", "the picture is damaged"},
      // A data chunk declares 1.4 GB in a file of a hundred bytes; the
      // decoder would grow its buffer to that before finding it missing.
      {"photo/png-chunk-past-end.png", "the picture is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(NB_FUZZ_CORPUS) + "/" + c.file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::string why;
    testing::internal::CaptureStderr();
#ifdef NB_SANITIZED
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    ASSERT_TRUE(hooked);
    largestBlock = 0;
#endif
    TextureRef t = decodeOutsidePicture(bytes.data(), bytes.size(), PictureLimits{}, why);
#ifdef NB_SANITIZED
    EXPECT_LT(largestBlock.load(), size_t(16) << 20);
#endif
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(why, c.why);
  }
}

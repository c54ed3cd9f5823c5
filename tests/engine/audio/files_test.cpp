// Sound files: decoding of files made by outside tools (sox, lame),
// streamed playback against memory playback, and recorder files read back
// by outside tools (sox and Python's wave / aifc modules).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/audio_test_util.h"
#include "engine/audio/capture.h"
#include "engine/audio/mixer.h"
#include "engine/audio/recorder.h"
#include "engine/audio/wav.h"

namespace nb {
namespace {

using test::audible;
using test::frequency;
using test::render;
using test::shell;

constexpr int kRate = 44100;

bool have(const char* tool) { return !shell(std::string("command -v ") + tool + " 2>/dev/null").empty(); }

// A 440 Hz tone at half scale made by sox, in the layout `args` asks for.
std::string soxTone(const test::TempDir& tmp, const std::string& name, const std::string& args, double seconds) {
  std::string path = tmp.file(name);
  std::string cmd = "sox -n " + args + " '" + path + "' synth " + std::to_string(seconds) + " sine 440 vol 0.5 2>&1";
  std::string out = shell(cmd);
  EXPECT_TRUE(std::filesystem::exists(path)) << cmd << ": " << out;
  return path;
}

std::string lameMp3(const test::TempDir& tmp, const std::string& wav, const std::string& name) {
  std::string path = tmp.file(name);
  std::string out = shell("lame --quiet -b 128 '" + wav + "' '" + path + "' 2>&1");
  EXPECT_TRUE(std::filesystem::exists(path)) << out;
  return path;
}

TEST(AudioFiles, DecodesWhatOutsideToolsWrite) {
  ASSERT_TRUE(have("sox") && have("lame")) << "sox and lame (scripts/packages.txt) make the fixtures";
  test::TempDir tmp;
  struct Case {
    const char* name;
    const char* soxArgs;  // null: MP3 made by lame from the first case's file
    int rate, channels;
    bool exactLength;
  };
  const Case cases[] = {
      {"s16-mono.wav", "-r 44100 -c 1 -b 16", 44100, 1, true},
      {"s24-stereo.wav", "-r 22050 -c 2 -b 24", 22050, 2, true},
      {"f32-mono.wav", "-r 48000 -c 1 -e floating-point -b 32", 48000, 1, true},
      {"u8-mono.wav", "-r 11025 -c 1 -b 8", 11025, 1, true},
      {"three-channels.wav", "-r 44100 -c 3 -b 16", 44100, 2, true},
      {"s16-stereo.aif", "-r 44100 -c 2 -b 16", 44100, 2, true},
      {"s8-mono.aiff", "-r 16000 -c 1 -b 8", 16000, 1, true},
      {"s32-mono.aif", "-r 32000 -c 1 -b 32", 32000, 1, true},
      {"tone.mp3", nullptr, 44100, 1, false},
  };
  std::string firstWav;
  for (const Case& c : cases) {
    std::string path = c.soxArgs ? soxTone(tmp, c.name, c.soxArgs, 0.5) : lameMp3(tmp, firstWav, c.name);
    if (firstWav.empty()) firstWav = path;
    std::vector<std::string> console;
    Mixer m({kRate, [&](const std::string& s) { console.push_back(s); }});
    SoundRef s = m.loadSound(path);
    ASSERT_NE(s, nullptr) << c.name << ": " << (console.empty() ? "" : console[0]);
    EXPECT_EQ(s->rate, c.rate) << c.name;
    EXPECT_EQ(s->channels, c.channels) << c.name;
    if (c.exactLength) {
      EXPECT_EQ(s->frames, c.rate / 2) << c.name;
    } else {
      EXPECT_NEAR(double(s->frames), c.rate / 2.0, 0.03 * c.rate) << c.name;
    }

    m.play(s);
    auto out = render(m, kRate);
    auto span = audible(out, 0.05f);
    EXPECT_NEAR(double(span.size()), kRate / 2.0, (c.exactLength ? 0.002 : 0.03) * kRate) << c.name;
    EXPECT_NEAR(frequency(out, span, kRate), 440, 1.0) << c.name;
    // 8-bit files are coarse; the MP3 encoder itself gives up about 5% of the peak.
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 0.5f, c.exactLength ? 0.01f : 0.04f) << c.name;
  }
}

TEST(AudioFiles, StreamPlaysLikeTheDecodedSound) {
  ASSERT_TRUE(have("sox") && have("lame")) << "sox and lame (scripts/packages.txt) make the fixtures";
  test::TempDir tmp;
  // 1.2 s: longer than a stream's buffer, so it wraps while playing.
  std::string wav = soxTone(tmp, "tone.wav", "-r 22050 -c 2 -b 16", 1.2);
  std::string aif = soxTone(tmp, "tone.aif", "-r 44100 -c 1 -b 16", 1.2);
  std::string mp3 = lameMp3(tmp, aif, "tone.mp3");
  for (const std::string& path : {wav, aif, mp3}) {
    for (float pitch : {1.0f, 1.6f}) {
      Mixer a({kRate, {}}), b({kRate, {}});
      SoundRef whole = a.loadSound(path), stream = b.loadStream(path);
      ASSERT_TRUE(whole && stream) << path;
      EXPECT_TRUE(stream->streamed);
      EXPECT_EQ(stream->pcm, nullptr) << "a stream keeps no decoded copy";
      PlayOptions o;
      o.loops = 1;
      bool endA = false, endB = false;
      o.onComplete = [&](bool c) { endA = c; };
      a.setPitch(a.play(whole, o), pitch);
      o.onComplete = [&](bool c) { endB = c; };
      b.setPitch(b.play(stream, o), pitch);
      auto outA = render(a, 4 * kRate), outB = render(b, 4 * kRate);
      EXPECT_TRUE(endA && endB) << path;
      auto span = audible(outA);
      EXPECT_NEAR(double(span.size()), 2 * 1.2 * kRate / pitch, 0.05 * kRate) << path;
      size_t differ = 0;
      for (size_t i = 0; i < outA.size(); ++i) differ += outA[i] != outB[i];
      EXPECT_EQ(differ, 0u) << path << " at pitch " << pitch;
    }
  }
}

// A backend that sleeps through still frames mixes ahead from a timer and
// refills the streams itself, with no update(): an endless stream is then
// never due, and it plays on as the decoded sound does, past its buffer.
// A stream that will end is due at once, as a decoded sound that will:
// its completion must come in its time, not after the sound mixed ahead.
TEST(AudioFiles, AStreamRefilledWithoutUpdatesPlaysOn) {
  ASSERT_TRUE(have("sox")) << "sox (scripts/packages.txt) makes the fixture";
  test::TempDir tmp;
  std::string wav = soxTone(tmp, "tone.wav", "-r 44100 -c 2 -b 16", 1.2);
  Mixer a({kRate, {}}), b({kRate, {}});
  PlayOptions o;
  o.loops = -1;
  a.play(a.loadSound(wav), o);
  b.play(b.loadStream(wav), o);
  EXPECT_LT(b.updateDueMs(), 1000) << "a stream that is not refilled is due";
  EXPECT_TRUE(std::isinf(b.updateDueMs(true)));
  Mixer once({kRate, {}});
  once.play(once.loadStream(wav));
  EXPECT_EQ(once.updateDueMs(true), 0) << "a stream that will end";
  const int piece = 1411;  // 32 ms
  std::vector<float> outA(2 * piece), outB(2 * piece);
  size_t differ = 0;
  for (int done = 0; done < 3 * kRate; done += piece) {
    a.mix(outA.data(), piece);
    a.update();
    b.mix(outB.data(), piece);
    b.refillStreams();
    for (size_t i = 0; i < outA.size(); ++i) differ += outA[i] != outB[i];
  }
  EXPECT_EQ(differ, 0u);
}

// While the app thread is busy (no update(), no refill) the mixing alone
// keeps a stream fed: it plays on past its buffer as the decoded sound
// does, at pitch too.
TEST(AudioFiles, AStreamPlaysOnWhileTheAppThreadIsAway) {
  ASSERT_TRUE(have("sox")) << "sox (scripts/packages.txt) makes the fixture";
  test::TempDir tmp;
  std::string wav = soxTone(tmp, "tone.wav", "-r 44100 -c 2 -b 16", 1.2);
  for (float pitch : {1.0f, 3.0f}) {
    Mixer a({kRate, {}}), b({kRate, {}});
    PlayOptions o;
    o.loops = -1;
    a.setPitch(a.play(a.loadSound(wav), o), pitch);
    b.setPitch(b.play(b.loadStream(wav), o), pitch);
    const int piece = 1024;  // an audio device's period
    std::vector<float> outA(2 * piece), outB(2 * piece);
    size_t differ = 0, silent = 0;
    for (int done = 0; done < 3 * kRate; done += piece) {
      a.mix(outA.data(), piece);
      b.mix(outB.data(), piece);
      for (size_t i = 0; i < outA.size(); ++i) differ += outA[i] != outB[i], silent += outB[i] == 0;
    }
    EXPECT_EQ(differ, 0u) << "pitch " << pitch;
    EXPECT_LT(silent, size_t(kRate / 10)) << "pitch " << pitch;
  }
}

// What Python's wave / aifc modules read from a file.
struct PyRead {
  std::string kind;
  int rate = 0, channels = 0, width = 0;
  long frames = -1;
  std::vector<int16_t> samples;
};
PyRead pythonRead(const std::string& path) {
  std::istringstream in(shell(std::string("python3 '") + NB_AUDIO_CHECK_SCRIPT + "' '" + path + "' 2>/dev/null"));
  PyRead r;
  in >> r.kind >> r.rate >> r.channels >> r.width >> r.frames;
  int v;
  while (in >> v) r.samples.push_back(int16_t(v));
  return r;
}

std::vector<int16_t> soxSamples(const std::string& path) {
  std::string raw = shell("sox '" + path + "' -t raw -e signed-integer -b 16 -L - 2>/dev/null");
  std::vector<int16_t> s(raw.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8));
  return s;
}

std::string soxInfo(const std::string& path) { return shell("sox --i '" + path + "' 2>&1"); }

// Several sounds at once, decoded side by side: each the very sound that
// loading it alone gives, in order, with the missing one's console line in
// its place and the decoded bytes counted as one by one.
TEST(AudioFiles, LoadingSeveralGivesWhatLoadingEachGives) {
  ASSERT_TRUE(have("sox") && have("lame")) << "sox and lame (scripts/packages.txt) make the fixtures";
  test::TempDir tmp;
  std::string wav = soxTone(tmp, "a.wav", "-r 22050 -c 2 -b 16", 0.3);
  std::string aif = soxTone(tmp, "b.aif", "-r 44100 -c 1 -b 16", 0.4);
  std::string mp3 = lameMp3(tmp, aif, "c.mp3");
  std::vector<std::string> paths = {mp3, wav, tmp.file("missing.mp3"), aif, mp3};
  std::vector<std::string> one, all;
  Mixer a({kRate, [&](const std::string& l) { one.push_back(l); }});
  Mixer b({kRate, [&](const std::string& l) { all.push_back(l); }});
  std::vector<SoundRef> each;
  for (auto& p : paths) each.push_back(a.loadSound(p));
  std::vector<SoundRef> got = b.loadSounds(paths);
  ASSERT_EQ(got.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    ASSERT_EQ(bool(got[i]), bool(each[i]));
    if (!got[i]) continue;
    EXPECT_EQ(got[i]->path, paths[i]);
    EXPECT_EQ(got[i]->rate, each[i]->rate);
    EXPECT_EQ(got[i]->channels, each[i]->channels);
    EXPECT_EQ(got[i]->frames, each[i]->frames);
    EXPECT_EQ(*got[i]->pcm, *each[i]->pcm);
  }
  EXPECT_FALSE(got[2]);
  EXPECT_EQ(all, one);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(b.decodedBytes(), a.decodedBytes());
}

TEST(AudioFiles, RecorderFilesOpenInOtherPrograms) {
  ASSERT_TRUE(have("sox")) << "sox (scripts/packages.txt) is the outside check";
  ASSERT_NE(shell("python3 -c 'import wave, aifc; print(1)' 2>/dev/null"), "") << "python3 with wave and aifc";
  test::TempDir tmp;
  // One second of varied samples, the extremes included.
  std::vector<int16_t> input(kRate);
  uint32_t x = 12345;
  for (size_t i = 0; i < input.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    input[i] = int16_t(x >> 16);
  }
  input[0] = -32768;
  input[1] = 32767;

  struct Case {
    const char* name;
    const char* magic;  // first four bytes
    const char* kind;   // what the Python check opened it as
  };
  for (Case c : {Case{"audiofile.aif", "FORM", "aiff"}, Case{"audiofile.wav", "RIFF", "wav"},
                 Case{"audiofile", "RIFF", "wav"}}) {
    std::string path = tmp.file(c.name);
    std::ofstream(path) << std::string(300000, 'x');  // an old, longer file is replaced
    CaptureHub hub(kRate);
    Recorder rec(hub, path);
    rec.stop();  // not recording: harmless
    EXPECT_EQ(std::filesystem::file_size(path), 300000u);
    rec.start();
    ASSERT_TRUE(rec.isRecording()) << c.name;
    size_t half = input.size() / 2;
    for (size_t at = 0; at < input.size(); at += 735) {
      if (at >= half && at < half + 735) {
        // Mid-recording, as after a crash: what was captured so far reads back.
        PyRead mid = pythonRead(path);
        EXPECT_EQ(mid.frames, long(at)) << c.name;
        EXPECT_TRUE(std::equal(mid.samples.begin(), mid.samples.end(), input.begin())) << c.name;
      }
      hub.pushCapture(input.data() + at, int(std::min<size_t>(735, input.size() - at)));
    }
    rec.stop();
    EXPECT_FALSE(rec.isRecording());
    hub.pushCapture(input.data(), 735);  // after the stop: not recorded

    char magic[5] = {};
    std::ifstream(path, std::ios::binary).read(magic, 4);
    EXPECT_STREQ(magic, c.magic) << c.name;

    std::string info = soxInfo(path);
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("= 44100 samples"), std::string::npos) << info;
    EXPECT_NE(info.find("16-bit Signed Integer PCM"), std::string::npos) << info;
    EXPECT_EQ(soxSamples(path), input) << c.name;

    PyRead py = pythonRead(path);
    EXPECT_EQ(py.kind, c.kind);
    EXPECT_EQ(py.rate, kRate);
    EXPECT_EQ(py.channels, 1);
    EXPECT_EQ(py.width, 2);
    EXPECT_EQ(py.frames, long(input.size()));
    EXPECT_EQ(py.samples, input) << c.name;

    Pcm back;
    std::string err;
    ASSERT_TRUE(readPcmFile(path, back, err)) << err;
    ASSERT_EQ(back.samples.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(toInt16(back.samples[i]), input[i]) << i;

    // A new recording replaces the last one.
    rec.start();
    hub.pushCapture(input.data() + 1000, 735);
    rec.stop();
    py = pythonRead(path);
    EXPECT_EQ(py.frames, 735) << c.name;
    EXPECT_TRUE(std::equal(py.samples.begin(), py.samples.end(), input.begin() + 1000)) << c.name;
    EXPECT_NE(soxInfo(path).find("= 735 samples"), std::string::npos);
  }
}

TEST(AudioFiles, RecorderReportsAFileItCannotMake) {
  std::vector<std::string> console;
  CaptureHub hub;
  Recorder rec(hub, "/nonexistent-folder/audiofile.wav", [&](const std::string& s) { console.push_back(s); });
  rec.start();
  EXPECT_FALSE(rec.isRecording());
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("/nonexistent-folder/audiofile.wav"), std::string::npos);
  rec.stop();
}

}  // namespace
}  // namespace nb

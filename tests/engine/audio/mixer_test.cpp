// Mixer behaviour on generated sounds: channel choice, loops, completion
// callbacks, fades, pitch and rate conversion, click-free edges, pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/support/audio_test_util.h"
#include "engine/audio/decoder.h"
#include "engine/audio/mixer.h"

namespace nb {
namespace {

using test::audible;
using test::frequency;
using test::render;
using test::sine;

constexpr int kRate = 44100;

struct MixerTest : ::testing::Test {
  std::vector<std::string> console;
  Mixer m{{kRate, [this](const std::string& s) { console.push_back(s); }}};
  std::vector<std::pair<int, bool>> done;  // (channel, completed) as delivered

  SoundRef dc(int frames, float v = 0.5f) { return m.fromPcm("dc", kRate, 1, std::vector<float>(size_t(frames), v)); }
  PlayOptions opts(int channel, int loops = 0, double fadeInMs = 0) {
    PlayOptions o;
    o.channel = channel;
    o.loops = loops;
    o.fadeInMs = fadeInMs;
    o.onComplete = [this, channel](bool c) { done.emplace_back(channel, c); };
    return o;
  }
  bool logged(const std::string& part) const {
    for (auto& l : console)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(MixerTest, FreeChannelIsTheLowestAboveTheReservedOnes) {
  struct Case {
    int reserved;
    std::vector<int> busy;
    int expected;
  };
  std::vector<int> allFree;
  for (int c = 6; c <= 32; ++c) allFree.push_back(c);
  const Case cases[] = {
      {5, {}, 6},          {5, {6, 7}, 8},   {0, {}, 1}, {5, {1, 2, 3, 4, 5}, 6},
      {3, {4, 6}, 5},      {5, allFree, 0},
  };
  for (const Case& c : cases) {
    Mixer mx({kRate, [this](const std::string& s) { console.push_back(s); }});
    console.clear();
    auto s = mx.fromPcm("long", kRate, 1, std::vector<float>(100, 0.1f));
    mx.reserveChannels(c.reserved);
    PlayOptions forever;
    forever.loops = -1;
    for (int b : c.busy) {
      forever.channel = b;
      ASSERT_EQ(mx.play(s, forever), b);
    }
    EXPECT_EQ(mx.play(s), c.expected) << "reserved " << c.reserved << ", " << c.busy.size() << " busy";
    if (c.expected == 0) {
      EXPECT_TRUE(logged("no free channel for \"long\""));
    }
  }

  // A channel freed by a natural end or a stop is taken again.
  m.reserveChannels(5);
  EXPECT_EQ(m.play(dc(100)), 6);
  EXPECT_EQ(m.play(dc(100), opts(0, -1)), 7);
  render(m, 200);
  EXPECT_EQ(m.play(dc(100), opts(0, -1)), 6);
  m.stop(7);
  EXPECT_EQ(m.play(dc(100)), 8) << "7 is kept until its callback has run";
  m.update();
  EXPECT_EQ(m.play(dc(100)), 7);
}

TEST_F(MixerTest, LoopCountSetsHowOftenASoundPlays) {
  struct Case {
    int loops;
    int audibleFrames;  // the 1000-frame sound plays loops + 1 times
  };
  for (Case c : {Case{0, 1000}, Case{1, 2000}, Case{3, 4000}}) {
    done.clear();
    int ch = m.play(dc(1000), opts(6, c.loops));
    auto out = render(m, 10000);
    int loud = 0;
    for (float s : out) loud += s > 0.25f;
    EXPECT_EQ(loud, c.audibleFrames) << "loops " << c.loops;
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{ch, true}})) << "loops " << c.loops;
  }

  // Forever: still playing long after, and stopping reports not completed.
  done.clear();
  m.play(dc(1000), opts(6, -1));
  auto out = render(m, 20000);
  EXPECT_FLOAT_EQ(*std::min_element(out.begin(), out.end()), 0.5f);
  EXPECT_TRUE(m.isPlaying(6));
  EXPECT_TRUE(done.empty());
  m.stop(6);
  m.update();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{6, false}}));
}

TEST_F(MixerTest, CompletionRunsAtTheNextUpdateInChannelOrder) {
  std::vector<float> buf(2 * 2000);
  // Equal sounds started on 12, 8 and 10 end in the same block.
  for (int ch : {12, 8, 10}) m.play(dc(1000), opts(ch));
  m.mix(buf.data(), 2000);
  EXPECT_TRUE(done.empty()) << "callbacks wait for the frame boundary";
  EXPECT_FALSE(m.isPlaying(8));
  m.update();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{8, true}, {10, true}, {12, true}}));

  // Stop, replacement on a busy channel, stop of all.
  done.clear();
  m.play(dc(1000), opts(6, -1));
  m.play(dc(1000), opts(7, -1));
  m.play(dc(1000), opts(9, -1));
  m.stop(7);
  EXPECT_FALSE(m.isPlaying(7));
  EXPECT_TRUE(done.empty());
  m.play(dc(1000), opts(6, -1));  // replaces channel 6's sound
  m.update();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{6, false}, {7, false}}));
  EXPECT_TRUE(m.isPlaying(6));
  done.clear();
  m.stop(0);
  m.update();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{6, false}, {9, false}}));
  EXPECT_FALSE(m.isPlaying(0));
}

TEST_F(MixerTest, StoppingASilentChannelTouchesNothingElse) {
  m.setVolume(6, 0.5f);
  m.play(dc(1000, 0.4f), opts(6, -1));
  m.play(dc(1000, 0.2f), opts(7, -1));
  render(m, 735);
  m.stop(8);
  m.stop(3);
  auto out = render(m, 2000);
  EXPECT_TRUE(m.isPlaying(6) && m.isPlaying(7));
  EXPECT_TRUE(done.empty());
  for (float s : out) ASSERT_NEAR(s, 0.4f * 0.5f + 0.2f, 1e-6);
  EXPECT_FLOAT_EQ(m.getVolume(6), 0.5f);

  // A sound that ended keeps its channel until its callback has run, so
  // the callback's stop of that channel cannot cut a newer sound.
  m.stop(0);
  m.update();
  int voice = 0;
  PlayOptions speak;
  speak.onComplete = [&](bool c) { done.emplace_back(voice, c); };
  voice = m.play(dc(100), speak);
  std::vector<float> buf(2 * 200);
  m.mix(buf.data(), 200);  // the voice ends; its callback waits for update()
  PlayOptions once;
  int click = m.play(dc(1000), once);
  EXPECT_NE(click, voice);
  done.clear();
  m.update();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{voice, true}}));
  m.stop(voice);
  EXPECT_TRUE(m.isPlaying(click));
  EXPECT_EQ(m.play(dc(100)), voice) << "free again once the callback has run";
}

TEST_F(MixerTest, ReleaseStopsOnlyTheChannelsPlayingTheSound) {
  auto x = dc(1000, 0.3f), y = dc(1000, 0.1f);
  m.play(x, opts(14, -1));
  m.play(x, opts(15, -1));
  m.play(y, opts(16, -1));
  render(m, 735);
  m.release(x);
  m.update();
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{14, false}, {15, false}}));
  EXPECT_TRUE(m.isPlaying(16));
  auto out = render(m, 1000);
  EXPECT_NEAR(out.back(), 0.1f, 1e-6);
  EXPECT_EQ(m.play(x), 0);
  EXPECT_TRUE(logged("was released"));
}

TEST_F(MixerTest, FadesFollowLinearCurvesInMixedTime) {
  struct Case {
    const char* name;
    float volume;     // channel volume set before the play
    double fadeInMs;  // play's fade-in
    double fadeMs;    // fadeTo right after the play (0: none)
    float target;
  };
  const Case cases[] = {
      {"fade-in 100 ms", 1.0f, 100, 0, 0},
      {"fade-in 1000 ms to volume 0.5", 0.5f, 1000, 0, 0},
      {"fade to 0.25 over 200 ms", 1.0f, 0, 200, 0.25f},
      {"fade out from 0.4 over 400 ms", 0.4f, 0, 400, 0.0f},
      {"fade up from 0 over 600 ms", 0.0f, 0, 600, 0.4f},
  };
  for (const Case& c : cases) {
    Mixer mx({kRate, {}});
    mx.setVolume(6, c.volume);
    PlayOptions o;
    o.channel = 6;
    o.loops = -1;
    o.fadeInMs = c.fadeInMs;
    mx.play(mx.fromPcm("dc", kRate, 1, std::vector<float>(500, 0.5f)), o);
    if (c.fadeMs > 0) mx.fadeTo(6, c.fadeMs, c.target);
    double inFrames = c.fadeInMs * kRate / 1000, fadeFrames = c.fadeMs * kRate / 1000;
    double total = std::max(inFrames, fadeFrames) * 1.5;
    int half = int(total / 3);
    auto out = render(mx, half);
    float midVolume = mx.getVolume(6);
    // Mid-fade, the target is where the volume is heading.
    EXPECT_FLOAT_EQ(mx.getVolumeTarget(6), c.fadeMs > 0 ? c.target : c.volume) << c.name;
    auto rest = render(mx, int(total) - half);
    out.insert(out.end(), rest.begin(), rest.end());

    auto volumeAt = [&](double k) {  // after k + 1 mixed frames
      if (fadeFrames <= 0) return double(c.volume);
      return c.volume + (c.target - c.volume) * std::min(1.0, (k + 1) / fadeFrames);
    };
    double worst = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      double env = inFrames > 0 ? std::min(1.0, (k + 1) / inFrames) : 1.0;
      worst = std::max(worst, std::fabs(out[k] - 0.5 * env * volumeAt(double(k))));
    }
    EXPECT_LT(worst, 1e-4) << c.name;
    EXPECT_NEAR(midVolume, volumeAt(half - 1), 1e-4) << c.name;
    EXPECT_FLOAT_EQ(mx.getVolume(6), c.fadeMs > 0 ? c.target : c.volume) << c.name;
    EXPECT_FLOAT_EQ(mx.getVolumeTarget(6), mx.getVolume(6)) << c.name;
  }
}

TEST_F(MixerTest, PitchAndFileRateResampleFrequencyAndLength) {
  struct Case {
    int fileRate;
    float pitch;
  };
  const Case cases[] = {{44100, 1}, {22050, 1}, {48000, 1}, {44100, 1.6f}, {44100, 1 / 1.6f}, {22050, 2}};
  for (Case c : cases) {
    Mixer mx({kRate, {}});
    auto s = mx.fromPcm("tone", c.fileRate, 1, sine(440, 0.5, c.fileRate));
    int ch = mx.play(s);
    mx.setPitch(ch, c.pitch);
    auto out = render(mx, int(1.5 * kRate));
    auto span = audible(out);
    double expectFrames = 0.5 * kRate / c.pitch;
    EXPECT_NEAR(double(span.size()), expectFrames, 0.0005 * kRate) << c.fileRate << " Hz at pitch " << c.pitch;
    EXPECT_NEAR(frequency(out, span, kRate), 440 * c.pitch, 0.001 * 440 * c.pitch)
        << c.fileRate << " Hz at pitch " << c.pitch;
    EXPECT_FLOAT_EQ(mx.getPitch(ch), c.pitch);
  }
}

TEST_F(MixerTest, NoClicksAtLoopPointsStopsAndVolumeChanges) {
  // A cosine of exactly 10 cycles starts and ends at its peak, so a gap or
  // a skipped frame at the loop point would show as a jump of ~0.5.
  std::vector<float> cosine(4410);
  for (size_t i = 0; i < cosine.size(); ++i) cosine[i] = 0.5f * float(std::cos(2 * M_PI * 100 * double(i) / kRate));
  const double sineSlope = 2 * M_PI * 100 * 0.5 / kRate;  // largest step of the cosine per frame
  const double cutSlope = 0.5 / (0.004 * kRate);          // a 0.5 level ramped out over 4 ms

  struct Case {
    const char* name;
    bool tone;        // the cosine, else a constant 0.5
    float pitch;
    std::function<void(Mixer&)> action;  // after 2000 frames
    double bound;
  };
  const Case cases[] = {
      {"loop, pitch 1", true, 1, nullptr, sineSlope},
      {"loop, pitch 1.6", true, 1.6f, nullptr, sineSlope * 1.6},
      {"loop, pitch 0.7", true, 0.7f, nullptr, sineSlope * 0.7},
      {"stop", false, 1, [](Mixer& mx) { mx.stop(6); }, cutSlope},
      {"stop all", false, 1, [](Mixer& mx) { mx.stop(0); }, cutSlope},
      {"volume jump to 0", false, 1, [](Mixer& mx) { mx.setVolume(6, 0); }, cutSlope},
      {"fade 50 ms", false, 1, [](Mixer& mx) { mx.fadeTo(6, 50, 0.2f); }, 0.8 * 0.5 / (0.05 * kRate)},
  };
  for (const Case& c : cases) {
    Mixer mx({kRate, {}});
    auto s = mx.fromPcm("s", kRate, 1, c.tone ? cosine : std::vector<float>(4410, 0.5f));
    PlayOptions o;
    o.channel = 6;
    o.loops = -1;
    mx.play(s, o);
    mx.setPitch(6, c.pitch);
    auto out = render(mx, 2000);
    if (c.action) c.action(mx);
    auto rest = render(mx, 18000);
    out.insert(out.end(), rest.begin(), rest.end());
    double worst = 0;
    for (size_t k = 1; k < out.size(); ++k) worst = std::max(worst, double(std::fabs(out[k] - out[k - 1])));
    EXPECT_LE(worst, c.bound * 1.02 + 1e-6) << c.name;
    if (c.action && !c.tone && std::string(c.name) != "fade 50 ms") {
      EXPECT_EQ(out.back(), 0.0f) << c.name;
    }
  }
}

TEST_F(MixerTest, PauseHoldsEverythingUntilResume) {
  m.play(dc(1000), opts(6));
  m.fadeTo(6, 100, 0);
  auto a = render(m, 500);
  float vol = m.getVolume(6);
  m.pauseAll();
  auto b = render(m, 5000);
  EXPECT_TRUE(m.paused());
  EXPECT_TRUE(m.isPlaying(6));
  EXPECT_EQ(audible(b, 0).size(), 0u);
  EXPECT_FLOAT_EQ(m.getVolume(6), vol);
  m.resumeAll();
  auto c = render(m, 2000);
  EXPECT_NEAR(c[0], a.back() - 0.5f / 4410, 1e-5) << "picks up where it stopped";
  EXPECT_EQ(audible(c, 0).size(), 500u);
  EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{6, true}}));
}

TEST_F(MixerTest, MissingOrUndecodableFilesAreNamedOnTheConsole) {
  test::TempDir tmp;
  struct Case {
    const char* name;
    const char* content;  // null: no file
    bool stream;
  };
  const Case cases[] = {
      {"absent.mp3", nullptr, false},
      {"absent.wav", nullptr, true},
      {"text.mp3", "this is not audio at all, just some words", false},
      {"text.wav", "this is not audio either", true},
      {"cut.wav", "RIFF\x24\0\0\0WAVEfmt ", false},
      {"empty.aif", "", false},
  };
  for (const Case& c : cases) {
    std::string path = tmp.file(c.name);
    if (c.content) std::ofstream(path, std::ios::binary) << c.content;
    console.clear();
    SoundRef s = c.stream ? m.loadStream(path) : m.loadSound(path);
    EXPECT_EQ(s, nullptr) << c.name;
    ASSERT_EQ(console.size(), 1u) << c.name;
    EXPECT_NE(console[0].find("\"" + path + "\""), std::string::npos) << console[0];
  }
  EXPECT_EQ(m.play(nullptr), 0);
  EXPECT_EQ(m.fromPcm("odd", kRate, 2, std::vector<float>(3)), nullptr);
  EXPECT_EQ(m.fromPcm("six", kRate, 6, std::vector<float>(6)), nullptr);
}

// A backend that decodes some files itself (the web page, through the
// browser) hands the mixer its decoder; others go on to the mixer's own.
TEST_F(MixerTest, FilesTheBackendOpensComeFromItsDecoder) {
  struct Ramp final : Decoder {
    int64_t at = 0, len = 0;
    explicit Ramp(int64_t n) : len(n) {}
    int rate() const override { return kRate; }
    int channels() const override { return 1; }
    int64_t frames() const override { return len; }
    int read(float* out, int frames) override {
      int n = int(std::min<int64_t>(frames, len - at));
      for (int i = 0; i < n; ++i, ++at) out[i] = 0.25f + 0.5f * float(at) / float(len);
      return n;
    }
    bool rewind() override { at = 0; return true; }
  };
  std::vector<std::string> asked;
  m.openWith([&](const std::string& path, std::string& err) -> std::unique_ptr<Decoder> {
    asked.push_back(path);
    if (path == "ramp.mp3") return std::make_unique<Ramp>(kRate / 4);
    if (path == "refused.mp3") err = "not in memory";
    return nullptr;
  });
  SoundRef whole = m.loadSound("ramp.mp3");
  ASSERT_TRUE(whole && whole->pcm);
  ASSERT_EQ(whole->frames, kRate / 4);
  EXPECT_FLOAT_EQ((*whole->pcm)[0], 0.25f);
  EXPECT_FLOAT_EQ((*whole->pcm)[kRate / 8], 0.25f + 0.5f * float(kRate / 8) / float(kRate / 4));
  SoundRef stream = m.loadStream("ramp.mp3");
  ASSERT_TRUE(stream && stream->streamed);
  ASSERT_EQ(m.play(stream, opts(1)), 1);
  EXPECT_GT(audible(render(m, kRate / 8)).size(), size_t(kRate / 10));
  // The backend's refusal is the error; a file it leaves goes to the
  // mixer's own decoders, which find no such file.
  EXPECT_EQ(m.loadSound("refused.mp3"), nullptr);
  EXPECT_TRUE(logged("\"refused.mp3\": not in memory"));
  EXPECT_EQ(m.loadStream("absent.wav"), nullptr);
  EXPECT_TRUE(logged("\"absent.wav\": file not found"));
  EXPECT_EQ(asked, (std::vector<std::string>{"ramp.mp3", "ramp.mp3", "ramp.mp3", "refused.mp3", "absent.wav"}));
  EXPECT_TRUE(std::none_of(console.begin(), console.end(),
                           [](const std::string& l) { return l.find("ramp.mp3") != std::string::npos; }));
}

TEST_F(MixerTest, ChannelsInfoListsWhatPlaysAndAlteredChannels) {
  auto music = m.fromPcm("music/music_home02.mp3", kRate, 1, std::vector<float>(100, 0.1f));
  m.setVolume(1, 0.4f);
  m.play(music, opts(1, -1));
  m.setPitch(9, 1.6f);
  auto info = m.channelsInfo();
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].channel, 1);
  EXPECT_EQ(info[0].path, "music/music_home02.mp3");
  EXPECT_TRUE(info[0].playing);
  EXPECT_FLOAT_EQ(info[0].volume, 0.4f);
  EXPECT_EQ(info[0].loops, -1);
  EXPECT_EQ(info[1].channel, 9);
  EXPECT_EQ(info[1].path, "");
  EXPECT_FALSE(info[1].playing);
  EXPECT_FLOAT_EQ(info[1].pitch, 1.6f);
  m.pauseAll();
  EXPECT_FALSE(m.channelsInfo()[0].playing);
}

// The master limiter: a sum within the knee passes bit for bit; a steady
// sum far over full scale comes out below it, scaled by one settled gain
// (no wobble from wave to wave, no bending of the wave), and the gain
// comes back to 1 once the loud part is over.
TEST_F(MixerTest, LimiterKeepsTheSumBelowFullScaleWithoutBendingIt) {
  // 110 Hz: 441 frames are 1.1 cycles, so the wave drifts across block edges.
  const std::vector<float> tone = sine(110, 1.0, kRate, 0.3f);
  auto mixTones = [&](int voices, int frames) {
    Mixer mx({kRate, {}});
    auto s = mx.fromPcm("tone", kRate, 1, tone);
    for (int v = 0; v < voices; ++v) {
      PlayOptions o;
      o.channel = v + 1;
      mx.play(s, o);
    }
    return render(mx, frames);
  };
  // Three in phase: 0.9 at the crest, the knee itself; untouched.
  std::vector<float> quiet = mixTones(3, kRate);
  for (size_t k = 0; k < quiet.size(); ++k) ASSERT_EQ(quiet[k], 3 * tone[k] * 1.0f) << k;

  // Six: 1.8 at the crest.
  Mixer mx({kRate, {}});
  auto s = mx.fromPcm("tone", kRate, 1, tone);
  for (int v = 1; v <= 6; ++v) {
    PlayOptions o;
    o.channel = v;
    mx.play(s, o);
  }
  std::vector<float> loud = render(mx, kRate);
  float peak = 0;
  for (float v : loud) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 1.0f);
  EXPECT_GT(peak, 0.95f);  // turned down to just under full scale, not far below
  // After the first crest, one gain: the output is the sum times a constant.
  double lo = 10, hi = 0;
  for (size_t k = kRate / 110; k < tone.size(); ++k) {
    if (std::fabs(tone[k]) < 0.05f) continue;
    double g = loud[k] / (6.0 * tone[k]);
    lo = std::min(lo, g), hi = std::max(hi, g);
  }
  EXPECT_GT(lo, 0.5);
  EXPECT_LT(hi / lo, 1.002) << "gain moves between " << lo << " and " << hi;
  // Half a second later the gain is back to 1: one tone plays untouched.
  render(mx, kRate / 2);
  PlayOptions o;
  o.channel = 1;
  mx.play(s, o);
  std::vector<float> after = render(mx, kRate);
  for (size_t k = 0; k < after.size(); ++k) ASSERT_EQ(after[k], tone[k]) << k;
}

// A backend mixes far ahead while only endless sounds play, marking as it
// goes, and takes it back when something new must be heard: from a mark
// the same samples come again (a stream that loops and whose decoder is
// sometimes late, a fade, the limiter at work), and a sound played there
// starts at once. Any other change forgets the marks.
TEST_F(MixerTest, MixingAheadComesBackTheSameFromAMark) {
  struct Ramp final : Decoder {
    int64_t at = 0, len = kRate / 3 + 7;  // not a divisor of the buffer: wrapped samples differ
    int calls = 0;
    int rate() const override { return kRate; }
    int channels() const override { return 1; }
    int64_t frames() const override { return len; }
    int read(float* out, int frames) override {
      if (++calls % 2 == 0) return -1;  // decoding in the background
      int n = int(std::min<int64_t>(frames, len - at));
      for (int i = 0; i < n; ++i, ++at) out[i] = 0.7f * float(at) / float(len);
      return n;
    }
    bool rewind() override { at = 0; return true; }
  };
  constexpr int kFrame = kRate / 60, kFrames = 180;  // 3 s in frames of the app
  std::vector<float> tone = sine(330, 0.2, kRate, 0.6f);
  auto start = [&](Mixer& mx) {
    mx.openWith([](const std::string&, std::string&) -> std::unique_ptr<Decoder> { return std::make_unique<Ramp>(); });
    PlayOptions o;
    o.channel = 1;
    o.loops = -1;
    ASSERT_EQ(mx.play(mx.loadStream("music.mp3"), o), 1);
    o.channel = 2;
    ASSERT_EQ(mx.play(mx.fromPcm("tone", kRate, 1, tone), o), 2);
    mx.fadeTo(2, 1500, 0.2f);
  };
  auto frame = [&](Mixer& mx) {
    std::vector<float> f = render(mx, kFrame);
    mx.refillStreams();
    return f;
  };
  Mixer straight({kRate, {}});
  start(straight);
  std::vector<std::vector<float>> want;
  for (int k = 0; k < kFrames; ++k) want.push_back(frame(straight));

  Mixer ahead({kRate, {}});
  ahead.setStreamBuffer(4 * kRate);
  start(ahead);
  for (int k = 0; k < kFrames; ++k) {
    if (k % 6 == 0) ahead.mark(k);
    ASSERT_EQ(frame(ahead), want[size_t(k)]) << "frame " << k;
  }
  ahead.forgetMarksBefore(40);
  EXPECT_EQ(ahead.marks(), size_t(kFrames / 6 - 6));
  EXPECT_EQ(ahead.rewind(25), -1);  // forgotten: there is nothing to go back to
  for (int k = 0; k < kFrames; ++k) {
    if (k % 6 == 0) ahead.mark(kFrames + k);
    frame(ahead);
  }
  int64_t back = ahead.rewind(kFrames + 100);
  ASSERT_EQ(back, kFrames + 96);
  EXPECT_EQ(ahead.marks(), size_t(0));
  // Once round the first time: the straight mixer goes on as far.
  for (int k = 0; k < 96; ++k) want.push_back(frame(straight));
  for (int k = 96; k < 100; ++k) ASSERT_EQ(frame(ahead), frame(straight)) << "frame again " << k;
  // A click played where the mixing went back is in the very next samples.
  auto click = ahead.fromPcm("click", kRate, 1, std::vector<float>(size_t(kFrame), 0.3f));
  PlayOptions o;
  o.channel = 3;
  ahead.mark(kFrames + 100);
  ASSERT_EQ(ahead.play(click, o), 3);
  EXPECT_EQ(ahead.marks(), size_t(0));
  std::vector<float> with = frame(ahead), without = frame(straight);
  for (int i : {0, kFrame / 2, kFrame - 1}) EXPECT_GT(std::fabs(with[size_t(i)] - without[size_t(i)]), 0.05f) << i;
}

// A backend that mixed ahead hears of each change before it lands, while
// there is a mark to go back to: it takes back there, and the change is
// heard from the frame the app stands at. With no mark (nothing mixed
// ahead) it hears nothing.
TEST_F(MixerTest, AChangeLetsTheBackendTakeBackFirst) {
  constexpr int kFrame = kRate / 60;
  std::vector<float> tone = sine(330, 0.2, kRate, 0.6f);
  auto click = std::vector<float>(size_t(kFrame), 0.3f);
  struct Change { const char* what; std::function<void(Mixer&, const SoundRef&)> make; };
  const std::vector<Change> changes = {
    {"play", [&](Mixer& mx, const SoundRef&) { PlayOptions o; o.channel = 3; mx.play(mx.fromPcm("click", kRate, 1, click), o); }},
    {"stop", [](Mixer& mx, const SoundRef&) { mx.stop(1); }},
    {"release", [](Mixer& mx, const SoundRef& s) { mx.release(s); }},
    {"volume", [](Mixer& mx, const SoundRef&) { mx.setVolume(1, 0.3f); }},
    {"fade", [](Mixer& mx, const SoundRef&) { mx.fadeTo(1, 200, 0.1f); }},
    {"pitch", [](Mixer& mx, const SoundRef&) { mx.setPitch(1, 1.5f); }},
    {"pause", [](Mixer& mx, const SoundRef&) { mx.pauseAll(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // The same change made straight after 4 frames, and made after 10
    // frames mixed ahead and taken back to the 4th by the backend.
    Mixer straight({kRate, {}}), ahead({kRate, {}});
    PlayOptions o;
    o.channel = 1;
    o.loops = -1;
    SoundRef a = ahead.fromPcm("tone", kRate, 1, tone), b = straight.fromPcm("tone", kRate, 1, tone);
    ahead.play(a, o);
    straight.play(b, o);
    int calls = 0;
    ahead.beforeChange([&] {
      ++calls;
      int64_t from = ahead.rewind(4);
      ASSERT_EQ(from, 0);
      for (int k = 0; k < 4; ++k) render(ahead, kFrame);
      ahead.forgetMarks();
    });
    for (int k = 0; k < 4; ++k) render(straight, kFrame);
    for (int k = 0; k < 10; ++k) {
      if (k % 6 == 0) ahead.mark(k);
      render(ahead, kFrame);
    }
    c.make(ahead, a);
    c.make(straight, b);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ahead.marks(), size_t(0));
    for (int k = 0; k < 3; ++k) ASSERT_EQ(render(ahead, kFrame), render(straight, kFrame)) << "frame " << k;
    // Nothing mixed ahead now: the next change goes by.
    ahead.setVolume(2, 0.5f);
    EXPECT_EQ(calls, 1);
  }
}

}  // namespace
}  // namespace nb

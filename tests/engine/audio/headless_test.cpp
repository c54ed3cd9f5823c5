// The headless audio device end to end, as talk-back uses it: a tone from
// the mic file is recorded, played back as a stream with a pitch factor,
// and what was heard is read back from the audio output file.
#include <gtest/gtest.h>

#include "tests/support/audio_test_util.h"
#include "engine/audio/capture.h"
#include "engine/audio/headless_audio.h"
#include "engine/audio/mixer.h"
#include "engine/audio/recorder.h"
#include "engine/audio/wav.h"

namespace nb {
namespace {

using test::audible;
using test::frequency;

constexpr int kRate = 44100;
constexpr int kPerFrame = 735;  // 1/60 s

TEST(HeadlessAudio, RecordedToneComesBackAtThePitchFactor) {
  struct Case {
    float pitch;
    int micRate;
  };
  for (Case c : {Case{1.6f, 44100}, Case{1.0f, 22050}, Case{1 / 1.6f, 44100}}) {
    SCOPED_TRACE("pitch " + std::to_string(c.pitch) + ", mic file at " + std::to_string(c.micRate) + " Hz");
    test::TempDir tmp;
    Pcm mic;
    mic.rate = c.micRate;
    mic.samples = test::sine(440, 1.0, c.micRate);
    std::string err;
    ASSERT_TRUE(writePcmFile(tmp.file("mic.wav"), PcmFileType::Wav, mic, err)) << err;

    std::vector<std::string> console;
    LogFn log = [&](const std::string& s) { console.push_back(s); };
    Mixer mixer({kRate, log});
    CaptureHub hub(kRate);
    HeadlessAudio device(mixer, hub, {60, log});
    ASSERT_TRUE(device.openOutput(tmp.file("out.wav")));
    ASSERT_TRUE(device.setMic(tmp.file("mic.wav")));
    auto frame = [&] {  // the engine's frame boundary, then one frame of audio
      mixer.update();
      device.frame();
    };

    Recorder rec(hub, tmp.file("audiofile.aif"), log);
    rec.start();
    const int recordFrames = 66;  // 1.1 s: the tone, then silence
    for (int i = 0; i < recordFrames; ++i) frame();
    rec.stop();
    EXPECT_EQ(rec.frames(), recordFrames * kPerFrame);

    SoundRef voice = mixer.loadStream(rec.path());
    ASSERT_NE(voice, nullptr);
    bool finished = false;
    PlayOptions o;
    o.onComplete = [&](bool completed) { finished = completed; };
    int ch = mixer.play(voice, o);
    mixer.setPitch(ch, c.pitch);
    int playFrames = 0;
    while (!finished && playFrames < 300) {
      frame();
      ++playFrames;
    }
    EXPECT_TRUE(finished);
    device.closeOutput();
    EXPECT_TRUE(console.empty()) << console[0];

    // The recording holds the mic tone.
    Pcm recorded;
    ASSERT_TRUE(readPcmFile(rec.path(), recorded, err)) << err;
    auto recSpan = audible(recorded.samples);
    EXPECT_NEAR(double(recSpan.size()), kRate, 0.001 * kRate);
    EXPECT_NEAR(frequency(recorded.samples, recSpan, kRate), 440, 0.5);

    // What was heard: nothing while recording, then the tone, raised and
    // shortened by the pitch factor.
    Pcm out;
    ASSERT_TRUE(readPcmFile(tmp.file("out.wav"), out, err)) << err;
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), int64_t(recordFrames + playFrames) * kPerFrame);
    std::vector<float> left(size_t(out.frames()));
    for (size_t i = 0; i < left.size(); ++i) left[i] = out.samples[2 * i];
    auto span = audible(left);
    EXPECT_GE(span.begin, size_t(recordFrames * kPerFrame));
    EXPECT_NEAR(double(span.size()), kRate / c.pitch, 0.002 * kRate);
    EXPECT_NEAR(frequency(left, span, kRate), 440 * c.pitch, 0.002 * 440 * c.pitch);
  }
}

}  // namespace
}  // namespace nb

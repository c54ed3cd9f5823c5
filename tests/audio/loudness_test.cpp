// The loudest moment the app makes: the dance's disco music on its channel
// at 0.8 with the tiles' sounds over it, a child tapping tiles as fast as
// they light. Summed as they are, the peaks pass full scale; the mixer's
// output stays below it, and is the plain sum where the sum is quiet.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/audio/mixer.h"

namespace nb {
namespace {

constexpr int kRate = 44100;
constexpr int kFrame = 735;  // frames per 60 Hz app frame

TEST(Loudness, DanceMusicWithTileSoundsStaysBelowFullScale) {
  const std::string dir = NB_ASSETS_DIR;
  // What one press plays over the music: the button's click and the tile's
  // plop (free play); in the game, a right answer's "yes" and the next
  // round's bell.
  const char* tileSounds[] = {"sounds/click_2.mp3", "sounds/plop.mp3", "sounds/yes.mp3", "sounds/bell.mp3"};
  // When each plays, in app frames: a press every 18 frames (300 ms) for
  // 12 s, a yes at every third press, a bell every 2 s; then 3 s of the
  // music alone.
  const int pressFrames = 12 * 60, totalFrames = pressFrames + 3 * 60;
  auto plays = [&](int sound, int f) {
    if (f >= pressFrames) return false;
    switch (sound) {
      case 0: case 1: return f % 18 == 0;
      case 2: return f % 54 == 9;
      default: return f % 120 == 30;
    }
  };

  // The whole scene in one mixer, and each sound in a mixer of its own,
  // whose output alone is within the knee, so their sum is the plain sum.
  Mixer all({kRate, {}});
  Mixer music({kRate, {}});
  Mixer tiles[4] = {Mixer({kRate, {}}), Mixer({kRate, {}}), Mixer({kRate, {}}), Mixer({kRate, {}})};
  SoundRef allSnd[4], partSnd[4];
  for (int i = 0; i < 4; ++i) {
    allSnd[i] = all.loadSound(dir + "/" + tileSounds[i]);
    partSnd[i] = tiles[i].loadSound(dir + "/" + tileSounds[i]);
    ASSERT_TRUE(allSnd[i] && partSnd[i]) << tileSounds[i];
  }
  for (Mixer* m : {&all, &music}) {
    SoundRef disco = m->loadStream(dir + "/music/disco.mp3");
    ASSERT_TRUE(disco);
    m->setVolume(2, 0.8f);
    PlayOptions o;
    o.channel = 2;
    o.loops = -1;
    m->play(disco, o);
  }

  std::vector<float> out(2 * kFrame), part(2 * kFrame), sum(2 * kFrame);
  std::vector<float> mixed, plain;
  for (int f = 0; f < totalFrames; ++f) {
    for (int i = 0; i < 4; ++i)
      if (plays(i, f)) {
        all.play(allSnd[i]);
        tiles[i].play(partSnd[i]);
      }
    all.mix(out.data(), kFrame);
    music.mix(sum.data(), kFrame);
    for (Mixer& t : tiles) {
      t.mix(part.data(), kFrame);
      for (size_t k = 0; k < part.size(); ++k) sum[k] += part[k];
    }
    for (Mixer* m : {&all, &music}) m->update();
    for (Mixer& t : tiles) t.update();
    mixed.insert(mixed.end(), out.begin(), out.end());
    plain.insert(plain.end(), sum.begin(), sum.end());
  }

  float loudest = 0, peak = 0;
  for (float v : plain) loudest = std::max(loudest, std::fabs(v));
  for (float v : mixed) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(loudest, 1.05f) << "the plain sum was to pass full scale";
  EXPECT_LT(peak, 1.0f) << "the plain sum peaks at " << loudest;

  // With the presses over and the last peak half a second back, the music
  // comes out as it is.
  const size_t quietFrom = size_t(pressFrames + 60) * kFrame * 2;
  ASSERT_LT(quietFrom, plain.size());
  for (size_t k = quietFrom - kRate; k < quietFrom; ++k) ASSERT_LE(std::fabs(plain[k]), 0.9f) << k;
  for (size_t k = quietFrom; k < plain.size(); ++k) ASSERT_NEAR(mixed[k], plain[k], 1e-6f) << k;
  // Where the plain sum is loud, the limited one is the same sound turned
  // down, never below half of it.
  float least = 1;
  for (size_t k = 0; k < plain.size(); ++k)
    if (std::fabs(plain[k]) > 0.3f) least = std::min(least, mixed[k] / plain[k]);
  EXPECT_GT(least, 0.5f);
}

}  // namespace
}  // namespace nb

/*
 * Makes voice sounds in two ways: speak() builds them from harmonics and noise, and
 * nubikFromSpeech() resamples a recording. The mouth shape drives both parts of speak(), weighting
 * the harmonics through tract() and placing the noise filters at the same formants. speak()
 * returns a raw mix that still needs polishVoice(), while nubikFromSpeech() calls it itself.
 */
#include "tools/sound/voice.h"

#include <algorithm>

namespace nb::snd {

namespace {

Mouth blend(const Mouth& a, const Mouth& b, double u) {
  auto mix = [u](double x, double y) { return x + (y - x) * u; };
  return {mix(a.f1, b.f1), mix(a.f2, b.f2), mix(a.f3, b.f3),
          mix(a.a1, b.a1), mix(a.a2, b.a2), mix(a.a3, b.a3)};
}

// Magnitude of the vocal tract at f: three resonances of growing width.
double tract(const Mouth& m, double f) {
  auto res = [f](double fc, double bw) {
    // Half a bandwidth off centre x is 1, and the resonance has dropped to about 0.707.
    double x = (f - fc) / (bw * 0.5);
    return 1.0 / std::sqrt(1.0 + x * x);
  };
  return m.a1 * res(m.f1, 90 + 0.05 * m.f1) + m.a2 * res(m.f2, 120 + 0.05 * m.f2) +
         m.a3 * res(m.f3, 200 + 0.05 * m.f3);
}

}  // namespace

Mono speak(const std::vector<Syllable>& syl, uint64_t seed) {
  Rng rng(seed);
  Mono out;
  for (const auto& s : syl) {
    Mono m(samples(s.breath + s.len + 0.01));
    Biquad nf[3], dark;
    dark.set(Biquad::lowpass, 5000, 0.7);  // breath noise without hiss
    double phase = 0;  // of the fundamental, in cycles
    Mouth cur = s.from;
    for (size_t n = 0; n < m.size(); ++n) {
      double t = double(n) / kRate - s.breath;  // voiced time
      double u = std::clamp(t / s.len, 0.0, 1.0);
      u = u * u * (3 - 2 * u);
      // Mouth and filters move only every 32 samples to save work; n = 0 is included, so the
      // filters are set before their first use.
      if (n % 32 == 0) {
        cur = blend(s.from, s.to, u);
        nf[0].set(Biquad::bandpass, cur.f1, 4.0);
        nf[1].set(Biquad::bandpass, cur.f2, 6.0);
        nf[2].set(Biquad::bandpass, cur.f3, 8.0);
      }
      double env = t < 0 ? 0.0 : rampUp(t, 0.012) * rampUp(s.len - t, 0.035);
      double f0 = s.pitch.at(std::max(t, 0.0)) * (1.0 + 0.012 * std::sin(2 * kPi * 6.0 * t));
      double v = 0;
      if (env > 0) {
        // Summing the phase step by step keeps the wave continuous while the pitch glides.
        phase += f0 / kRate;
        // Harmonics stop below 7500 Hz: a 500 Hz pitch gets 14 of them.
        for (int k = 1; k * f0 < 7500.0; ++k) {
          double f = k * f0;
          v += tract(cur, f) / k * std::sin(2 * kPi * k * phase);
        }
        v *= env;
      }
      double br;
      if (t < 0)
        br = 0.45 * rampUp(t + s.breath, s.breath * 0.7);
      else
        br = 0.45 * (1.0 - rampUp(t, 0.03)) * (s.breath > 0) + s.breathiness * env;
      float z = dark.run(rng.bi());
      double noise = cur.a1 * nf[0].run(z) + cur.a2 * nf[1].run(z) + cur.a3 * nf[2].run(z);
      m[n] = float(s.level * (v * 0.35 + br * noise * 2.5));
    }
    mixAt(out, m, std::max(0.0, s.at));
  }
  return out;
}

void polishVoice(Mono& m) {
  m.resize(m.size() + samples(0.3), 0.0f);  // room for the tail
  filter(m, Biquad::highpass, 140, 0.7);
  filter(m, Biquad::peak, 3000, 1.0, 2.0);
  filter(m, Biquad::lowpass, 9500, 0.7);
  normalize(m, -3.0);
  Reverb room(0.3, 0.5);
  for (auto& x : m) {
    float l, r;
    room.run(x, l, r);
    x = x + 0.12f * (l + r);
  }
  // Trimming comes before the fades, so that they land on the final ends.
  trim(m, 0.004, 0.015);
  fade(m, 0.004, 0.04);
  // The added reverb has changed the peak, so it is set again.
  normalize(m, -3.0);
}

Mono nubikFromSpeech(const Mono& in, int rate, double speed) {
  Mono src = in;
  trim(src, 0.01, 0.02);
  Mono m = resample(src, double(rate), [speed](double t) {
    return speed * (1.0 + 0.015 * std::sin(2 * kPi * 5.5 * t));
  });
  polishVoice(m);
  return m;
}

}  // namespace nb::snd

/*
 * Synthesises single notes and drum hits, each returned as a new mono buffer. Bell-like voices
 * pass a table of partials to struck(), which limits the ring; the other pitched voices fill a
 * loop and close it with gate(), in buffers that run past len so the release fits. Nothing is kept
 * between calls except the caller's Rng, which noise-based voices advance, so call order changes
 * their sound.
 */
#include "tools/sound/instruments.h"

#include <algorithm>

namespace nb::snd::inst {

namespace {

// Note gate: soft attack, held while t < len, then a release.
double gate(double t, double len, double attack, double release) {
  double g = rampUp(t, attack);
  // The ramps multiply, so a note shorter than its attack begins its release from the level it has
  // reached, without a jump.
  if (t > len) g *= 1.0 - rampUp(t - len, release);
  return g;
}

// Struck tones ring on by themselves; a short note is damped after len.
Mono struck(const std::vector<Partial>& ps, double natural, double len, double attack,
            double hz, double vel) {
  // natural is the main partial's 60 dB time; a short note is cut 0.6 s after len instead. Marimba
  // at 440 Hz has 1.1: len 0.2 gives 0.8 s, len 1.0 gives 1.1 s.
  double ring = std::min(natural, len + 0.6);
  Mono m = partials(ps, ring, attack, hz);
  fade(m, 0.0, std::min(0.12, ring * 0.3));
  for (auto& x : m) x *= float(vel);
  return m;
}

}  // namespace

Mono marimba(double hz, double len, double vel) {
  double d = std::clamp(1.1 * std::sqrt(440.0 / hz), 0.35, 1.6);
  return struck({{1.0, 1.0, d}, {3.98, 0.22, d * 0.18}, {9.1, 0.05, d * 0.06}}, d, len, 0.0015,
                hz, vel);
}

Mono glock(double hz, double len, double vel) {
  double d = std::clamp(1.6 * std::pow(1000.0 / hz, 0.3), 0.8, 2.2);
  return struck({{1.0, 1.0, d}, {2.76, 0.28, d * 0.3}, {5.40, 0.1, d * 0.15}, {8.93, 0.04, d * 0.08}},
                d, len + 0.8, 0.001, hz, vel);
}

Mono bell(double hz, double len, double vel) {
  double d = std::clamp(1.8 * std::pow(800.0 / hz, 0.3), 0.9, 2.6);
  // The half-frequency partial decays more slowly than d, so it relies on the closing fade in
  // struck() to end at zero.
  return struck({{0.5, 0.12, d * 1.3},
                 {1.0, 1.0, d},
                 {1.2, 0.22, d * 0.7},
                 {1.5, 0.12, d * 0.6},
                 {2.0, 0.28, d * 0.5},
                 {2.51, 0.1, d * 0.3},
                 {3.0, 0.06, d * 0.2}},
                d, len + 1.0, 0.003, hz, vel);
}

Mono musicBox(double hz, double len, double vel, Rng& rng) {
  double d = std::clamp(1.9 * std::pow(880.0 / hz, 0.4), 0.9, 2.8);
  Mono m = struck({{1.0, 1.0, d}, {2.0, 0.04, d * 0.5}, {6.27, 0.18, d * 0.08}}, d, len + 1.2,
                  0.0008, hz, vel);
  Mono tick(samples(0.004));
  for (size_t i = 0; i < tick.size(); ++i)
    tick[i] = rng.bi() * envAD(double(i) / kRate, 0.0003, 0.004);
  filter(tick, Biquad::highpass, 4000, 0.7);
  mixAt(m, tick, 0.0, float(0.25 * vel));
  return m;
}

Mono pluck(double hz, double len, double vel, Rng& rng, double bright) {
  double ring = len + 0.5;
  Mono m(samples(ring));
  // The averaging loop filter adds half a sample of delay.
  double period = double(kRate) / hz - 0.5;
  // Reads reach floor(period) + 1 samples back, and one more slot keeps the oldest sample from
  // being overwritten first. At 440 Hz period is about 99.73 and n is 101: a is 99 back, b is 100.
  size_t n = size_t(period) + 2;
  std::vector<float> line(n);
  Biquad shape;
  shape.set(Biquad::lowpass, 800 + 6000 * bright, 0.7);
  // This noise is the pluck itself: the loop below only recirculates it. It takes n values from
  // rng, so the count depends on hz.
  for (auto& x : line) x = shape.run(rng.bi());
  // Loop gain per period chosen for a ring of about 1.2 s (-60 dB), longer
  // for low strings.
  double decay = std::clamp(1.2 * std::sqrt(220.0 / hz), 0.4, 2.0);
  // 60 dB is a factor of 10^-3, spread over the decay * hz periods of the ring. At 220 Hz that is
  // 264 periods and g is about 0.974.
  double g = std::pow(10.0, -3.0 / (decay * hz));
  size_t w = 0;
  double frac = period - std::floor(period);
  float prev = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    // read `period` samples back with linear interpolation
    size_t ip = size_t(std::floor(period));
    float a = line[(w + n - ip) % n];
    float b = line[(w + n - ip - 1) % n];
    float y = float(a + (b - a) * frac);
    // Averaging neighbours weakens high harmonics on each trip, so the tone darkens as it rings.
    float avg = 0.5f * (y + prev);
    prev = y;
    line[w] = float(avg * g);
    w = (w + 1) % n;
    double t = double(i) / kRate;
    m[i] = float(y * gate(t, len, 0.002, 0.12) * vel);
  }
  return m;
}

Mono epiano(double hz, double len, double vel) {
  double ring = len + 0.3;
  Mono m(samples(ring));
  double d = std::clamp(2.2 * std::pow(440.0 / hz, 0.3), 1.0, 3.0);
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    // Modulation depth follows vel, so hard notes are brighter as well as louder. At vel 1 it
    // starts at 2.0 and is about 0.74 after 0.35 s.
    double idx = (0.4 + 1.6 * vel) * std::exp(-t / 0.35);
    double mod = std::sin(2 * kPi * hz * t);
    double v = std::sin(2 * kPi * hz * t + idx * mod);
    v += 0.06 * std::sin(2 * kPi * hz * 14.0 * t) * std::exp(-t / 0.02);
    m[i] = float(v * envAD(t, 0.002, d) * gate(t, len, 0.001, 0.12) * vel);
  }
  return m;
}

Mono bass(double hz, double len, double vel) {
  double ring = len + 0.08;
  Mono m(samples(ring));
  double ph = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    ph += hz / kRate;
    double s = std::sin(2 * kPi * ph) + 0.35 * std::sin(4 * kPi * ph) +
               0.12 * std::sin(6 * kPi * ph) * std::exp(-t / 0.08);
    double env = envAD(t, 0.004, 2.0) * gate(t, len, 0.001, 0.05);
    // Saturation comes before env and vel, so its colour does not change as the note fades or is
    // played softer.
    m[i] = float(soft(float(1.2 * s)) * env * vel);
  }
  return m;
}

Mono lead(double hz, double len, double vel) {
  double ring = len + 0.12;
  Mono m(samples(ring));
  Biquad lp;
  lp.set(Biquad::lowpass, std::min(2600.0, hz * 5), 0.8);
  double ph = 0, sub = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    // Vibrato waits 0.15 s and reaches full depth at 0.35 s, so short notes stay steady. Full
    // depth is 0.6%, about 2.6 Hz at 440.
    double vib = 1.0 + 0.006 * std::sin(2 * kPi * 5.5 * t) * rampUp(t - 0.15, 0.2);
    double f = hz * vib;
    ph += f / kRate;
    sub += f / kRate;
    double v = 0.6 * sawBlep(ph, f / kRate) + 0.5 * std::sin(2 * kPi * sub);
    double env = (0.75 + 0.25 * std::exp(-t / 0.1)) * gate(t, len, 0.012, 0.1);
    m[i] = float(lp.run(float(v)) * env * vel);
  }
  return m;
}

Mono pad(double hz, double len, double vel, double attack, double release) {
  double ring = len + release;
  Mono m(samples(ring));
  Biquad lp;
  lp.set(Biquad::lowpass, std::min(1800.0, hz * 4), 0.6);
  // Uneven detuning keeps the beats from lining up: at 440 Hz the outer saws sit 1.76 Hz below and
  // 1.89 Hz above the middle one.
  const double det[3] = {-0.004, 0.0, 0.0043};
  double ph[3] = {0.0, 0.31, 0.67};
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    double v = 0;
    for (int k = 0; k < 3; ++k) {
      double f = hz * (1 + det[k]);
      ph[k] += f / kRate;
      v += sawBlep(ph[k], f / kRate);
    }
    m[i] = float(lp.run(float(v / 3)) * gate(t, len, attack, release) * vel);
  }
  return m;
}

Mono kick(double vel) {
  Mono m(samples(0.35));
  double ph = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    double f = 48 + 95 * std::exp(-t / 0.03);
    ph += f / kRate;
    m[i] = float(std::sin(2 * kPi * ph) * envAD(t, 0.001, 0.35) * vel);
  }
  fade(m, 0, 0.03);
  return m;
}

Mono snare(Rng& rng, double vel) {
  Mono m = bandNoise(rng, 0.2, 2000, 0.8);
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    m[i] = float((1.6 * m[i] * envAD(t, 0.001, 0.15) +
                  0.45 * std::sin(2 * kPi * 200 * t) * envAD(t, 0.001, 0.08)) * vel);
  }
  fade(m, 0, 0.02);
  return m;
}

Mono clap(Rng& rng, double vel) {
  Mono m = bandNoise(rng, 0.25, 1300, 1.0);
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    double e = 0;
    // Three bursts start 9 ms apart, then a longer tail at half level follows from 20 ms. Taking
    // the maximum, not the sum, keeps overlapping envelopes from building up.
    for (int k = 0; k < 3; ++k) e = std::max(e, double(envAD(t - 0.009 * k, 0.0005, 0.03)));
    e = std::max(e, 0.5 * envAD(t - 0.02, 0.002, 0.12));
    m[i] = float(2.2 * m[i] * e * vel);
  }
  fade(m, 0, 0.02);
  return m;
}

Mono hat(Rng& rng, double vel, bool open) {
  double len = open ? 0.3 : 0.06;
  Mono m(samples(len));
  for (auto& x : m) x = rng.bi();
  filter(m, Biquad::highpass, 7000, 0.7);
  // The second pass doubles the slope below the cutoff, leaving less low noise.
  filter(m, Biquad::highpass, 7000, 0.7);
  for (size_t i = 0; i < m.size(); ++i)
    m[i] *= float(envAD(double(i) / kRate, 0.0005, open ? 0.3 : 0.05) * vel);
  fade(m, 0, 0.01);
  return m;
}

Mono shaker(Rng& rng, double vel) {
  Mono m = bandNoise(rng, 0.09, 6500, 1.5);
  for (size_t i = 0; i < m.size(); ++i)
    m[i] *= float(2.0 * envAD(double(i) / kRate, 0.008, 0.07) * vel);
  fade(m, 0, 0.01);
  return m;
}

}  // namespace nb::snd::inst

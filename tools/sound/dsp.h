// Small sound-synthesis kit for the asset generator: oscillators, envelopes,
// noise, filters, a reverb and a resampler, all on float buffers at 44.1 kHz.
// Every random choice comes from a seeded generator, so a sound is the same
// bytes on every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace nb::snd {

constexpr int kRate = 44100;  // samples per second of everything generated
constexpr double kPi = 3.14159265358979323846;

using Mono = std::vector<float>;

struct Stereo {
  Mono l, r;
  size_t size() const { return l.size(); }
};

// Frequency in Hz of a MIDI key number (69 = A4 = 440 Hz).
inline double keyHz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

inline size_t samples(double sec) { return size_t(std::lround(sec * kRate)); }

inline float dbGain(double db) { return float(std::pow(10.0, db / 20.0)); }

// xorshift64*; uni() in [0, 1), bi() in [-1, 1).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  double uni() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  float bi() { return float(uni() * 2.0 - 1.0); }
  double range(double a, double b) { return a + (b - a) * uni(); }
};

// Attack-hold-exponential-decay envelope. attack and hold in seconds; decay
// is the time in seconds to fall by 60 dB after the hold.
float envAD(double t, double attack, double decay, double hold = 0.0);

// Raised-cosine fade from 0 to 1 over [0, len] seconds.
float rampUp(double t, double len);

// Linear interpolation along points (t, v), held flat outside them.
struct Curve {
  std::vector<std::pair<double, double>> pts;
  double at(double t) const;
};

// RBJ biquad; set() designs it, run() filters one sample.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  enum Kind { lowpass, highpass, bandpass, peak, lowshelf, highshelf };
  void set(Kind k, double hz, double q, double gainDb = 0.0);
  float run(float x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return float(y);
  }
};

void filter(Mono& m, Biquad::Kind k, double hz, double q = 0.707, double gainDb = 0.0);

// Band-limited sawtooth (PolyBLEP); phase in cycles, dt = hz / kRate.
float sawBlep(double phase, double dt);

// Noise through a band-pass, len seconds.
Mono bandNoise(Rng& rng, double len, double hz, double q);

// Sum of sine partials: partial k has frequency ratio, level and 60 dB decay
// time; the whole tone follows pitch(t) in Hz and a soft attack.
struct Partial {
  double ratio, level, decay;
};
Mono partials(const std::vector<Partial>& ps, double len, double attack,
              const Curve& pitch);
Mono partials(const std::vector<Partial>& ps, double len, double attack, double hz);

// Adds src into dst starting at sec (dst grows when needed).
void mixAt(Mono& dst, const Mono& src, double sec, float gain = 1.0f);

// Circular mix: src wraps around the end of dst (for seamless loops).
void mixWrap(Mono& dst, const Mono& src, size_t at, float gain = 1.0f);

void fade(Mono& m, double inSec, double outSec);

// Scales so that the largest absolute sample is at peakDb dBFS.
void normalize(Mono& m, double peakDb = -3.0);
void normalize(Stereo& s, double peakDb = -3.0);

// Drops leading and trailing samples below thresh (relative to the peak),
// keeping pad seconds on each side.
void trim(Mono& m, double thresh = 0.01, double pad = 0.01);

// Gentle saturation: odd-symmetric, unity slope at 0.
inline float soft(float x) { return std::tanh(x); }

// Reads src (at srcRate Hz) with a read speed that may vary per output
// sample: speed(t) source seconds per output second. Windowed-sinc
// interpolation with a cutoff that follows the speed.
template <class Speed>
Mono resample(const Mono& src, double srcRate, Speed speed);

// Freeverb-style room: eight damped combs and four all-passes per side.
struct Reverb {
  struct Comb {
    std::vector<float> buf;
    size_t i = 0;
    float store = 0;
  };
  struct Allpass {
    std::vector<float> buf;
    size_t i = 0;
  };
  Comb cl[8], cr[8];
  Allpass al[4], ar[4];
  float feedback, damp;
  explicit Reverb(double size = 0.8, double damping = 0.3);
  void run(float in, float& outL, float& outR);
};

// Reverb of a loop: the loop runs through the room twice and the second pass
// is kept, so the tail of the end rings on at the start. Returns wet only.
Stereo loopReverb(const Mono& send, double size, double damping);

// 16-bit PCM WAV writer and reader (reader: mono or the first channel).
bool writeWav(const std::string& path, const Mono& m);
bool writeWav(const std::string& path, const Stereo& s);
bool readWav(const std::string& path, Mono& out, int& rate);

// ---- template definitions ----

template <class Speed>
Mono resample(const Mono& src, double srcRate, Speed speed) {
  Mono out;
  const int taps = 16;  // half-width in source samples at full bandwidth
  double pos = 0.0;     // in source samples
  const double step = srcRate / kRate;
  size_t n = 0;
  while (pos < double(src.size())) {
    double sp = speed(double(n) / kRate);
    double ratio = sp * step;             // source samples per output sample
    double cut = ratio > 1.0 ? 1.0 / ratio : 1.0;  // fraction of source Nyquist
    int w = int(std::ceil(taps / cut));
    long c = long(std::floor(pos));
    double acc = 0, norm = 0;
    for (long k = c - w + 1; k <= c + w; ++k) {
      double x = pos - double(k);
      double sx = x * cut;
      double s = std::fabs(sx) < 1e-9 ? 1.0 : std::sin(kPi * sx) / (kPi * sx);
      double win = 0.5 + 0.5 * std::cos(kPi * x / (w + 1));
      double g = s * win;
      norm += g;
      if (k >= 0 && k < long(src.size())) acc += g * src[size_t(k)];
    }
    out.push_back(float(norm > 0 ? acc / norm : 0.0));
    pos += ratio;
    ++n;
  }
  return out;
}

}  // namespace nb::snd

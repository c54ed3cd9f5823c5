// Short effects and Nubik's voice sounds. Each is built from scratch at
// 44.1 kHz mono, peaks near -3 dBFS, soft attacks.
#include <algorithm>

#include "tools/sound/instruments.h"
#include "tools/sound/sounds.h"
#include "tools/sound/voice.h"

namespace nb::snd {

namespace {

using C = Curve;

Mono silence(double sec) { return Mono(samples(sec), 0.0f); }

// Mono room for effects that need a little space around them.
void addRoom(Mono& m, double size, float wet, double tail) {
  m.resize(m.size() + samples(tail), 0.0f);
  Reverb rv(size, 0.4);
  for (auto& x : m) {
    float l, r;
    rv.run(x, l, r);
    x += wet * 0.5f * (l + r);
  }
}

void finish(Mono& m, double peakDb = -3.0) {
  fade(m, 0.002, 0.02);
  normalize(m, peakDb);
}

// A tone whose pitch follows a curve, with a simple attack-decay.
Mono sweep(const C& hz, double len, double attack, double decay,
           std::vector<Partial> ps = {{1, 1, 100}}) {
  Mono m = partials(ps, len, attack, hz);
  for (size_t i = 0; i < m.size(); ++i) m[i] *= envAD(double(i) / kRate, 0, decay);
  return m;
}

// ---- interface sounds ----

Mono click() {
  Mono m = sweep(C{{{0, 1900}, {0.03, 1350}}}, 0.08, 0.0015, 0.05, {{1, 1, 100}, {2.01, 0.25, 100}});
  Rng rng(1);
  Mono tick = bandNoise(rng, 0.02, 3500, 1.2);
  for (size_t i = 0; i < tick.size(); ++i) tick[i] *= envAD(double(i) / kRate, 0.0005, 0.012);
  mixAt(m, tick, 0, 0.6f);
  filter(m, Biquad::lowpass, 6000);
  finish(m, -5.0);
  return m;
}

// Keypad tone k (1..6): a rising pentatonic step per key, toy-phone beep.
Mono keyTone(int k) {
  const int keys[6] = {72, 74, 76, 79, 81, 84};  // C5 D5 E5 G5 A5 C6
  double hz = keyHz(keys[k - 1]);
  Mono m = partials({{1, 1, 0.9}, {2, 0.12, 0.3}, {3, 0.05, 0.15}}, 0.2, 0.004, hz);
  fade(m, 0.0, 0.06);
  finish(m, -6.0);
  return m;
}

// Ringing tone: 400 + 450 Hz in a double ring (0.4 on, 0.2 off, 0.4 on,
// 2.0 off), twice; the call is answered a little after the second ring.
Mono ringTone() {
  Mono m = silence(4.0);
  for (double start : {0.0, 0.6, 3.0, 3.6}) {
    Mono b = partials({{1, 0.5, 1e9}, {1.125, 0.5, 1e9}}, 0.4, 0.015, 400.0);
    fade(b, 0.0, 0.02);
    mixAt(m, b, start);
  }
  filter(m, Biquad::lowpass, 3000);
  normalize(m, -7.0);
  return m;
}

// Busy tone: 425 Hz, 0.25 s on and 0.25 s off, six times.
Mono busyTone() {
  Mono m = silence(2.75);
  for (int i = 0; i < 6; ++i) {
    Mono b = partials({{1, 1, 1e9}}, 0.25, 0.01, 425.0);
    fade(b, 0.0, 0.015);
    mixAt(m, b, 0.5 * i);
  }
  normalize(m, -8.0);
  return m;
}

// ---- Nubik's reactions ----

// Antenna wiggle: a springy boing that wobbles twice, like the antennae.
Mono antennae() {
  Mono m(samples(0.65));
  double ph = 0, ph2 = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    double t = double(i) / kRate;
    double wob = 0.22 * std::sin(2 * kPi * 7.0 * t) * std::exp(-t * 2.0);
    double f = 480 * (1 + 0.25 * t) * (1 + wob);
    ph += f / kRate;
    ph2 += 2.0 * f / kRate;
    double v = std::sin(2 * kPi * ph) + 0.25 * std::sin(2 * kPi * ph2) * std::exp(-t * 6);
    m[i] = float(v * envAD(t, 0.004, 0.7));
  }
  finish(m);
  return m;
}

// Eye poke: a surprised squeak "ee!" and a little giggle after it.
Mono eyePoke() {
  std::vector<Syllable> s;
  s.push_back({0.0, 0.02, 0.24, C{{{0, 620}, {0.08, 900}, {0.24, 700}}}, mouth::ee, mouth::eh, 1.0});
  s.push_back({0.36, 0.04, 0.08, C{{{0, 640}, {0.08, 590}}}, mouth::ee, mouth::ee, 0.55});
  s.push_back({0.52, 0.04, 0.09, C{{{0, 610}, {0.09, 550}}}, mouth::ee, mouth::ee, 0.5});
  Mono m = speak(s, 11);
  polishVoice(m);
  return m;
}

// A run of laughing syllables: count syllables `gap` apart whose pitch falls
// from hi to lo, alternating two mouths.
std::vector<Syllable> giggle(double at, int count, double gap, double hi, double lo, Mouth a,
                             Mouth b, double level) {
  std::vector<Syllable> s;
  for (int i = 0; i < count; ++i) {
    double u = count > 1 ? double(i) / (count - 1) : 0.0;
    double p = hi + (lo - hi) * u;
    double len = gap * 0.55;
    Mouth m = (i % 2) ? b : a;
    double lv = level * (1.0 - 0.35 * u) * (i == 0 ? 1.0 : 0.85);
    s.push_back({at + gap * i, 0.045, len, C{{{0, p * 1.04}, {len, p * 0.93}}}, m, m, lv, 0.08});
  }
  return s;
}

// Belly laugh: a ticklish run of "ha-he" that ends in a happy squeal.
Mono bellyLaugh() {
  auto s = giggle(0.0, 9, 0.16, 600, 440, mouth::ah, mouth::eh, 1.0);
  s.push_back({1.5, 0.05, 0.38, C{{{0, 480}, {0.2, 680}, {0.38, 600}}}, mouth::ee, mouth::eh, 0.8, 0.1});
  Mono m = speak(s, 12);
  polishVoice(m);
  return m;
}

// Phone laugh: a quicker "he-he-he" while she listens.
Mono phoneLaugh() {
  auto s = giggle(0.0, 7, 0.15, 560, 430, mouth::eh, mouth::ee, 1.0);
  Mono m = speak(s, 13);
  polishVoice(m);
  return m;
}

// "a-ha!": she has understood.
Mono aha() {
  std::vector<Syllable> s;
  s.push_back({0.0, 0.0, 0.17, C{{{0, 440}, {0.17, 415}}}, mouth::ah, mouth::ah, 0.8});
  s.push_back({0.17, 0.07, 0.33, C{{{0, 420}, {0.12, 580}, {0.33, 480}}}, mouth::ah, mouth::ah, 1.0});
  Mono m = speak(s, 14);
  polishVoice(m);
  return m;
}

// "mm-hm": a hummed yes, low then rising.
Mono mmHm() {
  std::vector<Syllable> s;
  s.push_back({0.0, 0.0, 0.26, C{{{0, 450}, {0.26, 425}}}, mouth::mm, mouth::mm, 1.0, 0.02});
  s.push_back({0.32, 0.0, 0.34, C{{{0, 425}, {0.18, 560}, {0.34, 520}}}, mouth::mm, mouth::mm, 1.0, 0.02});
  Mono m = speak(s, 15);
  filter(m, Biquad::lowpass, 1600, 0.6);  // closed lips: a dark hum
  polishVoice(m);
  return m;
}

// "mh-mh-mh": three amused hums, the last one opening a little.
Mono mhMhMh() {
  std::vector<Syllable> s;
  s.push_back({0.0, 0.0, 0.2, C{{{0, 500}, {0.2, 460}}}, mouth::mm, mouth::mm, 1.0, 0.03});
  s.push_back({0.28, 0.0, 0.2, C{{{0, 530}, {0.2, 480}}}, mouth::mm, mouth::mm, 0.95, 0.03});
  s.push_back({0.56, 0.0, 0.3, C{{{0, 560}, {0.1, 590}, {0.3, 470}}}, mouth::mm, mouth::oh, 0.9, 0.03});
  Mono m = speak(s, 16);
  filter(m, Biquad::lowpass, 1800, 0.6);
  polishVoice(m);
  return m;
}

// ---- feeding and flower ----

Mono bite() {
  Rng rng(2);
  Mono m;
  for (double at : {0.0, 0.17}) {
    for (int g = 0; g < 4; ++g) {
      Mono grain = bandNoise(rng, 0.03, rng.range(1800, 3200), 1.4);
      for (size_t i = 0; i < grain.size(); ++i)
        grain[i] *= envAD(double(i) / kRate, 0.0008, rng.range(0.01, 0.02));
      mixAt(m, grain, at + 0.011 * g + rng.range(0, 0.004), float(1.0 - 0.15 * g));
    }
    Mono thump = sweep(C{{{0, 190}, {0.06, 95}}}, 0.09, 0.002, 0.08);
    mixAt(m, thump, at, 0.5f);
  }
  filter(m, Biquad::lowpass, 7000);
  finish(m);
  return m;
}

// Sparkle: a shower of little high pings, rising.
Mono stars() {
  Rng rng(3);
  const int keys[] = {96, 98, 100, 103, 105, 108, 110};  // C7 .. D8 pentatonic
  Mono m = silence(0.7);
  for (int i = 0; i < 9; ++i) {
    double at = 0.05 * i + rng.range(0, 0.02);
    int k = keys[std::min(6, i * 7 / 9 + int(rng.range(0, 1.5)))];
    Mono p = partials({{1, 1, 0.3}, {2.0, 0.15, 0.12}}, 0.3, 0.001, keyHz(k - 7));
    mixAt(m, p, at, float(0.6 + 0.4 * rng.uni()));
  }
  Mono air(samples(0.6));
  for (size_t i = 0; i < air.size(); ++i) air[i] = rng.bi() * envAD(double(i) / kRate, 0.1, 0.5);
  filter(air, Biquad::highpass, 7000);
  mixAt(m, air, 0, 0.15f);
  addRoom(m, 0.4, 0.3f, 0.2);
  finish(m);
  return m;
}

// Flower taken: a harp run upwards on an airy breath.
Mono flower() {
  Rng rng(4);
  Mono m = silence(1.1);
  const int keys[] = {72, 76, 79, 84, 88, 91};
  for (int i = 0; i < 6; ++i) {
    Mono n = inst::pluck(keyHz(keys[i]), 0.5, 0.9 - 0.08 * i, rng, 0.45);
    mixAt(m, n, 0.06 * i);
  }
  Mono air(samples(0.8));
  Biquad bp;
  for (size_t i = 0; i < air.size(); ++i) {
    double t = double(i) / kRate;
    if (i % 32 == 0) bp.set(Biquad::bandpass, 700 + 3000 * t / 0.8, 1.5);
    air[i] = bp.run(rng.bi()) * envAD(t, 0.25, 0.6);
  }
  mixAt(m, air, 0, 0.5f);
  addRoom(m, 0.5, 0.25f, 0.2);
  finish(m);
  return m;
}

// ---- games ----

Mono gong() {
  Mono m = partials({{1.0, 1.0, 3.4},
                     {1.004, 0.6, 3.2},
                     {1.47, 0.35, 2.4},
                     {2.09, 0.3, 2.0},
                     {2.56, 0.2, 1.6},
                     {2.98, 0.16, 1.3},
                     {3.63, 0.1, 1.0},
                     {4.28, 0.07, 0.8}},
                    3.5, 0.012, 140.0);
  Mono thump = sweep(C{{{0, 90}, {0.1, 60}}}, 0.3, 0.005, 0.25);
  mixAt(m, thump, 0, 0.4f);
  filter(m, Biquad::lowpass, 3500);
  fade(m, 0.0, 0.4);
  finish(m);
  return m;
}

// Two little hops upwards.
Mono hopHop() {
  Mono m;
  for (int i = 0; i < 2; ++i) {
    double base = 260 * (i ? 1.22 : 1.0);
    Mono h = sweep(C{{{0, base}, {0.11, base * 2.4}, {0.18, base * 2.2}}}, 0.2, 0.003, 0.22,
                   {{1, 1, 100}, {2, 0.12, 100}});
    mixAt(m, h, 0.22 * i);
  }
  finish(m);
  return m;
}

// One ratchet tick of the toilet roll, with a papery rustle.
Mono reelTick(Rng& rng, double vel) {
  Mono t = bandNoise(rng, 0.04, 2300, 3.0);
  for (size_t i = 0; i < t.size(); ++i) t[i] *= 3.0f * envAD(double(i) / kRate, 0.0005, 0.025);
  Mono wood = partials({{1, 1, 0.02}, {2.3, 0.4, 0.012}}, 0.04, 0.0005, 1300.0);
  mixAt(t, wood, 0, 0.5f);
  for (auto& x : t) x *= float(vel);
  return t;
}

Mono rustle(Rng& rng, double len, double level) {
  Mono r(samples(len));
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = float(rng.bi() * level * rampUp(double(i) / kRate, 0.02) *
                 rampUp(len - double(i) / kRate, 0.04) * (0.6 + 0.4 * rng.uni()));
  filter(r, Biquad::highpass, 3500);
  return r;
}

Mono reelSingle() {
  Rng rng(5);
  Mono m = reelTick(rng, 1.0);
  mixAt(m, rustle(rng, 0.12, 0.25), 0.0);
  finish(m, -4.0);
  return m;
}

Mono reelMulti() {
  Rng rng(6);
  Mono m;
  double at = 0;
  for (int i = 0; i < 9; ++i) {
    mixAt(m, reelTick(rng, 0.75 + 0.25 * rng.uni()), at);
    at += 0.042 + rng.range(-0.004, 0.004);
  }
  mixAt(m, rustle(rng, at + 0.03, 0.3), 0.0);
  finish(m, -4.0);
  return m;
}

// Water-drop plop.
Mono plop() {
  Mono m = sweep(C{{{0, 320}, {0.06, 1100}, {0.12, 1250}}}, 0.22, 0.001, 0.16);
  Mono body = sweep(C{{{0, 160}, {0.05, 240}}}, 0.1, 0.002, 0.06);
  mixAt(m, body, 0, 0.4f);
  finish(m);
  return m;
}

// Right press: two bright notes upwards.
Mono yes() {
  Mono m;
  mixAt(m, inst::glock(keyHz(79), 0.1, 0.9), 0.0);
  mixAt(m, inst::glock(keyHz(84), 0.3, 1.0), 0.1);
  mixAt(m, inst::marimba(keyHz(72), 0.3, 0.5), 0.1);
  m.resize(samples(0.6));
  finish(m);
  return m;
}

// Wrong press: a soft "uh-oh", down a minor third.
Mono wrong() {
  Mono m;
  std::vector<Partial> tri = {{1, 1, 100}, {3, 0.11, 100}, {5, 0.04, 100}};
  Mono a = sweep(C{{{0, 311}, {0.16, 305}}}, 0.18, 0.01, 0.6, tri);
  Mono b = sweep(C{{{0, 262}, {0.25, 247}}}, 0.3, 0.01, 0.5, tri);
  fade(a, 0, 0.03);
  fade(b, 0, 0.08);
  mixAt(m, a, 0.0);
  mixAt(m, b, 0.2);
  filter(m, Biquad::lowpass, 1800);
  finish(m);
  return m;
}

// One bright ding for each move Nubik shows.
Mono ding() {
  Mono m = inst::bell(keyHz(84), 0.3, 1.0);
  m.resize(samples(0.7));
  fade(m, 0, 0.15);
  finish(m);
  return m;
}

// A small crowd clapping: each clapper has its own rate and tone.
Mono applause() {
  Rng rng(7);
  const double len = 3.0;
  Mono m = silence(len + 0.2);
  for (int c = 0; c < 14; ++c) {
    double rate = rng.range(4.0, 6.0);
    double hz = rng.range(900, 2200);
    double stop = rng.range(1.8, 2.8);
    double gain = rng.range(0.5, 1.0);
    for (double t = rng.range(0.0, 0.2); t < stop; t += (1.0 / rate) * rng.range(0.85, 1.15)) {
      Mono k = bandNoise(rng, 0.07, hz * rng.range(0.9, 1.1), 1.2);
      double d = rng.range(0.02, 0.05);
      for (size_t i = 0; i < k.size(); ++i) k[i] *= envAD(double(i) / kRate, 0.002, d);
      double swell = rampUp(t, 0.3) * (1.0 - 0.5 * rampUp(t - 1.6, 1.2));
      mixAt(m, k, t, float(gain * swell));
    }
  }
  addRoom(m, 0.5, 0.35f, 0.0);
  m.resize(samples(len));
  fade(m, 0.0, 0.3);
  finish(m);
  return m;
}

// Jigsaw piece placed: a wooden "tock" with a tiny twinkle.
Mono tarta() {
  Rng rng(8);
  Mono m = partials({{1, 1, 0.07}, {2.7, 0.35, 0.03}}, 0.12, 0.0008, 880.0);
  Mono n = bandNoise(rng, 0.02, 2500, 2.0);
  for (size_t i = 0; i < n.size(); ++i) n[i] *= 2.0f * envAD(double(i) / kRate, 0.0003, 0.01);
  mixAt(m, n, 0, 0.5f);
  mixAt(m, inst::glock(keyHz(96), 0.1, 0.25), 0.04);
  m.resize(samples(0.35));
  fade(m, 0, 0.06);
  finish(m);
  return m;
}

// Piece let go in the wrong place: a soft slide down.
Mono error() {
  Mono m = sweep(C{{{0, 620}, {0.3, 310}}}, 0.36, 0.01, 0.8,
                 {{1, 1, 100}, {2, 0.1, 100}});
  fade(m, 0, 0.08);
  finish(m);
  return m;
}

// Picture complete: a run up to a ringing chord with sparkles.
Mono bonusWin() {
  Rng rng(9);
  Mono m = silence(2.6);
  const int run[] = {72, 76, 79, 84, 88, 91};
  for (int i = 0; i < 6; ++i) mixAt(m, inst::marimba(keyHz(run[i]), 0.2, 0.8), 0.07 * i);
  for (int k : {84, 88, 91, 96}) mixAt(m, inst::bell(keyHz(k), 1.4, 0.45), 0.45);
  mixAt(m, inst::marimba(keyHz(60), 1.0, 0.6), 0.45);
  for (int i = 0; i < 10; ++i) {
    double at = 0.55 + 0.12 * i + rng.range(0, 0.05);
    Mono p = partials({{1, 1, 0.25}}, 0.25, 0.001, keyHz(96 + 12 * rng.uni()));
    mixAt(m, p, at, 0.25f);
  }
  addRoom(m, 0.6, 0.3f, 0.0);
  m.resize(samples(2.6));
  fade(m, 0, 0.5);
  finish(m);
  return m;
}

}  // namespace

Mono alarmChime() {
  Mono m = silence(1.8);
  const int keys[] = {84, 79, 88};
  for (int i = 0; i < 3; ++i) mixAt(m, inst::bell(keyHz(keys[i]), 0.6, 1.0 - 0.1 * i), 0.28 * i);
  addRoom(m, 0.5, 0.25f, 0.0);
  m.resize(samples(1.8));
  fade(m, 0.002, 0.4);
  normalize(m, -3.0);
  return m;
}

const std::vector<EffectDef>& effects() {
  static const std::vector<EffectDef> table = {
      {"sounds/click_2", [](const std::string&) { return click(); }},
      {"sounds/dito_occhio", [](const std::string&) { return eyePoke(); }},
      {"sounds/risatina_01", [](const std::string&) { return bellyLaugh(); }},
      {"sounds/antenne", [](const std::string&) { return antennae(); }},
      {"sounds/fiore", [](const std::string&) { return flower(); }},
      {"sounds/bite", [](const std::string&) { return bite(); }},
      {"sounds/stelline", [](const std::string&) { return stars(); }},
      {"sounds/tasto_1", [](const std::string&) { return keyTone(1); }},
      {"sounds/tasto_2", [](const std::string&) { return keyTone(2); }},
      {"sounds/tasto_3", [](const std::string&) { return keyTone(3); }},
      {"sounds/tasto_4", [](const std::string&) { return keyTone(4); }},
      {"sounds/tasto_5", [](const std::string&) { return keyTone(5); }},
      {"sounds/tasto_6", [](const std::string&) { return keyTone(6); }},
      {"sounds/tel_libero", [](const std::string&) { return ringTone(); }},
      {"sounds/tel_occupato", [](const std::string&) { return busyTone(); }},
      {"sounds/telefono/hello",
       [](const std::string& in) {
         Mono raw;
         int rate = 0;
         if (!readWav(in, raw, rate)) return Mono{};
         return nubikFromSpeech(raw, rate, 1.3);
       }},
      {"sounds/telefono/a_ha", [](const std::string&) { return aha(); }},
      {"sounds/telefono/m_mh", [](const std::string&) { return mmHm(); }},
      {"sounds/telefono/mh3", [](const std::string&) { return mhMhMh(); }},
      {"sounds/telefono/risatina", [](const std::string&) { return phoneLaugh(); }},
      {"sounds/gong", [](const std::string&) { return gong(); }},
      {"sounds/hophop", [](const std::string&) { return hopHop(); }},
      {"sounds/reel_single", [](const std::string&) { return reelSingle(); }},
      {"sounds/reel_multi2", [](const std::string&) { return reelMulti(); }},
      {"sounds/plop", [](const std::string&) { return plop(); }},
      {"sounds/yes", [](const std::string&) { return yes(); }},
      {"sounds/wrong", [](const std::string&) { return wrong(); }},
      {"sounds/bell", [](const std::string&) { return ding(); }},
      {"sounds/applause", [](const std::string&) { return applause(); }},
      {"sounds/tarta", [](const std::string&) { return tarta(); }},
      {"sounds/error", [](const std::string&) { return error(); }},
      {"sounds/BonusWin", [](const std::string&) { return bonusWin(); }},
  };
  return table;
}

}  // namespace nb::snd

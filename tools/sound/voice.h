// Nubik's voice: a small formant synthesiser for her hums, giggles and
// squeaks, and the shaping that turns a speech-synthesiser recording into
// her high, quick voice. Both end in the same polish so they sound alike.
#pragma once

#include "tools/sound/dsp.h"

namespace nb::snd {

// Formant frequencies (Hz) and levels of one mouth shape.
struct Mouth {
  double f1, f2, f3;
  double a1 = 1.0, a2 = 0.5, a3 = 0.25;
};

namespace mouth {
constexpr Mouth ee{340, 2900, 3700, 1.0, 0.55, 0.35};
constexpr Mouth eh{650, 2150, 3100, 1.0, 0.5, 0.3};
constexpr Mouth ah{950, 1550, 3100, 1.0, 0.6, 0.25};
constexpr Mouth oh{600, 1000, 2900, 1.0, 0.45, 0.15};
constexpr Mouth mm{270, 1200, 2500, 1.0, 0.04, 0.02};  // closed lips, hum
}  // namespace mouth

// One syllable: an optional breathy onset ("h") then a voiced part whose
// pitch follows `pitch` (Hz over seconds from the voiced start) and whose
// mouth glides from `from` to `to`.
struct Syllable {
  double at;          // start in seconds
  double breath = 0;  // length of the "h" onset in seconds
  double len;         // length of the voiced part in seconds
  Curve pitch;
  Mouth from, to;
  double level = 1.0;
  double breathiness = 0.05;  // share of noise in the voiced part
};

// Renders syllables into one buffer (not yet polished).
Mono speak(const std::vector<Syllable>& syl, uint64_t seed);

// Shared finish for every voice sound: band-limit, a little presence and
// room, trimmed, faded, peak at -3 dBFS.
void polishVoice(Mono& m);

// Turns a speech-synthesiser recording (rate `rate`) into Nubik's voice:
// read faster by `speed`, with a slight wobble, then polished.
Mono nubikFromSpeech(const Mono& in, int rate, double speed);

}  // namespace nb::snd

// Tuned voices shared by the effects and the music: each renders one note
// of `len` seconds (the buffer may run a little longer for the ring-out).
#pragma once

#include "tools/sound/dsp.h"

namespace nb::snd::inst {

// Wooden bar: bright strike that settles into a round tone.
Mono marimba(double hz, double len, double vel = 1.0);
// Small metal bars: clear, long ring.
Mono glock(double hz, double len, double vel = 1.0);
// Hand bell with a soft strike.
Mono bell(double hz, double len, double vel = 1.0);
// Comb of a music box: high tine with a metallic tick.
Mono musicBox(double hz, double len, double vel, Rng& rng);
// Plucked string (Karplus-Strong) with a round tone.
Mono pluck(double hz, double len, double vel, Rng& rng, double bright = 0.5);
// Electric piano (two-operator FM).
Mono epiano(double hz, double len, double vel = 1.0);
// Round synth bass: sine with a touch of overtone and a short pluck.
Mono bass(double hz, double len, double vel = 1.0);
// Soft saw lead through a low-pass, vibrato after the attack.
Mono lead(double hz, double len, double vel = 1.0);
// Warm pad of detuned saws; attack and release in seconds.
Mono pad(double hz, double len, double vel, double attack, double release);

// Drums (one hit each).
Mono kick(double vel = 1.0);
Mono snare(Rng& rng, double vel = 1.0);
Mono clap(Rng& rng, double vel = 1.0);
Mono hat(Rng& rng, double vel, bool open);
Mono shaker(Rng& rng, double vel = 1.0);

}  // namespace nb::snd::inst

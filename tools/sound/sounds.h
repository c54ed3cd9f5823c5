// The generated sounds, by asset name (the path under the asset tree without
// its extension, e.g. "sounds/bite" or "music/disco").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/sound/dsp.h"

namespace nb::snd {

struct EffectDef {
  const char* name;
  // input: a speech-synthesiser recording for the sounds that start from
  // one (empty otherwise).
  std::function<Mono(const std::string& input)> make;
};

struct MusicDef {
  const char* name;
  std::function<Stereo()> make;
};

const std::vector<EffectDef>& effects();
const std::vector<MusicDef>& music();

// The reminder chime, written as a Core Audio Format file.
Mono alarmChime();

}  // namespace nb::snd

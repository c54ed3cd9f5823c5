// nb_sound_synth: writes one generated sound.
//
//   nb_sound_synth NAME OUT [--in SPEECH.wav]
//
// NAME is the asset name without extension ("sounds/bite", "music/disco",
// "alarm"); OUT is a 16-bit WAV (a CAF file for "alarm"). --in gives the
// speech-synthesiser recording that the voice sounds start from.
// `nb_sound_synth --list` prints every NAME, one per line.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sound/caf.h"
#include "tools/sound/sounds.h"

using namespace nb::snd;

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--list")) {
    for (const auto& e : effects()) std::printf("%s\n", e.name);
    for (const auto& m : music()) std::printf("%s\n", m.name);
    std::printf("alarm\n");
    return 0;
  }
  if (argc != 3 && !(argc == 5 && !std::strcmp(argv[3], "--in"))) {
    std::fprintf(stderr, "usage: nb_sound_synth NAME OUT [--in SPEECH.wav] | --list\n");
    return 2;
  }
  std::string name = argv[1], out = argv[2], in = argc == 5 ? argv[4] : "";
  try {
    if (name == "alarm") return writeCaf(out, alarmChime()) ? 0 : 1;
    for (const auto& m : music())
      if (name == m.name) return writeWav(out, m.make()) ? 0 : 1;
    for (const auto& e : effects())
      if (name == e.name) {
        Mono s = e.make(in);
        if (s.empty()) {
          std::fprintf(stderr, "nb_sound_synth: %s came out empty (input %s)\n", name.c_str(),
                       in.c_str());
          return 1;
        }
        return writeWav(out, s) ? 0 : 1;
      }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "nb_sound_synth: %s: %s\n", name.c_str(), ex.what());
    return 1;
  }
  std::fprintf(stderr, "nb_sound_synth: unknown sound %s\n", name.c_str());
  return 2;
}

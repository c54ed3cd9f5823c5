// The yardstick of the start-up benchmark: a program that decodes, the way
// the app did before pictures were decoded lazily, every picture and sound
// that the app loaded before its first home frame, and exits.
//   bench_reference_decode ASSETS LIST
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/audio/mixer.h"
#include "engine/render/image_io.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_reference_decode ASSETS LIST\n");
    return 2;
  }
  std::string dir = argv[1];
  std::ifstream list(argv[2]);
  nb::Mixer mixer;
  std::string line;
  size_t bytes = 0;
  int files = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string path = dir + "/" + line;
    if (line.rfind("imgs/", 0) == 0) {
      nb::TextureRef t = nb::decodeImageFile(path);
      if (!t) return 1;
      bytes += t->pixels.size();
    } else {
      auto s = mixer.loadSound(path);
      if (!s) return 1;
      bytes += s->pcm ? s->pcm->size() * sizeof(float) : 0;
    }
    ++files;
  }
  std::printf("%d files, %zu bytes decoded\n", files, bytes);
  return 0;
}

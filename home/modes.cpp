// The interaction modes of the home screen, by the bar button that opens them.
#include "home/mode.h"

namespace nb {

std::vector<HomeModeEntry> homeModes() {
  return {
      {"telefono", makePhoneMode}, {"microfono", makeTalkBackMode}, {"cibo", makeFoodMode},
      {"fiore", makeFlowerMode},   {"help", makeHelpMode},
  };
}

} // namespace nb

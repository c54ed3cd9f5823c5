// The interaction modes of the home screen, by the bar button that opens
// them. Keys without a mode here ("telefono", "microfono", "cibo", "fiore")
// say so on the console and do nothing.
#include "home/mode.h"

namespace nb {

std::vector<HomeModeEntry> homeModes() {
  return {
      {"help", makeHelpMode},
  };
}

} // namespace nb

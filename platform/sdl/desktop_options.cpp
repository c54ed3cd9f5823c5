/*
 * Walks the arguments from left to right and writes each straight into the caller's struct, so a
 * repeated option keeps its last value and a failure leaves the earlier ones applied. Plain flags
 * are matched first; whatever is left must start with two dashes and takes a value.
 */
#include "platform/sdl/desktop_options.h"

#include <sstream>

#include "engine/options.h"

namespace nb {

bool parseDesktopOptions(int argc, char** argv, DesktopOptions& o, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--desktop-test") { o.test = true; continue; }
    if (a == "--soft-twin") { o.softTwin = true; continue; }
    if (a == "--no-pacing") { o.pacing = false; continue; }
    if (a == "--stay") { o.stay = true; continue; }
    if (a == "--full-redraw") { o.fullRedraw = true; continue; }
    if (a == "--fullscreen") { o.fullscreen = true; continue; }
    if (a == "--launched-from-notification") { o.fromNotification = true; continue; }
    if (a.rfind("--", 0) != 0) {
      err = "unknown argument " + a;
      return false;
    }
    std::string v;
    // The value is fetched before the name is looked up, so an unknown option gets its own message
    // only when a value came with it.
    if (!optionValue(argc, argv, i, v, err)) return false;
    if (a == "--assets") o.assets = v;
    else if (a == "--docs") o.docs = v;
    else if (a == "--settings") o.settings = v;
    else if (a == "--pictures") o.pictures = v;
    else if (a == "--script") o.script = v, o.test = true;
    else if (a == "--window") {
      int w = 0, h = 0;
      char x = 0;
      std::istringstream s(v);
      // The lower bound also keeps out 0, which in DesktopOptions means a size taken from the
      // screen.
      if (!(s >> w >> x >> h) || x != 'x' || w < 16 || h < 16 || w > 16384 || h > 16384) {
        err = "--window takes WIDTHxHEIGHT, not \"" + v + "\"";
        return false;
      }
      o.windowW = w, o.windowH = h;
    } else if (a == "--seed") {
      if (!seedOption(v, o.seed, err)) return false;
    } else if (a == "--epoch") {
      if (!epochOption(v, o.epoch, err)) return false;
    } else {
      err = "unknown option " + a;
      return false;
    }
  }
  return true;
}

}  // namespace nb

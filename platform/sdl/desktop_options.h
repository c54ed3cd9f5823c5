// The desktop app's command line (see desktop.h for the options).
#pragma once
#include <cstdint>
#include <string>

namespace nb {

struct DesktopOptions {
  std::string assets, docs, settings, pictures;  // docs "": the XDG data folder
  int windowW = 0, windowH = 0;  // 0: from the screen
  bool fullscreen = false, fromNotification = false;
  bool test = false;        // --desktop-test: play --script in the window
  bool softTwin = false;    // test: a software renderer twin of each screenshot
  bool pacing = true;       // test: 60 frames per second of real time
  bool stay = false;        // test: after the script, run on live
  bool fullRedraw = false;  // draw and present every frame, whole (for comparisons)
  std::string script;
  uint64_t seed = 1;
  double epoch = 1767225600;  // test: 2026-01-01T00:00:00Z, as the headless runner
};

// Reads argv into `o` (which holds the defaults); on the first bad option
// returns false with `err` naming it.
bool parseDesktopOptions(int argc, char** argv, DesktopOptions& o, std::string& err);

}  // namespace nb

// The nubik executable: picks a backend from the command line and hands it
// the app.
#include <cstring>

#include "engine/app.h"
#include "platform/headless/runner.h"
#ifdef NB_HAVE_DESKTOP
#include "platform/sdl/desktop.h"
#endif

namespace nb {
std::unique_ptr<App> makeNubik(Engine& e);
}

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
  if (headless) return nb::runHeadless(argc, argv, &nb::makeNubik);
#ifdef NB_HAVE_DESKTOP
  return nb::runDesktop(argc, argv, &nb::makeNubik);
#else
  return nb::runHeadless(argc, argv, &nb::makeNubik);
#endif
}

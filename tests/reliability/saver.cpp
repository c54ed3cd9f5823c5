// The app's core alone, saving as fast as it can: start-up loads the record
// as the app does, then suspend/resume cycles (each resume saves four
// times) alternate with fed fruit (all four stamps and hunger written, one
// save). The kill loop kills it at random moments, as it does the app.
//   nb_saver --docs DIR [--cycles N] [--epoch SECONDS]   (N = 0: until killed)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_core.h"
#include "platform/headless/headless.h"

int main(int argc, char** argv) {
  nb::HeadlessConfig cfg;
  cfg.epoch = 1798000000;
  cfg.echo = true;
  long cycles = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--docs") cfg.docs = argv[i + 1];
    else if (a == "--cycles") cycles = std::strtol(argv[i + 1], nullptr, 10);
    else if (a == "--epoch") cfg.epoch = std::strtod(argv[i + 1], nullptr);
  }
  nb::HeadlessPlatform plat(cfg);
  nb::AppCoreDef def;
  def.platform = &plat;
  nb::AppCore app(def);
  app.loadState();
  app.finishStart();
  app.onSystemEvent(nb::kApplicationStart);
  for (long n = 1; cycles == 0 || n <= cycles; ++n) {
    app.onSystemEvent(nb::kApplicationSuspend);
    plat.advance(61);
    app.onSystemEvent(nb::kApplicationResume);
    if (n % 3 == 0) { // a fruit eaten
      app.levelFame = app.myTable.levelFame = std::min(100.0, app.myTable.levelFame + 12);
      app.myTable.timeSalute = app.myTable.timeFelicita = app.myTable.timeEnerigia = app.myTable.timeFame =
          app.now();
      app.save();
    }
  }
  std::fflush(stdout);
  return 0;
}

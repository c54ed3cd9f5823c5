// Every scene of the app, by name.
#include "app/state.h"

namespace nb {

namespace {
// Shown until the home screen exists: an empty scene.
struct EmptyMenu : Scene {};
} // namespace

void registerScenes(Nubik& app) {
  app.eng.addScene("menu", [](Engine&) { return std::make_unique<EmptyMenu>(); });
}

} // namespace nb

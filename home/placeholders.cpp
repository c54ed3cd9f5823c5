// Stand-ins for the scenes the home screen leads to, until each is built:
// an empty screen with its name and the back key. Like every scene but the
// home scene, a stand-in discards `menu` while it is built and leaves only
// to `menu`.
#include "home/back_key.h"
#include "home/home.h"

namespace nb {

namespace {

class Placeholder : public Scene {
public:
  explicit Placeholder(Nubik& a) : app(a) {}
  void create() override {
    Engine& e = app.eng;
    e.removeScene("menu");
    Ref title = e.newText(view, name, kCanvasW / 2, kCanvasH / 2, "Carton Six", 40);
    title->name = "placeholderTitle";
    Nubik* a = &app;
    newBackKey(app, view, [a] { a->eng.gotoScene("menu"); });
  }

private:
  Nubik& app;
};

} // namespace

void registerPlaceholders(Nubik& app) {
  Nubik* a = &app;
  for (const char* n : {"scena_corsa", "scena_rotolo", "scena_dance", "scena_dorme", "scena_auguri", "scena_puzzle"})
    app.eng.addScene(n, [a](Engine&) { return std::make_unique<Placeholder>(*a); });
}

} // namespace nb

// Nubik's costumes on the card: the eleven occasion themes, the costume
// sprite with its fixed idle pattern, and the swap that lets go of the
// previous sheet before loading the next.
#include "greetings/greeting_scene.h"

#include "core/sequences.h"
#include "kit/placement.h"

namespace nb {

const std::array<Theme, 11> kThemes = {{
    {"neutral", "oggetti_0000_nessun-oggetto"},
    {"pasqua", "oggetti_0001_uovo"},
    {"halloween", "oggetti_0002_zucca.001"},
    {"befana", "oggetti_0003_strega.001"},
    {"natale", "oggetti_0005_natale.001"},
    {"laurea", "oggetti_0006_laurea.001"},
    {"inverno", "oggetti_0007_inverno.001"},
    {"estate", "oggetti_0008_estate.001"},
    {"sValentino", "oggetti_0009_cuore.001"},
    {"carnevale", "oggetti_0010_carnevale.001"},
    {"torta", "oggetti_0011_torta.001"},
}};

void GreetingScene::buildCostume(const std::string& name) {
  Engine& e = app.eng;
  theme = name;
  nubikImageSheet = e.loadSheet("imgs/auguri/" + name + ".png");
  sequenceData_nubik = {seqRange("idle1", 1, 5, 1000), seqRange("idle2", 6, 6, 1000)};
  nubik = e.newSprite(view, nubikImageSheet, sequenceData_nubik);
  if (!nubikImageSheet) nubik->width = 467, nubik->height = 577; // still touchable without the picture
  nubik->name = "nubik";
  nubik->setSequence("idle2");
  idleListener = nubik->addListener([this](const SpriteEvent& ev) { manageIdleAuguri(ev); });
  place(app, *nubik, app._W / 2, 472);
  nubik->play();
  nubik->onTouch = [this](const TouchEvent& t) { return pinchZP(t); };
  nubik->toFront();
}

void GreetingScene::manageIdleAuguri(const SpriteEvent& ev) {
  if (ev.phase != "ended") return;
  nubik->removeListener(idleListener);
  idleListener = 0;
  if (++app.randomCount > (int)randomListCard.size()) app.randomCount = 1;
  int pause = app.eng.random(1000, 1500);
  tmr_idleCard = app.eng.after(pause, [this] {
    tmr_idleCard = 0;
    idleListener = nubik->addListener([this](const SpriteEvent& ev2) { manageIdleAuguri(ev2); });
    nubik->setSequence("idle" + std::to_string(randomListCard[size_t(app.randomCount - 1)]));
    nubik->play();
  });
}

void GreetingScene::cancelIdle() {
  app.eng.cancel(tmr_idleCard);
  tmr_idleCard = 0;
}

void GreetingScene::swapTheme(const std::string& name) {
  Engine& e = app.eng;
  e.print(name);
  cancelIdle();
  // A gesture on the old sprite ends with it.
  endGesture();
  if (nubik) nubik->removeSelf();
  nubik = nullptr;
  idleListener = 0;
  nubikImageSheet = nullptr;
  sequenceData_nubik.clear();
  buildCostume(name);
}

} // namespace nb

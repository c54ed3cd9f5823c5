// The home scene's build, its button bar and the ways out of it.
#include "home/home.h"

#include "core/sequences.h"
#include "kit/placement.h"

namespace nb {

// Row 1 lies outside the canvas; row 10 has no button and no scene.
const std::array<BarButton, 15> kBarButtons = {{
    {"back", 1, 105, 62, 100, -1000, true},
    {"scena_auguri", 2, 85, 67, 340, 62, true},
    {"salute", 3, 126, 138, 70, 362, true},
    {"felicita", 4, 126, 138, 70, 462, true},
    {"energia", 5, 126, 138, 70, 562, true},
    {"fame", 6, 126, 138, 70, 662, true},
    {"telefono", 7, 107, 108, 688, 442, true},
    {"microfono", 8, 107, 108, 688, 322, true},
    {"scena_corsa", 9, 107, 108, 688, 562, true},
    {"scena_pulizia", 10, 107, 108, 688, 682, false},
    {"scena_rotolo", 11, 117, 105, 688, 682, true},
    {"cibo", 12, 102, 102, 174, 944, true},
    {"fiore", 13, 102, 102, 314, 944, true},
    {"scena_dance", 14, 102, 102, 454, 944, true},
    {"scena_dorme", 15, 102, 102, 594, 944, true},
}};

HomeScene* homeScene(Engine& e) { return dynamic_cast<HomeScene*>(e.scene("menu")); }

HomeScene::HomeScene(Nubik& a) : app(a) {}

HomeMode* HomeScene::mode(const std::string& n) const {
  auto it = modes.find(n);
  return it == modes.end() ? nullptr : it->second.get();
}

void HomeScene::create() {
  Engine& e = app.eng;
  if (app._W == 0) {
    app._W = kCanvasW;
    app._H = kCanvasH;
  }

  // 1. The scene that was left goes first; its destroy phase stops its sounds.
  e.removeHidden();
  e.print("create SCENE MENU");

  // 2. The home music, from its beginning.
  e.audio().stop(1);
  e.audio().setVolume(1, 0.4f);
  PlayOptions music;
  music.channel = 1;
  music.loops = -1;
  e.play(app.menuSnd, music);

  // 3. The recorder of the talk-back mode.
  r = e.newRecorder(app.dataFileName);

  // 4. The background is 1064 tall: on the tablet it overhangs the canvas by
  // 20 at each end.
  // Past the canvas, the wall's colour above and the floor's below.
  newBackdrop(app, view, "imgs/background_1.jpg", 768, 1064, rgb255(245, 216, 186), rgb255(170, 107, 62));

  // 5. The button sheet: one still picture per button, named after what it does.
  pulsTarpoImageSheet = e.loadSheet("imgs/pulsanti_tarpo.png");
  sequenceData_pulsTarpo.clear();
  for (const BarButton& b : kBarButtons) sequenceData_pulsTarpo.push_back(seqStill(b.name, b.frame));

  // 6. The sad head.
  idle_TristeImageSheet = e.loadSheet("imgs/idle_triste.png");
  sequenceDataNubikTriste.clear();
  struct { const char* name; int start, count; double time; } sad[] = {
      {"nubik_idle1_1TestaTrite", 1, 7, 1000},
      {"nubik_idle1_2TestaTrite", 8, 7, 1000},
      {"nubik_idle1_3TestaTrite", 16, 16, 2200},
  };
  for (auto& d : sad) sequenceDataNubikTriste.push_back(seqRange(d.name, d.start, d.count, d.time));

  // 7. The interaction modes' sheets; each mode defines its own tables.
  eFioriCiboImageSheet = e.loadSheet("imgs/elementiFioreCibo.png");
  parlaImageSheet = e.loadSheet("imgs/parla.png");
  micHiliteImageSheet = e.loadSheet("imgs/micHilite.png");
  AccTelImageSheet = e.loadSheet("imgs/accessoriTel.png");
  stelleImageSheet = e.loadSheet("imgs/stellineNew.png");
  modes.clear();
  for (auto& m : homeModes()) modes[m.button] = m.make(*this);
  for (auto& [n, m] : modes) m->load();

  // 8. What the modes keep off the canvas until they open (the phone's keypad and arm).
  for (auto& [n, m] : modes) m->build();

  // 9. The bar and the help key.
  homeControls = e.newGroup(view);
  homeControls->name = "homeControls";
  buttons.clear();
  auto handler = [this](const TouchEvent& t) { return onHomeButton(t); };
  for (const BarButton& b : kBarButtons) {
    if (!b.made) continue;
    Ref s = e.newSprite(homeControls, pulsTarpoImageSheet, sequenceData_pulsTarpo);
    s->setSequence(b.name);
    if (!pulsTarpoImageSheet) s->width = b.w, s->height = b.h; // still touchable without the picture
    s->name = b.name;
    place(app, *s, b.x, b.y);
    s->onTouch = handler;
    buttons[b.name] = s;
  }
  Ref fame = buttons["fame"];
  Ref help = e.newImage(homeControls, "imgs/Help/help_icon.png", 51, 82);
  place(app, *help, fame->x, fame->y + 120);
  help->name = "help";
  help->onTouch = handler;
  buttons["help"] = help;

  // 10. The jigsaw check and indicator.
  checkPuzzles();
  buildPuzzleIndicator();

  // 11-12. The meters, inside homeControls, which is already in the scene.
  buildMeters();

  // Every key of the bar a fingertip at least, where its neighbours leave room.
  std::vector<Ref> keys;
  for (auto& [n, b] : buttons) keys.push_back(b);
  keys.push_back(puzzleIcon);
  growTouchTargets(keys, (float)app.fingerW, (float)app.fingerH);

  // 13. The pet and her touch zones.
  startPet();

  // The unlock message lies over everything of the home scene.
  if (puzzleUnlocked) puzzleUnlocked->toFront();

  // 14. The meters' levels and the sad flag.
  app.setLevel = [a = &app, this] { nb::setLevel(*a, this); };
  app.setLevel();

  // 15. The suspend handler. It finds the scene again by name, so a stale
  // registration can never reach a destroyed scene.
  Engine* eng = &e;
  uint64_t me = id;
  app.systemEvents.registerHandler([eng, me](const std::string& type) {
    HomeScene* h = homeScene(*eng);
    if (h && h->id == me) h->onSystemEvent(type);
  });
}

void HomeScene::destroy() {
  // Whichever scene shows now, a resume still recomputes the sad flag.
  Nubik* a = &app;
  app.setLevel = [a] { nb::setLevel(*a, nullptr); };
  // A gift taken just before the scene was left still counts.
  settleGift();
  for (auto& [n, m] : modes) m->destroy();
  modes.clear();
  if (r) r->stop();
  r.reset();
  pulsTarpoImageSheet = idle_TristeImageSheet = nullptr;
  eFioriCiboImageSheet = parlaImageSheet = micHiliteImageSheet = AccTelImageSheet = stelleImageSheet = nullptr;
}

bool HomeScene::onHomeButton(const TouchEvent& t) {
  if (t.phase != Phase::Began || !t.target) return true;
  const std::string n = t.target->name;
  if (n == "telefono" || n == "microfono" || n == "cibo" || n == "fiore" || n == "help") {
    if (HomeMode* m = mode(n)) m->open(t);
    return true;
  }
  if (n == "salute" || n == "felicita" || n == "energia" || n == "fame") return true; // meter frames
  leaveFor(n, true);
  return true;
}

void HomeScene::leaveFor(const std::string& scene, bool stopMusic) {
  Nubik& a = app;
  a.eng.play(a.clickSnd);
  cancelIdlePause();
  detachIdle();
  a.systemEvents.unregisterHandler();
  if (stopMusic) a.eng.audio().stop(1);
  // The next scene discards this one while it is built.
  a.eng.gotoScene(scene);
}

void HomeScene::onSystemEvent(const std::string& type) {
  if (type != kApplicationSuspend) return;
  app.eng.print("applicationSuspend dal Menu");
  HomeMode* talk = mode("microfono");
  if (!talk || !talk->isOpen()) {
    app.eng.print("Non sono in registrazione");
    return;
  }
  // The talk-back closes as its back key does, without the click; it
  // gives Nubik back with a new sprite and shows the bar.
  talk->closeForSuspend();
}

void HomeScene::fadeMusicOut() {
  vol_1 = app.eng.audio().getVolumeTarget(1);
  app.eng.audio().fadeTo(1, 400, 0);
}

void HomeScene::fadeMusicBack() { app.eng.audio().fadeTo(1, 600, (float)vol_1); }

void registerHome(Nubik& app) {
  Nubik* a = &app;
  app.setLevel = [a] { nb::setLevel(*a, nullptr); };
  app.eng.addScene("menu", [a](Engine&) { return std::make_unique<HomeScene>(*a); });
  // The home modes' globals, while the home scene lives.
  app.globalsHooks.push_back([a](nlohmann::json& g) {
    HomeScene* h = homeScene(a->eng);
    if (!h) return;
    g["vol_1"] = h->vol_1;
    for (auto& [n, m] : h->modes) m->globals(g);
  });
}

} // namespace nb

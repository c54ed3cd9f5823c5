// Nubik's one shared app-state object: every value that more than one scene
// reads lives here under its own name (the saved record and its level
// mirrors come from AppCore), with the start-up steps that fill it. Scenes
// get a reference to it; nothing of the app is kept in static storage, so
// several apps can run side by side. The assembled app (app/) derives from
// it: it starts it, registers the scenes and answers the dumps.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "engine/app.h"
#include "engine/engine.h"

namespace nb {

struct Nubik : App, AppCore {
  explicit Nubik(Engine& e);
  ~Nubik() override;

  Engine& eng;

  // Canvas size, set when the home scene is first built.
  float _W = 0, _H = 0;

  // Shared sounds, loaded whole at start-up.
  SoundRef nubik_ditoSnd, nubik_risatinaSnd, nubik_antenneSnd, fioreSnd, biteSnd, stellineSnd, clickSnd;
  SoundRef tastoSnd_1, tastoSnd_2, tastoSnd_3, tastoSnd_4, tastoSnd_5, tastoSnd_6;
  SoundRef telFreeSnd, telBusySnd, helloSnd, rips_1Snd, rips_2Snd, rips_3Snd, rips_4Snd;
  // The home music, streamed.
  SoundRef menuSnd;
  // Keypad tone k (1..6).
  SoundRef tastoSnd(int k) const;

  // The pet's eight sheets and her sequence table.
  SheetRef risataImageSheet, ditoImageSheet, antenneImageSheet, idleImageSheet, idle2ImageSheet,
      telImageSheet, ciboImageSheet, fioreImageSheet;
  std::vector<Sequence> sequenceDataNubik;

  // The jigsaw picture the puzzle scene opens on (1..10).
  int puzzleFree = 1;

  // Nubik's place in the idle order, 1..29 (0: before its first entry).
  int randomCount = 0;

  // App interface. Start-up up to the home scene: the status bar, the shared
  // sounds, the channels, the home music, the saved record and its mirrors,
  // the pet's sheets and sequences, the device flags, scale factors,
  // reminders, the lifecycle handler and the first sad flag. The assembled
  // app then registers the scenes and goes home.
  void start(const LaunchOptions& lo) override;
  void systemEvent(const std::string& type) override;
  void notification(const Notification& n) override;

  // Scenes add fields of their own to the dump's globals here.
  std::vector<std::function<void(nlohmann::json&)>> globalsHooks;
};

} // namespace nb

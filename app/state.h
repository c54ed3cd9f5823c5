// Nubik's one shared app-state object: every value that more than one scene
// reads lives here under its own name (the saved record and its level
// mirrors come from AppCore). Scenes get a reference to it; nothing of the
// app is kept in static storage, so several apps can run side by side.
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

  // App interface: start-up, lifecycle events, notifications, dumps.
  void start(const LaunchOptions& lo) override;
  void systemEvent(const std::string& type) override;
  void notification(const Notification& n) override;
  nlohmann::json globals() const override;
  void dumpExtra(nlohmann::json& d) const override;

  // Scenes add fields of their own to the dump's globals here.
  std::vector<std::function<void(nlohmann::json&)>> globalsHooks;
};

// Registers every scene of the app with the engine.
void registerScenes(Nubik& app);

std::unique_ptr<App> makeNubik(Engine& e);

} // namespace nb

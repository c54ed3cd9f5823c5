// Sleep, scene `scena_dorme`: Nubik asleep to a lullaby while a bar runs down
// for 74.7 s. Leaving (back key or suspend) raises health, happiness and
// energy by the share of the sleep done, or by a bonus once the bar ran out.
#pragma once
#include <string>

#include "core/state.h"
#include "engine/engine.h"
#include "kit/placement.h"

namespace nb {

// Share of the sleep done for a bar of `width` over a track of `base`.
inline double sleepShare(float width, float base) { return 100.0 - 100.0 * width / base; }

// The night light beside the bed, on the bedroom's picture, and where it
// stands on screens that would cut it.
inline constexpr SceneryPart kNightLight{"imgs/night_light.png", "imgs/night_light_wall.png", 0, 480, 150, 780, {75, 630}};

class SleepScene : public Scene {
public:
  explicit SleepScene(Nubik& a) : app(a) {}
  void create() override;
  void show(ScenePhase p) override;
  void destroy() override;

  Nubik& app;

  Ref nubikD, sleepBar, baseBarra, barra; // sleepBar: the group, null once the bar ran out
  SoundRef nannaSnd;
  int nannaChannel = 0;
  Handle tmr_sleep = 0;
  double perc = 0;
  bool left = false; // the scene is being left: the gains are paid once

  // The bar ran out: it goes, and so does its timer.
  void runOut();
  // Ends the sleep with its gains and goes home; the scene is gone afterwards.
  void endSleep();
  void onSystemEvent(const std::string& type);
};

SleepScene* sleepScene(Engine& e);
void registerSleep(Nubik& app);

} // namespace nb

// The race, scene `scena_corsa`: thirty seconds of Nubik running on a
// treadmill, faster with every long sideways swipe across the lower part of
// the screen. The distance is kept as the best race when it beats it; health
// and energy rise when the scene is left (by the back key or a suspend).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "engine/engine.h"
#include "kit/placement.h"

namespace nb {

// The runner's 21 sequences "run_1" … "run_21" (frames 1 to 18, looping).
std::vector<Sequence> raceRunSequences();
// The speed level of a speed: vInst × 2 rounded half up, 2 … 21.
int raceSpeedLevel(double vInst);

// The cup's poster on the gym's wall, and where it hangs on screens that
// would cut it: above the treadmill's rails, below the monitor.
inline constexpr SceneryPart kTrophyPoster{"imgs/trophy_poster.png", "imgs/trophy_poster_wall.png", 36, 396, 194, 594, {100, 365}};

class RaceScene : public Scene {
public:
  explicit RaceScene(Nubik& a) : app(a) {}
  void create() override;
  void destroy() override;

  Nubik& app;

  // ---- the race's state ---------------------------------------------------
  int secondi = 30;
  int levelTime = 30;
  int64_t startTime = 0;
  double vInst = 1;
  int vRif = 1;
  int metres = 0;           // the number shown by displayMetri
  bool raceOver = false;    // the race is over
  bool helpShown = true;    // the help strip is still on screen
  bool hopFree = true;      // the hop sound is not playing
  bool recordShown = false;
  std::optional<std::pair<float, float>> swipeStart;
  bool left = false;        // the scene is being left: the reward is paid once
  double metrePeriod = 2000; // ms per metre at the speed applied last
  double metreDue = 0;       // when the metre under way is complete (frame clock, ms)

  // ---- what it shows --------------------------------------------------------
  Ref labelMetres;            // "meters", kept a space after displayMetri
  float labelMetresLeft = 0; // its own place
  Ref displaySec, displayMetri, swipeZone, nastro, nubik, help, banner, scorePlate, scoreText;
  SheetRef runImageSheet, nastroImageSheet;
  std::vector<Sequence> sequenceData_run, sequenceData_nastro;
  SoundRef musicSnd, gongSnd, hopSnd;

  // ---- timers and callbacks ---------------------------------------------------
  Handle tmrSpazio = 0, tmrVel = 0, trs_swipe = 0, checkTimeFn = 0, speedFn = 0;

  void checkTime();
  void onSpeedFrame();
  void checkSwipeDirection(float x, float y);
  // Metres every `periodMs`, the first of them after `firstMs` (a whole
  // period when not given).
  void startMetreTimer(double periodMs, double firstMs = -1);
  void endRace();
  // Leaves for the home scene with the reward; `click` for the back key.
  // The scene is gone when this returns.
  void leave(bool click);
  void onSystemEvent(const std::string& type);

private:
  bool onSwipe(const TouchEvent& t);
  void nextMetre();
  void metreTick();
  void decayTick();
};

RaceScene* raceScene(Engine& e);
void registerRace(Nubik& app);

} // namespace nb

// The toilet-roll game, scene `scena_rotolo`: thirty seconds of unrolling the
// paper. Slow pulls move it frame by frame; a quick long pull flings the roll,
// which spins on its own at one of four speeds. The length is counted in
// tenths of a metre; the roll thins in nine stages as it grows. The best
// length is kept; health and happiness rise when the scene is left.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "engine/engine.h"

namespace nb {

// The paper sequence a fling plays for a pull speed in points per ms.
std::string rollFlingSequence(double speed);
// The metres shown for a length in tenths: "0", "0.1", … "12.5", "13".
std::string rollMetresText(int tenths);
// Whether the roll at `stage` thins when the rounded metres are `r`.
bool rollStageChanges(int stage, int r);

class RollScene : public Scene {
public:
  explicit RollScene(Nubik& a) : app(a) {}
  void create() override;
  void destroy() override;

  Nubik& app;

  // ---- the game's state -------------------------------------------------------
  int secondi = 30;
  int levelTime = 30;
  int64_t startTime = 0;
  int tenths = 0;            // the length in tenths of a metre (displayMetri shows it)
  bool gameOver = false;
  bool recordShown = false;
  int paperCount = 0;        // paper frame reached by slow pulling, 1..28 once moved
  int lastCounted = 0;       // paperCount when metres or the head were last triggered
  int movedCount = 0;        // moved events that counted as slow pulling
  int rollFrame = 0;         // 1 or 2: which frame of the roll's stage shows
  int stage = 1;             // 1 full … 9 thinnest
  bool quickWindow = false;  // the first 400 ms of a touch on the paper
  bool fling = false;        // a quick pull was seen; until the recoil has ended
  bool flingRunning = false; // the paper and the roll spin on their own
  float spazio = 0;
  double pullSpeed = 0;      // of the last fling launched, points per ms
  double nowTouch = 0, nowEnd = 0;
  std::optional<std::pair<float, float>> swipeStart;
  int touchSerial = 0;       // counts touches that began on the paper
  int quickPullTouch = -1;   // the touch whose pull set the fling flag
  int pullTouch = 0;         // id of the touch that began on the paper, until it ends
  bool left = false;         // the scene is being left: the reward is paid once

  // ---- what it shows ---------------------------------------------------------
  Ref labelMetres;            // "meters", kept a space after displayMetri
  float labelMetresLeft = 0; // its own place
  Ref rotolo, carta, body, nubikTestaR, displaySec, displayMetri, banner, scorePlate, scoreText;
  SheetRef cartaImageSheet, rotoloImageSheet, testaImageSheet;
  std::vector<Sequence> sequenceData_carta, sequenceData_rotolo, sequenceData_testa;
  SoundRef musicSnd, gongSnd, reelSingleSnd, reelMultiSnd;
  SoundRef reelOn4;          // the reel sound last asked for on channel 4

  // ---- timers and callbacks ----------------------------------------------------
  Handle tmr_speed = 0, tmr_recoil = 0, clockFn = 0, metreFn = 0;
  uint64_t paperListener = 0;

  bool swipe(const TouchEvent& t);
  void checkSwipeDirection(float x, float y);
  // The end of a touch that began on the paper, on it or off it.
  void endPull();
  void slowStep();
  void launchFling(double speed);
  void onMetreFrame();
  void checkTime();
  void endGame();
  // Leaves for the home scene with the reward; the scene is gone afterwards.
  void leave();
  void onSystemEvent(const std::string& type);

private:
  void reel(const SoundRef& s);
  void onFastEnded();
  void onRecoilEnded();
};

RollScene* rollScene(Engine& e);
void registerRoll(Nubik& app);

} // namespace nb

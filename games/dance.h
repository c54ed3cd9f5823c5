// The dance, scene `scena_dance`: Nubik dances to disco music between six
// coloured buttons, one per move. In free play every press makes her dance
// that move; the start toggle turns the scene into a memory game of twelve
// rounds against a time bar: she shows a growing series of moves, lighting
// the matching buttons, and the user repeats it on the buttons.
//
// Positions are canvas units (768 x 1024) and are not scaled; the sizes of
// the pictures are multiplied by scX, scY.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "engine/engine.h"

namespace nb {

// One dance button: its centre and its dim and lit colours (0..255).
struct DanceButton {
  float x, y;
  int dim[3], lit[3];
};
extern const std::array<DanceButton, 6> kDanceButtons;

class DanceScene : public Scene {
public:
  explicit DanceScene(Nubik& a);
  void create() override;
  void destroy() override;

  Nubik& app;

  // ---- state ------------------------------------------------------------
  bool buttonsActive = true;
  bool gameMode = false;
  bool roundComplete = false;
  int litButton = 0;             // the button lit last (0: none yet)
  bool everLit = false;          // a button has been lit in this scene
  std::vector<int> listGioco;    // the game's order of moves, 12 entries
  int indexGame = 1;             // position in listGioco shown or expected
  int indexCount = 1;            // length of the current series
  int movesLeft = 12;            // shown by displayMosse
  bool startFace = true;         // the toggle shows its start face
  bool flipping = false;         // the toggle is turning over
  // Happiness of the accepted presses, not yet written into levelFelicita:
  // a resume's decay rewrites the level from the record, so the presses are
  // kept here until the next save (a win or leaving).
  double pressBonus = 0;

  // ---- objects ------------------------------------------------------------
  Ref nubik;                     // the dancer
  std::array<Ref, 6> buttons;
  Ref toggle;
  Ref gameGroup, displayMosse, baseBarra, barra;
  Ref message;                   // WellDone or TimeExpired, while shown

  // ---- timers and tweens --------------------------------------------------
  Handle tmr_bar = 0, tmr_start = 0, tmr_replay = 0, tmr_intervallo = 0, tmr_listen = 0;
  Handle awaitFn = 0;            // per frame while a game runs: counts awaitedFrames
  int awaitedFrames = 0;         // frames of this game spent awaiting an answer
  Handle flipOut = 0, flipIn = 0;

  // ---- sheets and sounds ----------------------------------------------------
  SheetRef base_danceImageSheet;
  std::array<SheetRef, 6> danceImageSheet;
  std::vector<Sequence> sequenceData_dance;
  SoundRef discoSnd, plopSnd, yesSnd, wrongSnd, bellSnd, applauseSnd, gongSnd;

  // ---- rules --------------------------------------------------------------
  bool onButton(int n, const TouchEvent& t);
  bool onToggle(const TouchEvent& t);
  void onBack();
  float barWidth() const;
  double awaitedSeconds() const;

private:
  enum class Listen { None, Press, Round, Demo };
  Listen listening_ = Listen::None;
  uint64_t listener_ = 0;

  void light(int n);
  void dim(int n);
  void dimAll();
  Ref makeDancer();
  void freshDancer();
  void loopBase();
  // Starts a move (or "base_dance_2") and, 150 ms later, listens for its end.
  void playMove(const std::string& seq, Listen kind);
  void stopListening();
  void onMoveEnded(Listen kind);
  void playSequenzaGame();
  void demoStep();
  void initGame();
  void onTick();
  void win();
  void timeUp();
  void flip(bool toStart, bool runAfter);
  void afterFlip();
  void showMessage(const std::string& path, float w, float h);
  void removeMessage();
  void removeGameGroup();
  void cancelGameTimers();
  void saveHappiness(double extra);
  nlohmann::json dumpGlobals() const;
  friend void registerDance(Nubik& app);
};

// Registers `scena_dance`.
void registerDance(Nubik& app);

} // namespace nb

// The home screen, scene `menu`: the button bar and its destinations, Nubik
// with her idle cycle and touch reactions, the four need meters, the jigsaw
// indicator and the interaction modes that stay on this screen.
//
// The scene is rebuilt from scratch every time it is shown; everything it
// owns lives in one HomeScene object, which the modes reach through the
// reference they are made with. Positions are canvas units (768 x 1024);
// pictures are scaled by the app's scX, scY.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "engine/engine.h"
#include "home/mode.h"

namespace nb {

// The idle order: entry k names the idle sequence "nubik_idle1_<k>".
inline constexpr std::array<int, 29> randomList = {1, 2, 3, 1, 2, 1, 3, 1, 3, 1, 2, 1, 3, 1, 2,
                                                   3, 1, 2, 1, 2, 1, 3, 1, 2, 3, 1, 2, 1, 3};

// One row of the bar's button table; `frame` is the picture in the button sheet.
struct BarButton {
  const char* name;
  int frame;
  float w, h; // picture size in base pixels
  float x, y; // canvas position (not scaled)
  bool made;  // false: no button is made for this row
};
extern const std::array<BarButton, 15> kBarButtons;

// A touch zone over Nubik: an invisible, touchable rectangle that starts a
// reaction sequence with its sound. Centre and size are canvas units for her
// picture at scale 1; on a scaled picture the offset from her position and
// the size are scaled with it.
struct TouchZone {
  const char* name;
  float x, y, w, h;
  const char* reaction;
  SoundRef Nubik::*sound;
};
extern const std::array<TouchZone, 4> kTouchZones;

class HomeScene : public Scene {
public:
  explicit HomeScene(Nubik& a);
  void create() override;
  void destroy() override;

  Nubik& app;

  // ---- bar and navigation -------------------------------------------
  Ref homeControls;               // bar keys, help key, jigsaw indicator, meters
  std::map<std::string, Ref> buttons; // bar buttons and "help", by name
  // Touch handler of the bar buttons and the help key.
  bool onHomeButton(const TouchEvent& t);
  // Leaves the home scene for `scene`; the jigsaw icon keeps the music going.
  // The scene is gone when this returns: touch nothing of it afterwards.
  void leaveFor(const std::string& scene, bool stopMusic);
  // The home scene's suspend handler, registered under `onSystemEvent`.
  void onSystemEvent(const std::string& type);

  // ---- the pet --------------------------------------------------------
  Ref nubik;          // the pet sprite; modes may replace it
  Ref nubikTesta;     // the sad head, frame for frame over her face
  Handle tmr_idle = 0; // the pause between two idle sequences
  std::vector<Ref> zones; // in the order of kTouchZones
  void startPet();
  void attachIdle();
  void detachIdle();
  void cancelIdlePause();
  // Gives the pet back to the idle cycle, in place or with a new sprite.
  void resumeIdle();
  void resumeIdleNewSprite();
  Ref makePet();
  // A mode takes Nubik over: the idle pause is cancelled, the idle listener
  // and a touch reaction's listener are detached, and a gift she is still
  // taking is paid for at once.
  void takeOverPet();
  // She has just turned sad: the sad head takes up the sequence and frame
  // her body is at, and a touch reaction (which has no sad head) ends as
  // if it had run out. Nothing while a mode has her.
  void sadLookTakesOver();

  // A taken fruit or flower raises its level when Nubik's animation ends.
  // Whatever cuts that animation short (another gift, a reaction, a mode
  // taking her over, a new pet sprite, leaving the scene) pays it first, so
  // each taken item pays exactly once.
  struct PendingGift {
    Ref pet;               // the sprite that carries the end listener
    uint64_t listener = 0;
    std::function<void()> pay;
  };
  PendingGift gift;
  // Detaches the gift's listener and pays it; nothing when none is pending.
  void settleGift();

  // ---- the home music under the phone and talk-back modes ---------------
  double vol_1 = 0; // channel 1's volume when the mode opened
  // Saves vol_1 (the target of a fade still running from the last close,
  // not a half-faded value) and fades channel 1 out over 400 ms.
  void fadeMusicOut();
  // Fades channel 1 back to vol_1 over 600 ms.
  void fadeMusicBack();

  // ---- meters -----------------------------------------------------------
  struct Meter {
    Ref back, bar, frame;
    float base = 0; // y of the base line the bar grows up from
  };
  std::array<Meter, 4> meters; // health, happiness, energy, hunger
  void buildMeters();

  // ---- jigsaw indicator ---------------------------------------------------
  Ref puzzleIcon, puzzleCerchio, puzzleText, puzzleUnlocked;
  Handle tmr_puzzleCerchio = 0;
  bool cerchioYellow = false; // which colour the circle shows
  int nPuzzle = 0;
  void checkPuzzles();
  void buildPuzzleIndicator();

  // ---- sheets and the recorder ------------------------------------------
  SheetRef pulsTarpoImageSheet, idle_TristeImageSheet;
  SheetRef eFioriCiboImageSheet, parlaImageSheet, micHiliteImageSheet, AccTelImageSheet, stelleImageSheet;
  std::vector<Sequence> sequenceData_pulsTarpo, sequenceDataNubikTriste;
  std::unique_ptr<Recorder> r;

  // ---- interaction modes --------------------------------------------------
  std::map<std::string, std::unique_ptr<HomeMode>> modes; // by bar button name
  HomeMode* mode(const std::string& name) const;

private:
  bool onPetTouch(const TouchEvent& t, const TouchZone& z);
  void onIdleEnded();
  void onReactionEnded();
  uint64_t idleListener_ = 0, reactionListener_ = 0;
};

// True when (x, y) lies inside `rect` turned by its rotation about its
// centre, with its own width and height (before any scale); bounds included.
bool pointInRotatedRect(const Object& rect, float x, float y);

// The meter redraw and sad rule: redraws the meters of `home` when it is
// given, writes "SONO NEL SETLEVEL<sum>", sets sonoTriste and shows or hides
// the sad head.
void setLevel(Nubik& app, HomeScene* home);
// Puts the sad head back just above the pet when it lies under her.
void keepHeadOverPet(HomeScene& home);

// The home scene of the running app, if it exists.
HomeScene* homeScene(Engine& e);

// Registers "menu" and points the app's setLevel slot at the sad rule.
void registerHome(Nubik& app);

} // namespace nb

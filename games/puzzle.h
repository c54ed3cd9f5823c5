// The jigsaw, scene `scena_puzzle`: ten pictures of 16 pieces each. The board
// shows the current picture as a faint relief; up to three loose pieces wait
// in three slots below it. A loose piece dragged close enough to its place is
// placed at once and shown in full colour; the slot is refilled from the
// pieces still to come. Placed pieces are kept per picture in the saved
// record, so a picture can be finished over several visits. Arrows page
// through the pictures; locked ones lie under a padlock.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/state.h"
#include "engine/engine.h"

namespace nb {

// Board place of piece n (canvas units at scale 1, before the board is centred).
struct PuzzlePlace {
  float x, y;
};
extern const std::array<PuzzlePlace, 16> kPiecePlaces;

class PuzzleScene : public Scene {
public:
  explicit PuzzleScene(Nubik& a);
  void create() override;
  void destroy() override;

  Nubik& app;

  // ---- state ------------------------------------------------------------
  int current = 1;           // the picture shown, 1..10
  int placed = 0;            // pieces of the current picture placed
  std::vector<int> reserve;  // unplaced pieces not yet in a slot, shuffled
  bool collision = false;    // the dragged piece was placed during this drag

  // A slot and the loose piece it holds.
  struct Slot {
    Ref piece, pieceDot;      // the loose piece and its dot (null: none)
    int number = 0;          // piece number it carries (0: empty)
    float homeX = 0, homeY = 0; // the slot's place in the board group
    // Where its piece rests: the slot's place, moved in just enough that
    // the piece shows whole on the screen.
    float restX = 0, restY = 0;
    // The drag in progress.
    bool captured = false;
    int touchId = 0;
    float startX = 0, startY = 0;
  };
  std::array<Slot, 3> slots;

  // ---- objects ------------------------------------------------------------
  Ref puzzleGroup;
  std::array<Ref, 16> pezzo, rif;
  Ref prevArrow, homePuls, nextArrow, playAgain, lucchetto, locked;
  // Where the board is not laid out as the table's picture has it, the
  // table's parts laid out with the board and the slots (null elsewhere).
  Ref mat, tray;
  std::array<Ref, 3> slotMarks{};
  SheetRef puzzleSheet;
  std::vector<Sequence> sequenceData_puzzle;
  SoundRef tartaSnd, errorSnd, bonusSnd;

  void buildPicture(int p);
  bool isLocked() const;
  bool dragMe(int slot, const TouchEvent& t);
  void onPrevious();
  void onNext();
  void onPlayAgain();
  void leave();

private:
  SheetRef pictureSheet(int p);
  void fillSlot(int i, int number);
  void emptySlot(int i);
  void releaseFocus(Slot& s);
  void place(int i);
  void showLock();
  nlohmann::json dumpGlobals() const;
  friend void registerPuzzle(Nubik& app);
};

// Registers `scena_puzzle`.
void registerPuzzle(Nubik& app);

} // namespace nb

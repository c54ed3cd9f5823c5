// The jigsaw indicator: every multiple of 4 of the game counter unlocks the
// next picture while the home scene is built; the icon shows how many are
// unlocked and leads to the jigsaw scene.
#include "home/home.h"

#include "kit/placement.h"

namespace nb {

namespace {
const Color kGrey = rgb(230 / 255.0f, 230 / 255.0f, 230 / 255.0f);
const Color kYellow = rgb(1, 1, 0);
} // namespace

void HomeScene::checkPuzzles() {
  Engine& e = app.eng;
  Record& t = app.myTable;
  app.puzzleFree = 0;
  for (int n = 1; n <= kPictures; ++n)
    if (t.picture(n) == 1) ++app.puzzleFree;
  if (app.countJigsaw % 4 != 0) return;
  nPuzzle = app.countJigsaw / 4;
  if (nPuzzle == app.puzzleFree) return;
  // A counter of 0 (a repaired record) calls for no picture.
  if (nPuzzle > kPictures || nPuzzle < 1) return;
  // The count lags behind the counter once a multiple of 4 was passed
  // between two builds; a picture that is already unlocked is neither
  // counted twice nor announced again on every return.
  if (t.picture(nPuzzle) == 1) return;
  t.picture(nPuzzle) = 1;
  ++app.puzzleFree;
  app.save();

  // The message takes every touch until it is dismissed. It fills the
  // screen as a backdrop does, in its own proportions; past the canvas, the
  // see-through veil of its edges.
  const Color plain = rgb(42 / 255.0f, 30 / 255.0f, 79 / 255.0f, 184 / 255.0f);
  puzzleUnlocked = newBackdrop(app, view, "imgs/unlocked.png", 768, 1024, plain, plain, "puzzleUnlocked");
  puzzleUnlocked->isHitTestable = true;
  puzzleUnlocked->onTouch = [this](const TouchEvent& ev) {
    if (ev.phase != Phase::Began) return true;
    app.eng.play(app.clickSnd);
    puzzleUnlocked->removeSelf();
    app.eng.cancel(tmr_puzzleCerchio);
    tmr_puzzleCerchio = 0;
    cerchioYellow = false;
    if (puzzleCerchio) puzzleCerchio->fill = kGrey;
    return true;
  };
  cerchioYellow = false;
  tmr_puzzleCerchio = e.every(400, 0, [this](int) {
    cerchioYellow = !cerchioYellow;
    if (puzzleCerchio) puzzleCerchio->fill = cerchioYellow ? kYellow : kGrey;
  });
}

void HomeScene::buildPuzzleIndicator() {
  Engine& e = app.eng;
  const float cx = app._W - 86, cy = 90;

  puzzleIcon = e.newImage(homeControls, "imgs/icon_puzzle.png", 140, 175);
  place(app, *puzzleIcon, cx, cy, 0.9f);
  puzzleIcon->name = "puzzleIcon";
  puzzleIcon->onTouch = [this](const TouchEvent& ev) {
    if (ev.phase == Phase::Began) leaveFor("scena_puzzle", false); // the music goes on
    return true;
  };

  puzzleCerchio = e.newCircle(homeControls, cx, cy, 28);
  applyScale(app, *puzzleCerchio);
  puzzleCerchio->fill = cerchioYellow ? kYellow : kGrey;
  puzzleCerchio->name = "puzzleCerchio";

  puzzleText = e.newText(homeControls, std::to_string(app.puzzleFree) + "/10", cx, cy, "Carton Six", 26);
  puzzleText->fill = rgb(128 / 255.0f, 128 / 255.0f, 128 / 255.0f);
  puzzleText->name = "puzzleText";
  applyScale(app, *puzzleText);
}

} // namespace nb

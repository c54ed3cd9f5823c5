// The jigsaw scene: building a picture, dragging and placing pieces, paging
// through the pictures and playing a finished one again.
#include "games/puzzle.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/sequences.h"
#include "kit/placement.h"
#include "kit/shuffle.h"

namespace nb {

const std::array<PuzzlePlace, 16> kPiecePlaces = {{
    {85, 200}, {252, 169}, {421, 201}, {557, 169},
    {116, 337}, {253, 337}, {421, 337}, {588, 337},
    {85, 505}, {253, 505}, {421, 504}, {557, 505},
    {116, 672}, {253, 640}, {421, 672}, {588, 641},
}};

namespace {

constexpr float kEmboss = 0.2f;
constexpr float kNear = 20;           // half the target's unscaled 40 x 40 box
constexpr float kOff = -1000;         // x of an element off the screen
// The table's parts in board units (the tablet's canvas units before the
// board is centred): the mat's middle, and the tray's and the slot marks'
// height against the slots' line; the marks' radius.
constexpr float kMatX = 336.5f, kMatY = 421;
constexpr float kTrayBelowSlots = 2.5f, kMarkBelowSlots = -0.5f, kSlotMarkR = 84;
const char* kDescriptor = "puzzle_1"; // one cut for all ten pictures

} // namespace

PuzzleScene::PuzzleScene(Nubik& a) : app(a) {}

void PuzzleScene::create() {
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  e.removeScene("menu");
  tartaSnd = e.loadSound("sounds/tarta.mp3");
  errorSnd = e.loadSound("sounds/error.mp3");
  bonusSnd = e.loadSound("sounds/BonusWin.mp3");

  sequenceData_puzzle = {seqRange("pezzo", 1, 16, 700)};

  // Nothing unlocked still opens the first picture.
  current = std::clamp(app.puzzleFree, 1, kPictures);

  // The wood at both ends, past the canvas.
  const Color woodAbove = rgb255(233, 181, 124), woodBelow = rgb255(201, 139, 82);
  if (sc.x == 1 && sc.y == 1) {
    // The board and the slots lie where the table's picture has its mat and
    // tray: the one picture is the whole table.
    Ref bg = e.newImage(view, "imgs/background_puzzle.jpg", 768, 1024);
    bg->x = 384;
    bg->y = 512;
    bg->name = "background";
    bg->fillsBands = true; // shown on past the canvas on screens of other shapes
    bg->bandAbove = woodAbove;
    bg->bandBelow = woodBelow;
  } else {
    // The board and the slots move with the scale factors: the bare wood,
    // and over it the arrows' strip, the board's mat, the tray and its slot
    // marks, each in proportion and laid out as what it holds (buildPicture).
    newBackdrop(app, view, "imgs/puzzle_table.png", 768, 1024, woodAbove, woodBelow);
    Ref strip = e.newImage(view, "imgs/puzzle_strip.png", 752, 72);
    nb::place(app, *strip, 384, 40);
    strip->name = "puzzleStrip";
    mat = e.newImage(view, "imgs/puzzle_mat.png", 696, 694);
    mat->name = "puzzleMat";
    tray = e.newImage(view, "imgs/puzzle_tray.png", 728, 214);
    tray->name = "puzzleTray";
    for (int i = 0; i < 3; ++i) {
      slotMarks[i] = e.newCircle(view, 0, 0, kSlotMarkR);
      slotMarks[i]->fill = rgb(1, 1, 1, 0.25f);
      slotMarks[i]->name = "slotMark_" + std::to_string(i + 1);
    }
  }

  auto button = [&](const std::string& path, float w, float h, float x, float y, float kx, float ky,
                    const std::string& name, void (PuzzleScene::*fn)()) {
    Ref b = e.newImage(view, path, w, h);
    b->x = x;
    b->y = y;
    b->xScale = kx;
    b->yScale = ky;
    b->name = name;
    b->onTouch = [this, fn](const TouchEvent& t) {
      if (t.phase != Phase::Began) return true;
      app.eng.play(app.clickSnd);
      (this->*fn)();
      return true;
    };
    return b;
  };
  // The previous arrow is the back key: from the first picture it leads home.
  prevArrow = button("imgs/_back.png", 105, 62, 80, 40, sc.x, sc.y, "backKey", &PuzzleScene::onPrevious);
  homePuls = button("imgs/home_icon.png", 94, 94, 220, 41, 0.85f * sc.x, 0.85f * sc.y, "homePuls", &PuzzleScene::leave);
  nextArrow = button("imgs/_back.png", 105, 62, 688, 40, -sc.x, sc.y, "nextArrow", &PuzzleScene::onNext);
  playAgain = button("imgs/PlayAgain.png", 182, 44, kOff, 40, sc.x, sc.y, "playAgain", &PuzzleScene::onPlayAgain);
  // A fingertip at least, where the neighbours leave room; "play again"
  // shows between the home key and the next arrow, far from both.
  growTouchTargets({prevArrow, homePuls, nextArrow, playAgain}, (float)app.fingerW, (float)app.fingerH);

  lucchetto = e.newImage(view, "imgs/lucchetto.png", 128, 128);
  nb::place(app, *lucchetto, 384, 412);
  lucchetto->isVisible = false;
  lucchetto->name = "lucchetto";
  locked = e.newImage(view, "imgs/locked.png", 302, 97);
  nb::place(app, *locked, 384, 532);
  locked->isVisible = false;
  locked->name = "locked";

  buildPicture(current);
}

void PuzzleScene::destroy() {
  Engine& e = app.eng;
  // A piece held by a finger lets the touch go before it is removed.
  for (Slot& s : slots) releaseFocus(s);
  for (const SoundRef& s : {tartaSnd, errorSnd, bonusSnd})
    if (s) e.audio().release(s);
  tartaSnd = errorSnd = bonusSnd = nullptr;
  if (puzzleGroup) puzzleGroup->removeSelf();
  puzzleGroup = nullptr;
  pezzo = {};
  rif = {};
  slots = {};
  puzzleSheet = nullptr;
}

bool PuzzleScene::isLocked() const { return app.myTable.picture(current) != 1; }

// The picture's sheet: "imgs/puzzle_<p>.png" cut by the one shared descriptor.
SheetRef PuzzleScene::pictureSheet(int p) {
  Engine& e = app.eng;
  const std::string image = "imgs/puzzle_" + std::to_string(p) + ".png";
  const std::string descPath = e.platform.assetsDir() + "/sheets/" + kDescriptor + ".json";
  SheetDescriptor d;
  try {
    std::ifstream f(descPath, std::ios::binary);
    if (!f) {
      e.print("sheet: cannot read " + descPath);
      return nullptr;
    }
    d = SheetDescriptor::parse(nlohmann::json::parse(f));
  } catch (const std::exception& ex) {
    e.print("sheet: " + descPath + ": " + ex.what());
    return nullptr;
  }
  TextureRef t = e.loadTexture(image);
  if (!t) return nullptr;
  auto s = std::make_shared<Sheet>();
  s->path = image;
  s->tex = t;
  s->frames = d.frames;
  s->contentWidth = d.sheetContentWidth;
  s->contentHeight = d.sheetContentHeight;
  return s;
}

void PuzzleScene::buildPicture(int p) {
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  current = std::clamp(p, 1, kPictures);

  // 1. The previous board goes, and its sheet with it before the next is loaded.
  for (Slot& s : slots) releaseFocus(s);
  if (puzzleGroup) puzzleGroup->removeSelf();
  pezzo = {};
  rif = {};
  slots = {};
  puzzleSheet = nullptr;
  placed = 0;
  collision = false;

  // 2. The picture's sheet.
  puzzleSheet = pictureSheet(current);
  puzzleGroup = e.newGroup(view);
  puzzleGroup->name = "puzzleGroup";

  // 3. No next arrow on the last picture.
  if (current == kPictures) nextArrow->x = kOff;

  // 4. Board pieces and their targets.
  for (int n = 1; n <= kPieces; ++n) {
    const PuzzlePlace& pl = kPiecePlaces[n - 1];
    Ref pz = e.newSprite(puzzleGroup, puzzleSheet, sequenceData_puzzle);
    pz->setSequence("pezzo");
    pz->setFrame(n);
    nb::place(app, *pz, pl.x * sc.x, pl.y * sc.y);
    pz->emboss = kEmboss;
    pz->name = "pezzo_" + std::to_string(n);
    pezzo[n - 1] = pz;
    Ref r = e.newCircle(puzzleGroup, pl.x * sc.x, pl.y * sc.y, 20);
    r->isVisible = false;
    r->name = "rif_" + std::to_string(n);
    rif[n - 1] = r;
  }

  // 5. The placed pieces, and the reserve in shuffled order.
  std::vector<int> order(kPieces);
  for (int n = 1; n <= kPieces; ++n) order[n - 1] = n;
  shuffle(e, app.now(), order);
  reserve.clear();
  for (int n : order) {
    if (app.myTable.piece(current, n) != 0) {
      pezzo[n - 1]->emboss = 0;
      ++placed;
    } else {
      reserve.push_back(n);
    }
  }
  if (placed == kPieces) playAgain->x = 434;

  // 6. The board's edges and its shift to the middle, measured before it moves.
  Bounds b13 = pezzo[12]->contentBounds(), b16 = pezzo[15]->contentBounds();
  float xMin = b13.xMin, yMax = b13.yMax, xMax = b16.xMax;
  Bounds all = puzzleGroup->contentBounds();
  float shift = (kCanvasW - (all.xMax - all.xMin)) / 2;

  // 7-8. The three slots halfway between the board and the bottom edge.
  float y = yMax + (kCanvasH - yMax) / 2;
  const float xs[3] = {xMin + 120, (xMax - xMin) / 2, xMax - 120};
  for (int i = 0; i < 3; ++i) {
    slots[i].homeX = xs[i];
    slots[i].homeY = y;
  }
  // The board goes to the middle now, so the pieces of the slots are
  // placed where they will show.
  puzzleGroup->x = shift;
  if (mat) {
    nb::place(app, *mat, shift + kMatX * sc.x, kMatY * sc.y);
    nb::place(app, *tray, shift + xs[1], y + kTrayBelowSlots * sc.y);
    for (int i = 0; i < 3; ++i) nb::place(app, *slotMarks[i], shift + xs[i], y + kMarkBelowSlots * sc.y);
  }
  for (int i = 0; i < 3 && !reserve.empty(); ++i) {
    fillSlot(i, reserve.front());
    reserve.erase(reserve.begin());
  }

  // 9. On screen, with the padlock over a locked picture.
  puzzleGroup->x = shift;
  showLock();
}

void PuzzleScene::showLock() {
  bool lock = isLocked();
  lucchetto->isVisible = lock;
  locked->isVisible = lock;
  lucchetto->toFront();
  locked->toFront();
}

void PuzzleScene::fillSlot(int i, int number) {
  Engine& e = app.eng;
  Slot& s = slots[i];
  if (s.piece) s.piece->removeSelf();
  Ref pd = e.newSprite(puzzleGroup, puzzleSheet, sequenceData_puzzle);
  pd->setSequence("pezzo");
  pd->setFrame(number);
  nb::place(app, *pd, s.homeX, s.homeY);
  pd->name = "piece_" + std::to_string(i + 1);
  if (!puzzleSheet) pd->width = pd->height = 170; // still draggable without its picture
  pd->onTouch = [this, i](const TouchEvent& t) { return dragMe(i, t); };
  s.piece = pd;
  s.number = number;
  s.captured = false;
  // A big piece in an outer slot would be cut by the screen's edge.
  s.restX = s.homeX;
  s.restY = s.homeY;
  if (puzzleSheet) {
    Bounds b = pd->drawnBox();
    if (b.xMin < 0) s.restX -= b.xMin;
    else if (b.xMax > kCanvasW) s.restX -= b.xMax - kCanvasW;
    if (b.yMin < 0) s.restY -= b.yMin;
    else if (b.yMax > kCanvasH) s.restY -= b.yMax - kCanvasH;
    pd->x = s.restX;
    pd->y = s.restY;
  }
  if (!s.pieceDot) {
    s.pieceDot = e.newCircle(puzzleGroup, s.restX, s.restY, 10);
    s.pieceDot->isVisible = false;
    s.pieceDot->name = "pieceDot_" + std::to_string(i + 1);
  }
  s.pieceDot->x = s.restX;
  s.pieceDot->y = s.restY;
}

void PuzzleScene::releaseFocus(Slot& s) {
  if (s.captured) app.eng.setFocus(nullptr, s.touchId);
  s.captured = false;
}

void PuzzleScene::emptySlot(int i) {
  Slot& s = slots[i];
  releaseFocus(s);
  if (s.piece) s.piece->removeSelf();
  if (s.pieceDot) s.pieceDot->removeSelf();
  s.piece = s.pieceDot = nullptr;
  s.number = 0;
}

bool PuzzleScene::dragMe(int i, const TouchEvent& t) {
  if (isLocked()) return true;
  Engine& e = app.eng;
  Slot& s = slots[i];
  if (!s.piece) return true;
  if (t.phase == Phase::Began) {
    s.piece->toFront();
    collision = false;
    e.setFocus(s.piece, t.id);
    s.captured = true;
    s.touchId = t.id;
    s.startX = s.piece->x;
    s.startY = s.piece->y;
    return true;
  }
  if (!s.captured || t.id != s.touchId) return true;
  if (t.phase == Phase::Moved) {
    s.piece->x = s.startX + (t.x - t.xStart);
    s.piece->y = s.startY + (t.y - t.yStart);
    s.pieceDot->x = s.piece->x;
    s.pieceDot->y = s.piece->y;
    const Ref& target = rif[s.number - 1];
    if (std::fabs(s.pieceDot->x - target->x) <= kNear && std::fabs(s.pieceDot->y - target->y) <= kNear) place(i);
    return true;
  }
  // Ended or cancelled.
  e.setFocus(nullptr, t.id);
  s.captured = false;
  if (!collision) {
    e.play(errorSnd);
    s.piece->x = s.pieceDot->x = s.restX;
    s.piece->y = s.pieceDot->y = s.restY;
  }
  return true;
}

void PuzzleScene::place(int i) {
  Engine& e = app.eng;
  Slot& s = slots[i];
  int n = s.number;
  e.play(tartaSnd);
  collision = true;
  pezzo[n - 1]->emboss = 0;
  ++placed;
  app.myTable.piece(current, n) = 1;
  app.save();
  // The placed piece leaves the finger: the rest of the touch goes nowhere.
  releaseFocus(s);
  if (placed == kPieces) {
    e.play(bonusSnd);
    playAgain->x = 434;
    emptySlot(i);
  } else if (!reserve.empty()) {
    int next = reserve.front();
    reserve.erase(reserve.begin());
    fillSlot(i, next);
  } else {
    emptySlot(i);
  }
}

void PuzzleScene::onPrevious() {
  playAgain->x = kOff;
  --current;
  if (current < 1) return leave();
  if (current == kPictures - 1) nextArrow->x = 688;
  buildPicture(current);
}

void PuzzleScene::onNext() {
  playAgain->x = kOff;
  ++current;
  if (current >= kPictures) {
    current = kPictures;
    nextArrow->x = kOff;
  }
  buildPicture(current);
}

void PuzzleScene::onPlayAgain() {
  // In memory only: the next save of the record writes it.
  for (int n = 1; n <= kPieces; ++n) app.myTable.piece(current, n) = 0;
  playAgain->x = kOff;
  buildPicture(current);
}

void PuzzleScene::leave() {
  for (Slot& s : slots) releaseFocus(s);
  app.eng.gotoScene("menu");
}

nlohmann::json PuzzleScene::dumpGlobals() const {
  nlohmann::json g;
  g["current"] = current;
  g["placed"] = placed;
  g["reserve"] = reserve;
  nlohmann::json sl = nlohmann::json::array();
  for (const Slot& s : slots) {
    if (s.piece) sl.push_back({{"piece", s.number}, {"x", s.piece->x}, {"y", s.piece->y}});
    else sl.push_back(nullptr);
  }
  g["slots"] = sl;
  g["locked"] = isLocked();
  nlohmann::json board = nlohmann::json::array();
  for (int n = 1; n <= kPieces; ++n) board.push_back(pezzo[n - 1] && pezzo[n - 1]->emboss == 0);
  g["boardPlaced"] = board;
  return g;
}

void registerPuzzle(Nubik& app) {
  Nubik* a = &app;
  app.eng.addScene("scena_puzzle", [a](Engine&) { return std::make_unique<PuzzleScene>(*a); });
  app.globalsHooks.push_back([a](nlohmann::json& g) {
    if (auto* p = dynamic_cast<PuzzleScene*>(a->eng.scene("scena_puzzle"))) g["puzzle"] = p->dumpGlobals();
  });
}

} // namespace nb

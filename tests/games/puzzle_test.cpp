// The jigsaw scene driven headless: placing pieces by dragging, dropping them
// elsewhere, the refilled slots, a picture finished over two visits, the saved
// pieces, locked pictures, paging, playing a finished picture again and
// leaving in the middle of a drag.
#include "tests/support/game_fixture.h"

#include "games/puzzle.h"

using namespace nbtest;

namespace {

class PuzzleTest : public GameTest {
protected:
  PuzzleScene& puzzle() {
    auto* p = dynamic_cast<PuzzleScene*>(eng().scene("scena_puzzle"));
    if (!p) throw std::runtime_error("the jigsaw scene is not built");
    return *p;
  }
  void enter(Screen s = {768, 1024}, const std::function<void(Record&)>& edit = {}) {
    launchOn(s, edit);
    ms(300);
    tapObj("puzzleIcon");
    ASSERT_EQ(scene(), "scena_puzzle");
  }
  void reenter() {
    tapObj("puzzleIcon");
    ASSERT_EQ(scene(), "scena_puzzle");
  }
  float shift() { return puzzle().puzzleGroup->x; }
  // Canvas points of a slot's loose piece and of piece n's place.
  std::pair<float, float> slotAt(int i) {
    const auto& s = puzzle().slots[i];
    return {shift() + s.piece->x, s.piece->y};
  }
  std::pair<float, float> placeOf(int n) { return {shift() + puzzle().rif[n - 1]->x, puzzle().rif[n - 1]->y}; }
  bool placedOnBoard(int n) { return puzzle().pezzo[n - 1]->emboss == 0; }
  // A finger on slot i's piece, moved in `steps` to (x, y); lifted when `lift`.
  void drag(int i, float x, float y, bool lift = true, int steps = 8) {
    auto [x0, y0] = slotAt(i);
    eng().touch(Phase::Began, 1, x0, y0);
    frame();
    for (int k = 1; k <= steps; ++k) {
      eng().touch(Phase::Moved, 1, x0 + (x - x0) * k / steps, y0 + (y - y0) * k / steps);
      frame();
    }
    if (lift) {
      eng().touch(Phase::Ended, 1, x, y);
      frame();
    }
  }
  // Drags the piece of the first slot that holds one onto its place.
  int placeOne() {
    for (int i = 0; i < 3; ++i) {
      int n = puzzle().slots[i].number;
      if (!n) continue;
      auto [x, y] = placeOf(n);
      drag(i, x, y);
      return n;
    }
    return 0;
  }
  int loosePieces() {
    int k = 0;
    for (auto& s : puzzle().slots) k += s.piece != nullptr;
    return k;
  }
  std::vector<int> savedPieces(int picture) {
    return readRecord(docs)["pieces"][picture - 1].get<std::vector<int>>();
  }
  static int ones(const std::vector<int>& v) { return (int)std::count(v.begin(), v.end(), 1); }
};

class PuzzleOnScreen : public PuzzleTest, public ::testing::WithParamInterface<Screen> {};

void allOpen(Record& r) {
  r.puzzleOpen.fill(1);
  r.countJigsaw = 40;
}

} // namespace

// The board lies where the layout puts it on every screen; a piece is placed
// as soon as it passes within 20 points of its place (bounds included), before
// the finger lifts, saved at once, and its slot takes the next piece.
TEST_P(PuzzleOnScreen, PieceIsPlacedWhileDraggedAndItsSlotRefilled) {
  enter(GetParam());
  const float sx = this->sx(), sy = this->sy();
  EXPECT_EQ(puzzle().current, 1);
  EXPECT_NEAR(shift(), (768 - 673 * sx) / 2, 0.05);
  for (int n = 1; n <= 16; ++n) {
    EXPECT_NEAR(puzzle().pezzo[n - 1]->x, kPiecePlaces[n - 1].x * sx, 0.01);
    EXPECT_NEAR(puzzle().pezzo[n - 1]->y, kPiecePlaces[n - 1].y * sy, 0.01);
    EXPECT_FALSE(placedOnBoard(n));
  }
  const float yMax = 757 * sy, slotY = yMax + (1024 - yMax) / 2;
  const float slotX[3] = {120, 673 * sx / 2, 673 * sx - 120};
  ASSERT_EQ(loosePieces(), 3);
  for (int i = 0; i < 3; ++i) {
    const auto& s = puzzle().slots[i];
    EXPECT_NEAR(shift() + s.homeX, shift() + slotX[i], 0.05);
    EXPECT_NEAR(s.homeY, slotY, 0.05);
    // Its piece rests there, or moved in just so far that it shows whole.
    if (std::fabs(slotAt(i).first - (shift() + slotX[i])) > 0.05 || std::fabs(slotAt(i).second - slotY) > 0.05) {
      Bounds t = s.piece->trimmedBox();
      float x0, y0, x1, y1;
      s.piece->localToCanvas().apply(t.xMin, t.yMin, x0, y0);
      s.piece->localToCanvas().apply(t.xMax, t.yMax, x1, y1);
      EXPECT_TRUE(std::fabs(std::min(x0, x1)) < 0.05 || std::fabs(std::max(x0, x1) - 768) < 0.05 ||
                  std::fabs(std::min(y0, y1)) < 0.05 || std::fabs(std::max(y0, y1) - 1024) < 0.05)
          << "slot " << i << ": moved though not at an edge";
      EXPECT_TRUE(std::min(x0, x1) >= -0.05 && std::max(x0, x1) <= 768.05 && std::min(y0, y1) >= -0.05 &&
                  std::max(y0, y1) <= 1024.05)
          << "slot " << i << ": its piece is cut by the screen's edge";
    }
  }
  EXPECT_NEAR(midX(bounds("backKey")), 80, 0.01);
  EXPECT_NEAR(midY(bounds("backKey")), 40, 0.01);
  EXPECT_NEAR(midX(bounds("nextArrow")), 688, 0.01);
  EXPECT_LT(obj("nextArrow")->xScale, 0) << "the next arrow is the back key mirrored";
  EXPECT_NEAR(bounds("homePuls").xMax - bounds("homePuls").xMin, 94 * 0.85f * sx, 0.01);

  int n = puzzle().slots[0].number, next = puzzle().reserve.front();
  auto [tx, ty] = placeOf(n);
  // Just outside the box: nothing yet.
  drag(0, tx + 21, ty - 21, false);
  EXPECT_FALSE(placedOnBoard(n));
  EXPECT_EQ(ones(savedPieces(1)), 0);
  // On its edge: placed, with the finger still down.
  eng().touch(Phase::Moved, 1, tx + 20, ty - 20);
  frame();
  EXPECT_TRUE(placedOnBoard(n));
  EXPECT_EQ(sounding("sounds/tarta.mp3"), 1);
  EXPECT_EQ(savedPieces(1)[n - 1], 1);
  EXPECT_EQ(ones(savedPieces(1)), 1);
  EXPECT_EQ(puzzle().slots[0].number, next);
  EXPECT_NEAR(slotAt(0).first, shift() + slotX[0], 0.05);
  EXPECT_NEAR(slotAt(0).second, slotY, 0.05);
  // The rest of the touch reaches nothing: no error sound, the new piece stays.
  eng().touch(Phase::Moved, 1, tx + 60, ty + 60);
  frame();
  eng().touch(Phase::Ended, 1, tx + 60, ty + 60);
  frame();
  EXPECT_EQ(sounding("sounds/error.mp3"), 0);
  EXPECT_NEAR(slotAt(0).second, slotY, 0.05);
  EXPECT_EQ(puzzle().placed, 1);
}

// The screen shows the board pieces, the loose pieces, the arrows and the
// home button; a placed piece looks different from its relief; a locked
// picture shows the padlock and its label over the board.
TEST_P(PuzzleOnScreen, ScreenShowsEveryObjectInItsBounds) {
  enter(GetParam());
  std::vector<std::string> names = {"backKey", "homePuls", "nextArrow", "piece_1", "piece_2", "piece_3"};
  for (int n : {1, 6, 11, 16}) names.push_back("pezzo_" + std::to_string(n));
  expectVisible(names);
  int n = puzzle().slots[1].number;
  Image relief = render();
  auto [x, y] = placeOf(n);
  drag(1, x, y);
  ASSERT_TRUE(placedOnBoard(n));
  Image placed = render();
  Bounds b = puzzle().pezzo[n - 1]->contentBounds();
  Bounds inner{b.xMin + 20, b.yMin + 20, b.xMax - 20, b.yMax - 20};
  EXPECT_GE(changed(relief, placed, inner), 0.3) << "the placed piece looks like its relief";
  tapObj("nextArrow");
  expectVisible({"lucchetto", "locked"});
}

INSTANTIATE_TEST_SUITE_P(Screens, PuzzleOnScreen, ::testing::ValuesIn(kScreens), screenName);

// Let go away from its place (over another piece's place), a piece goes back
// to its slot with the error sound; nothing is placed or saved.
TEST_F(PuzzleTest, PieceDroppedElsewhereGoesBackToItsSlot) {
  enter({640, 1136});
  int n = puzzle().slots[2].number;
  int other = n == 1 ? 2 : 1;
  auto home = slotAt(2);
  auto [x, y] = placeOf(other);
  drag(2, x, y);
  EXPECT_FALSE(placedOnBoard(n));
  EXPECT_FALSE(placedOnBoard(other));
  EXPECT_EQ(sounding("sounds/error.mp3"), 1);
  EXPECT_FLOAT_EQ(slotAt(2).first, home.first);
  EXPECT_FLOAT_EQ(slotAt(2).second, home.second);
  EXPECT_EQ(puzzle().slots[2].number, n);
  EXPECT_EQ(ones(savedPieces(1)), 0);
}

// A picture finished over two visits: the placed pieces are saved one by one
// and come back placed; the last slots are not refilled once the reserve is
// empty; the sixteenth piece plays the bonus and shows the play-again button.
TEST_F(PuzzleTest, PictureFinishedOverTwoVisits) {
  enter();
  for (int k = 1; k <= 8; ++k) {
    int n = placeOne();
    ASSERT_NE(n, 0);
    ASSERT_TRUE(placedOnBoard(n));
    ASSERT_EQ(ones(savedPieces(1)), k) << "after placement " << k;
    ASSERT_EQ(loosePieces(), 3);
  }
  std::vector<int> saved = savedPieces(1);
  tapObj("homePuls");
  ASSERT_EQ(scene(), "menu");
  reenter();
  EXPECT_EQ(puzzle().placed, 8);
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(placedOnBoard(n), saved[n - 1] == 1) << n;
  for (auto& s : puzzle().slots) EXPECT_EQ(saved[s.number - 1], 0) << "a placed piece came back loose";
  EXPECT_EQ(puzzle().reserve.size(), 5u);
  for (int k = 9; k <= 16; ++k) {
    ASSERT_NE(placeOne(), 0);
    EXPECT_EQ(loosePieces(), std::min(3, 16 - k));
    if (k < 16) {
      EXPECT_LT(obj("playAgain")->x, 0);
    }
  }
  EXPECT_EQ(ones(savedPieces(1)), 16);
  EXPECT_EQ(sounding("sounds/BonusWin.mp3"), 1);
  EXPECT_FLOAT_EQ(obj("playAgain")->x, 434);
  EXPECT_FLOAT_EQ(obj("playAgain")->y, 40);
  for (int n = 1; n <= 16; ++n) EXPECT_TRUE(placedOnBoard(n));
  EXPECT_EQ(eng().find("piece_1"), nullptr);
}

// A locked picture shows its relief and three loose pieces under the padlock;
// dragging them does nothing.
TEST_F(PuzzleTest, LockedPictureRefusesItsPieces) {
  enter();
  EXPECT_FALSE(obj("lucchetto")->visibleInTree());
  tapObj("nextArrow");
  EXPECT_EQ(puzzle().current, 2);
  EXPECT_TRUE(obj("lucchetto")->visibleInTree());
  EXPECT_TRUE(obj("locked")->visibleInTree());
  // In front of the board.
  auto& kids = puzzle().view->children;
  auto at = [&](const Ref& o) { return std::find(kids.begin(), kids.end(), o) - kids.begin(); };
  EXPECT_GT(at(obj("lucchetto")), at(puzzle().puzzleGroup));
  EXPECT_GT(at(obj("locked")), at(puzzle().puzzleGroup));
  ASSERT_EQ(loosePieces(), 3);
  int n = puzzle().slots[0].number;
  auto home = slotAt(0);
  auto [x, y] = placeOf(n);
  drag(0, x, y);
  EXPECT_FALSE(placedOnBoard(n));
  EXPECT_EQ(slotAt(0), home);
  EXPECT_EQ(sounding("sounds/tarta.mp3") + sounding("sounds/error.mp3"), 0);
  EXPECT_EQ(ones(savedPieces(2)), 0);
}

// Paging: the last picture has no next arrow, which comes back on the one
// before; the previous arrow on the first picture leads home. Every page
// change lets the previous picture's sheet go. With nothing unlocked the
// scene still opens on the first picture.
TEST_F(PuzzleTest, PagingBothWaysAtTheEnds) {
  enter({768, 1024}, allOpen);
  EXPECT_EQ(app().puzzleFree, 10);
  EXPECT_EQ(puzzle().current, 10);
  EXPECT_LT(obj("nextArrow")->x, 0);
  std::weak_ptr<Texture> ten = puzzle().puzzleSheet->tex;
  tapObj("backKey");
  EXPECT_EQ(puzzle().current, 9);
  EXPECT_FLOAT_EQ(obj("nextArrow")->x, 688);
  EXPECT_TRUE(ten.expired()) << "the sheet of picture 10 is still held";
  std::weak_ptr<Texture> nine = puzzle().puzzleSheet->tex;
  tapObj("nextArrow");
  EXPECT_EQ(puzzle().current, 10);
  EXPECT_LT(obj("nextArrow")->x, 0);
  EXPECT_TRUE(nine.expired()) << "the sheet of picture 9 is still held";
  for (int p = 9; p >= 1; --p) {
    tapObj("backKey");
    ASSERT_EQ(puzzle().current, p);
    EXPECT_EQ(puzzle().puzzleSheet->path, "imgs/puzzle_" + std::to_string(p) + ".png");
  }
  tapObj("backKey");
  EXPECT_EQ(scene(), "menu");

  enter({768, 1024}, [](Record& r) {
    r.puzzleOpen.fill(0);
    r.countJigsaw = 0;
  });
  EXPECT_EQ(app().puzzleFree, 0);
  EXPECT_EQ(puzzle().current, 1);
  EXPECT_TRUE(obj("lucchetto")->visibleInTree());
  EXPECT_FALSE(consoleHas("cannot")) << "a picture that does not exist was asked for";
}

// Play again clears the finished picture in memory only: the file keeps it
// complete until the next save, which the next placement makes.
TEST_F(PuzzleTest, PlayAgainClearsTheFinishedPictureAtTheNextSave) {
  enter({1536, 2048}, [](Record& r) { r.pieces[0].fill(1); });
  EXPECT_EQ(puzzle().placed, 16);
  EXPECT_EQ(loosePieces(), 0);
  EXPECT_FLOAT_EQ(obj("playAgain")->x, 434);
  tapObj("playAgain");
  EXPECT_LT(obj("playAgain")->x, 0);
  EXPECT_EQ(puzzle().placed, 0);
  EXPECT_EQ(loosePieces(), 3);
  for (int n = 1; n <= 16; ++n) EXPECT_FALSE(placedOnBoard(n));
  EXPECT_EQ(ones(savedPieces(1)), 16) << "play again saves nothing by itself";
  tapObj("homePuls");
  EXPECT_EQ(ones(savedPieces(1)), 16) << "leaving saves nothing";
  reenter();
  EXPECT_EQ(puzzle().placed, 0);
  int n = placeOne();
  std::vector<int> saved = savedPieces(1);
  EXPECT_EQ(ones(saved), 1);
  EXPECT_EQ(saved[n - 1], 1);
}

// Leaving in the middle of a drag (a second finger on the home button) lets
// the held touch go: the rest of it does nothing, and nothing is saved.
TEST_F(PuzzleTest, LeavingMidDragLetsTheTouchGo) {
  enter();
  eng().setMultitouch(true);
  int n = puzzle().slots[0].number;
  auto [x, y] = placeOf(n);
  drag(0, x + 120, y + 120, false);
  Bounds hb = bounds("homePuls");
  eng().touch(Phase::Began, 2, midX(hb), midY(hb));
  frame();
  eng().touch(Phase::Ended, 2, midX(hb), midY(hb));
  frame();
  ASSERT_EQ(scene(), "menu");
  eng().touch(Phase::Moved, 1, x, y);
  frame();
  eng().touch(Phase::Ended, 1, x, y);
  frame();
  EXPECT_EQ(sounding("sounds/error.mp3") + sounding("sounds/tarta.mp3"), 0);
  EXPECT_EQ(ones(savedPieces(1)), 0);
  eng().setMultitouch(false);
  reenter();
  EXPECT_EQ(puzzle().placed, 0);
}

// The loose pieces come in the order of a shuffle reseeded with the time in
// seconds: two builds of a picture within one second deal the same pieces.
TEST_F(PuzzleTest, TwoBuildsWithinASecondDealTheSamePieces) {
  enter();
  auto deal = [&] {
    std::vector<int> v;
    for (auto& s : puzzle().slots) v.push_back(s.number);
    v.insert(v.end(), puzzle().reserve.begin(), puzzle().reserve.end());
    return v;
  };
  std::vector<int> first = deal();
  int64_t second = app().now();
  tapObj("nextArrow");
  tapObj("backKey");
  ASSERT_EQ(puzzle().current, 1);
  ASSERT_EQ(app().now(), second) << "the two builds fell in different seconds";
  EXPECT_EQ(deal(), first);
  std::vector<int> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(sorted[n - 1], n);
}

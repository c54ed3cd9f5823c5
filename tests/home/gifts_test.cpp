// Feeding and the flower, driven by touches: the item follows the finger
// from the key's own touch, is taken at the first move that puts its centre
// in the target zone, and pays its level once when Nubik's animation ends.
#include "tests/support/home_fixture.h"

using namespace nbtest;

namespace {

struct Gift {
  const char* key;
  float kx, ky;     // the bar key
  float zx, zy;     // target zone centre
  float zw, zh;     // its size at scale 1
  float scale;      // item scale before scX, scY
  const char* animation;
  double animMs;    // its length
  const char* prefix;
};
const Gift kFruit = {"cibo", 174, 944, 334, 362, 140, 50, 0.2f, "nubik_mangia", 1100, "frutto_"};
const Gift kFlower = {"fiore", 314, 944, 334, 462, 75, 90, 0.4f, "nubik_prendeFiore", 1000, "fiore_"};

} // namespace

class GiftTest : public HomeTest {
protected:
  // Presses the key and carries the same touch onto the item: the item
  // then lies 50 units above the finger.
  void pickUp(const Gift& g) {
    down(g.kx, g.ky);
    move(g.kx, g.ky - 50);
  }
  // Moves the finger so that the item's centre is at (x, y).
  void itemTo(float x, float y) { move(x, y + 50); }
  bool itemThere() {
    Ref i = eng().find("item");
    return i && !i->removed;
  }
  double record(const char* field) { return readRecord(docs)[field].get<double>(); }
};

TEST_F(GiftTest, TakenAtTheFirstMoveIntoTheZoneOnHerPictureThenPaidWhenSheIsDone) {
  for (const Screen& sc : kScreens)
    for (const Gift* g : {&kFruit, &kFlower}) {
      SCOPED_TRACE(std::string(g->key) + " on " + std::to_string(sc.w) + "x" + std::to_string(sc.h));
      screenW = sc.w, screenH = sc.h;
      // 198: sad. The start's decay takes 9.5 off the levels (shown at the
      // next redraw); the fruit's 12 lift the sum to 200.5, the flower's 2
      // leave her sad.
      launch([](Record& r) { setLevels(r, 50, 50, 50, 48); });
      ASSERT_TRUE(app().sonoTriste);
      // The start's decay has taken its first step; the gift adds to what is left.
      const double fame = app().levelFame, felicita = app().levelFelicita;
      ms(500);
      pickUp(*g);
      ASSERT_TRUE(itemThere());
      EXPECT_FALSE(home().homeControls->isVisible);
      Ref item = obj("item");
      EXPECT_EQ(item->sequenceName().rfind(g->prefix, 0), 0u) << item->sequenceName();
      EXPECT_FLOAT_EQ(item->xScale, g->scale * sx());
      EXPECT_FLOAT_EQ(item->yScale, g->scale * sy());
      EXPECT_FALSE(app().globals()[g == &kFruit ? "primoCibo" : "primoFiore"].get<bool>());

      // The zone lies on her picture: its offset from her place and its
      // size are scaled as she is. Just outside its box: still offered.
      const float zx = 384 + (g->zx - 384) * sx(), zy = 532 + (g->zy - 532) * sy();
      const float left = zx - g->zw * sx() / 2, top = zy - g->zh * sy() / 2;
      itemTo(left - 1, zy);
      itemTo(zx, top - 1);
      EXPECT_TRUE(itemThere());
      EXPECT_EQ(pet()->sequenceName().rfind("nubik_idle1_", 0), 0u);
      // On its edge: taken during the drag, the finger still down.
      itemTo(left, zy);
      EXPECT_FALSE(itemThere());
      EXPECT_EQ(pet()->sequenceName(), g->animation);
      EXPECT_FALSE(home().nubikTesta->visibleInTree());
      Ref stars = obj("stelle");
      EXPECT_EQ(stars->sequenceName(), "stelline");
      EXPECT_FLOAT_EQ(stars->x, zx);
      EXPECT_FLOAT_EQ(stars->y, zy);
      EXPECT_FLOAT_EQ(stars->xScale, sx());
      EXPECT_EQ(app().levelFame, fame) << "nothing is paid before she is done";
      EXPECT_EQ(app().levelFelicita, felicita) << "nothing is paid before she is done";

      // The item let go of the touch: the rest of it reaches nothing, and
      // the next touch reaches the back key.
      move(100, 100);
      up(100, 100);
      while (pet()->sequenceName() == g->animation) frame();
      const int64_t now = app().now(); // whole seconds: the end may lie in the second before
      EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
      EXPECT_TRUE(pet()->isPlaying());
      EXPECT_TRUE(home().homeControls->isVisible);
      EXPECT_EQ(eng().find("itemGroup"), nullptr);
      EXPECT_EQ(eng().find("backKey"), nullptr);
      if (g == &kFruit) {
        EXPECT_EQ(app().levelFame, fame + 12);
        EXPECT_EQ(record("levelFame"), fame + 12);
        EXPECT_EQ(record("levelFelicita"), felicita);
        for (const char* t : {"timeSalute", "timeEnerigia", "timeFelicita", "timeFame"})
          EXPECT_NEAR(record(t), now, 1) << t;
        EXPECT_GT(record("timeFame"), kEpoch);
        EXPECT_FALSE(app().sonoTriste);
        EXPECT_FALSE(home().nubikTesta->visibleInTree());
        EXPECT_FLOAT_EQ(obj("meterBar_fame")->height, (float)(64 * (fame + 12) / 100));
      } else {
        EXPECT_EQ(app().levelFelicita, felicita + 2);
        EXPECT_EQ(record("levelFelicita"), felicita + 2);
        EXPECT_NEAR(record("timeFelicita"), now, 1);
        EXPECT_GT(record("timeFelicita"), kEpoch);
        for (const char* t : {"timeSalute", "timeEnerigia", "timeFame"}) EXPECT_EQ(record(t), kEpoch) << t;
        EXPECT_EQ(record("levelFame"), fame);
        // Still sad; the sad head is back over her.
        EXPECT_TRUE(app().sonoTriste);
        EXPECT_TRUE(home().nubikTesta->visibleInTree());
        EXPECT_FLOAT_EQ(obj("meterBar_felicita")->height, (float)(64 * (felicita + 2) / 100));
      }
      TearDown();
    }
}

TEST_F(GiftTest, LevelsStopAtOneHundred) {
  struct Case {
    const Gift* g;
    double fame, felicita;
  } cases[] = {{&kFruit, 95, 60}, {&kFlower, 60, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g->key);
    launch();
    // Set after the start's decay.
    app().levelFame = app().myTable.levelFame = c.fame;
    app().levelFelicita = app().myTable.levelFelicita = c.felicita;
    pickUp(*c.g);
    itemTo(c.g->zx, c.g->zy);
    up(c.g->zx, c.g->zy + 50);
    ms(c.g->animMs + 50);
    EXPECT_EQ(record(c.g == &kFruit ? "levelFame" : "levelFelicita"), 100);
    TearDown();
  }
}

TEST_F(GiftTest, BackKeyBeforeTheTakeGivesNothingDuringItTheLevelStillRisesOnce) {
  launch([](Record& r) { setLevels(r, 80, 80, 80, 50); });
  const double fame = app().levelFame;
  const std::string before = readRecord(docs).dump();
  pickUp(kFruit);
  up(kFruit.kx, kFruit.ky - 50);
  tapObj("backKey");
  EXPECT_TRUE(home().homeControls->isVisible);
  EXPECT_EQ(eng().find("itemGroup"), nullptr);
  EXPECT_EQ(eng().find("backKey"), nullptr);
  ms(2000);
  EXPECT_EQ(readRecord(docs).dump(), before);

  // Pressed while she eats: the turn goes at once, the meal pays at its end.
  pickUp(kFruit);
  itemTo(kFruit.zx, kFruit.zy);
  up(kFruit.zx, kFruit.zy + 50);
  ms(300);
  tapObj("backKey");
  EXPECT_TRUE(home().homeControls->isVisible);
  EXPECT_EQ(eng().find("itemGroup"), nullptr);
  EXPECT_EQ(pet()->sequenceName(), "nubik_mangia");
  EXPECT_EQ(app().levelFame, fame);
  ms(1000);
  EXPECT_EQ(app().levelFame, fame + 12);
  EXPECT_EQ(record("levelFame"), fame + 12);
  ms(3000);
  EXPECT_EQ(app().levelFame, fame + 12);
}

// After the back key during the meal the bar is live again: whatever comes
// next, the old meal pays exactly once and shows nothing of its own.
TEST_F(GiftTest, AMealCutShortPaysOnceAndLeavesTheNextModeAlone) {
  auto eatThenBack = [&] {
    pickUp(kFruit);
    itemTo(kFruit.zx, kFruit.zy);
    up(kFruit.zx, kFruit.zy + 50);
    ms(200);
    tapObj("backKey");
  };

  // A flower turn opened during the meal keeps its item when the meal ends;
  // taking the flower cuts the meal short, and each pays once.
  launch([](Record& r) { setLevels(r, 80, 50, 80, 50); });
  double fame = app().levelFame, felicita = app().levelFelicita;
  eatThenBack();
  pickUp(kFlower);
  up(kFlower.kx, kFlower.ky - 50);
  ms(1000); // the meal is over
  EXPECT_EQ(app().levelFame, fame + 12);
  EXPECT_TRUE(itemThere());
  EXPECT_TRUE(eng().find("backKey") != nullptr);
  EXPECT_FALSE(home().homeControls->isVisible);
  tapObj("backKey"); // the flower given up
  eatThenBack();      // a second meal
  pickUp(kFlower);
  itemTo(kFlower.zx, kFlower.zy); // taken while the second meal still plays
  EXPECT_EQ(app().levelFame, fame + 24) << "the cut meal paid at the take";
  up(kFlower.zx, kFlower.zy + 50);
  ms(2500);
  EXPECT_EQ(app().levelFame, fame + 24);
  EXPECT_EQ(app().levelFelicita, felicita + 2);
  EXPECT_EQ(record("levelFame"), fame + 24);
  EXPECT_EQ(record("levelFelicita"), felicita + 2);
  TearDown();

  // The phone opened during the meal: its end does not bring the bar back.
  launch([](Record& r) { setLevels(r, 80, 80, 80, 50); });
  fame = app().levelFame;
  eatThenBack();
  tap(688, 442);
  ms(1000);
  EXPECT_FALSE(home().homeControls->isVisible);
  EXPECT_EQ(app().levelFame, fame + 12);
  TearDown();

  // The scene left before the meal is over: the meal still counts.
  launch([](Record& r) { setLevels(r, 80, 80, 80, 50); });
  fame = app().levelFame;
  eatThenBack();
  tap(688, 562); // the race
  EXPECT_EQ(scene(), "scena_corsa");
  EXPECT_EQ(record("levelFame"), fame + 12);
  ms(2000);
  EXPECT_EQ(record("levelFame"), fame + 12);
}

// A fruit taken while a touch reaction plays: the reaction's own ending
// never runs, so the idle order goes on from where it was, with one timer.
TEST_F(GiftTest, AMealDuringATouchReactionKeepsTheIdleOrder) {
  launch();
  while (app().randomCount < 3) frame();
  while (pet()->isPlaying()) frame(); // in the pause after entry 3
  const int count = app().randomCount;
  tapZone("pancia"); // "nubik_risatina", 2 s
  ASSERT_EQ(pet()->sequenceName(), "nubik_risatina");
  pickUp(kFruit);
  itemTo(kFruit.zx, kFruit.zy);
  up(kFruit.zx, kFruit.zy + 50);
  ASSERT_EQ(pet()->sequenceName(), "nubik_mangia");
  watch(1100 + 50);
  EXPECT_EQ(app().randomCount, count);
  EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
  starts.clear();
  stops.clear();
  watch(2200 + 1600 + 100);
  // After "nubik_idle1_3", one pause, then the next entry of the order.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].seq, "nubik_idle1_" + std::to_string(randomList[count]));
  EXPECT_EQ(app().randomCount, count + 1);
  EXPECT_EQ(stops.size(), 1u);
  EXPECT_GE(starts[0].at - stops[0], 1000 - 1e-6);
}

TEST_F(GiftTest, AnItemOffTheCanvasCreepsBack) {
  launch();
  pickUp(kFruit);
  struct Case {
    float x, y;   // where the finger puts it
    float dx, dy; // its step per frame
  } cases[] = {{-200, 500, 20, 0}, {1000, 500, -20, 0}, {400, -200, 0, 20}, {400, 1300, 0, -20}};
  for (const Case& c : cases) {
    itemTo(c.x, c.y);
    Ref item = obj("item");
    // The keeper ran once in the frame of the move.
    EXPECT_FLOAT_EQ(item->x, c.x + c.dx);
    EXPECT_FLOAT_EQ(item->y, c.y + c.dy);
    frames(3);
    EXPECT_FLOAT_EQ(item->x, c.x + 4 * c.dx);
    EXPECT_FLOAT_EQ(item->y, c.y + 4 * c.dy);
    frames(15);
    EXPECT_GE(item->x, 0);
    EXPECT_LE(item->x, 768);
    EXPECT_GE(item->y, 0);
    EXPECT_LE(item->y, 1024);
  }
}

TEST(PointInRotatedRect, BoxTestTurnedAboutTheCentre) {
  Object r(nullptr, Kind::Rect);
  r.x = 100, r.y = 50, r.width = 40, r.height = 20;
  r.xScale = 3; // the scale plays no part
  struct Case {
    float rotation, x, y;
    bool inside;
  } cases[] = {
      {0, 80, 40, true},   {0, 120, 60, true},  {0, 79.9f, 50, false}, {0, 100, 60.1f, false},
      {90, 100, 69, true}, {90, 119, 50, false}, {45, 110, 60, true},  {45, 118, 50, false},
  };
  for (const Case& c : cases) {
    r.rotation = c.rotation;
    EXPECT_EQ(pointInRotatedRect(r, c.x, c.y), c.inside) << c.rotation << " " << c.x << "," << c.y;
  }
}

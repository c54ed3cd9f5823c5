// Nubik on the screens people hold: tablets of 3:4, phones from 2:3 to
// 9:21, dense and not. On each, a touch on her drawn antennae, eyes and
// belly gives that part's reaction, a fruit held on her drawn mouth is
// eaten, every control lies on the screen, a meter's green shows its level
// and a pinch on the card keeps her shape. Where her parts are drawn comes
// from the art's own model of her, not from the app's zones.
#include <map>
#include <optional>

#include "care/sleep.h"
#include "games/puzzle.h"
#include "games/race.h"
#include "tests/support/app_fixture.h"
#include "tools/art/pet.h"

namespace nbtest {
namespace {

struct Phone {
  const char* name;
  int w, h;             // device pixels
  float pixelsPerPoint; // device pixels per CSS pixel
  std::optional<bool> tall;
};

const Phone kPhones[] = {
    {"390x844at3", 1170, 2532, 3, false},   {"412x915at2_625", 1082, 2402, 2.625f, false},
    {"360x800at3", 1080, 2400, 3, false},   {"1170x2532tall", 1170, 2532, 3, true},
    {"1080x2400", 1080, 2400, 1, false},    {"820x1180", 820, 1180, 1, false},
    {"1024x1366", 1024, 1366, 1, false},    {"768x1024", 768, 1024, 1, false},
    {"640x1136", 640, 1136, 2, false},      {"640x960", 640, 960, 2, false},
};

void PrintTo(const Phone& p, std::ostream* os) { *os << p.name; }

struct Pt2 {
  float x, y;
};

class ScreensTest : public AppTest<>, public ::testing::WithParamInterface<Phone> {
protected:
  void SetUp() override { art = nb::art::petSheets(); }

  void launch(const std::function<void(Record&)>& edit = {}) {
    const Phone& p = GetParam();
    freshDocs(edit);
    HeadlessConfig c = deviceConfig(docs, assets, p.w, p.h);
    c.tall = p.tall;
    c.pixelsPerPoint = p.pixelsPerPoint;
    makeDevice(c);
    startApp();
    frames(2);
  }

  // The pose of the frame a pet sprite shows now, from the art's model.
  const nb::art::Pose& shownPose(const Ref& pet) {
    std::string path = pet->sheet ? pet->sheet->path : "";
    std::string stem = path.substr(path.rfind('/') + 1);
    stem = stem.substr(0, stem.find('.'));
    const auto& frames = nb::art::petSheet(art, stem).frames;
    EXPECT_GE(pet->frame, 1);
    return frames.at(size_t(pet->frame - 1)).pose;
  }
  // A point of her 720 x 960 picture, in canvas units, where it is drawn now.
  Pt2 drawn(const Ref& pet, nb::art::Pt p) {
    Bounds b = pet->localBox();
    float lx = b.xMin + float(p.x) * pet->width / nb::art::kPicW;
    float ly = b.yMin + float(p.y) * pet->height / nb::art::kPicH;
    Pt2 c{};
    pet->localToCanvas().apply(lx, ly, c.x, c.y);
    return c;
  }
  // The canvas's rectangle on the screen, and a fingertip in canvas units.
  Viewport view() { return eng().viewport(GetParam().w, GetParam().h); }

  // Every object that takes touches and is shown, with its box, except the
  // ones parked wholly off the canvas until they are wanted.
  void expectControlsOnScreen(const std::string& where) {
    for (const Ref& o : eng().namedObjects()) {
      if (!o->visibleInTree() && !o->isHitTestable) continue;
      if (!o->onTouch || o->fillsBands) continue;
      // The toilet paper hangs from the roll past the bottom edge, on the
      // tablet as everywhere: it is pulled down from its top, which shows.
      if (o->name == "carta") continue;
      if (o->isHitTestable && !o->visibleInTree() && !o->parent->visibleInTree()) continue;
      // What is drawn of it: a sheet frame's own pixels, not its margins.
      Bounds b = o->drawnBox();
      bool parked = b.xMax <= 0 || b.xMin >= kCanvasW || b.yMax <= 0 || b.yMin >= kCanvasH;
      if (parked) continue;
      const float slack = 0.5f;
      EXPECT_TRUE(b.xMin >= -slack && b.yMin >= -slack && b.xMax <= kCanvasW + slack && b.yMax <= kCanvasH + slack)
          << where << ": " << o->name << " lies at " << b.xMin << ", " << b.yMin << " .. " << b.xMax << ", "
          << b.yMax;
    }
  }

  // A point of o's own picture (its units from the picture's top-left
  // corner), where it is drawn on the canvas.
  Pt2 onObject(const Ref& o, float x, float y) {
    Bounds b = o->localBox();
    Pt2 c{};
    o->localToCanvas().apply(b.xMin + x, b.yMin + y, c.x, c.y);
    return c;
  }
  static bool inside(const Bounds& in, const Bounds& out, float slack = 0.5f) {
    return in.xMin >= out.xMin - slack && in.yMin >= out.yMin - slack && in.xMax <= out.xMax + slack &&
           in.yMax <= out.yMax + slack;
  }

  // Opens each scene from the home screen in turn (the jigsaw by its
  // icon, the others by their bar keys), checks it and goes home again.
  void inEachScene(const std::vector<std::string>& scenes, const std::function<void(const std::string&)>& check) {
    for (const std::string& s : scenes) {
      tapObj(s == "scena_puzzle" ? "puzzleIcon" : s);
      ms(300);
      ASSERT_EQ(scene(), s);
      check(s);
      eng().gotoScene("menu");
      frames(2);
    }
  }
  const std::vector<std::string> kScenes = {"scena_puzzle", "scena_rotolo", "scena_corsa",
                                            "scena_dance",  "scena_dorme",  "scena_auguri"};

  std::vector<nb::art::PetSheet> art;
};

// A tap on each drawn part gives its reaction. The parts are touched in an
// order where each reaction differs from the one before, so each tap shows.
TEST_P(ScreensTest, TouchesOnHerDrawnPartsGiveTheirReactions) {
  launch();
  ASSERT_FALSE(app().sonoTriste);
  struct Part {
    const char* what;
    nb::art::Pt nb::art::Anatomy::*at;
    const char* reaction;
  };
  const Part parts[] = {
      {"left antenna ball", &nb::art::Anatomy::antTipL, "nubik_antenne"},
      {"left eye", &nb::art::Anatomy::eyeL, "nubik_dito"},
      {"right antenna ball", &nb::art::Anatomy::antTipR, "nubik_antenne"},
      {"right eye", &nb::art::Anatomy::eyeR, "nubik_dito"},
      {"belly", &nb::art::Anatomy::belly, "nubik_risatina"},
  };
  for (const Part& p : parts) {
    Ref pet = obj("nubik");
    Pt2 c = drawn(pet, nb::art::anatomy(shownPose(pet)).*p.at);
    // Through the screen: the pixel it is drawn at, and back.
    Viewport v = view();
    float px = v.screenX(c.x), py = v.screenY(c.y);
    ASSERT_GE(px, 0);
    ASSERT_LT(px, GetParam().w);
    ASSERT_GE(py, 0);
    ASSERT_LT(py, GetParam().h);
    tap(v.canvasX(px), v.canvasY(py));
    EXPECT_EQ(obj("nubik")->sequenceName(), p.reaction) << p.what << " at " << c.x << ", " << c.y;
  }
}

TEST_P(ScreensTest, AFruitHeldOnHerDrawnMouthIsEaten) {
  launch();
  tapObj("cibo");
  Ref item = obj("item");
  Ref pet = obj("nubik");
  Pt2 mouth = drawn(pet, nb::art::anatomy(shownPose(pet)).mouth);
  float x0 = item->x, y0 = item->y;
  touch(Phase::Began, x0, y0);
  // Towards her mouth from below and to the side, in steps, ending on it.
  touch(Phase::Moved, x0 + (mouth.x - x0) / 2, y0 + (mouth.y - y0) / 2);
  EXPECT_NE(obj("nubik")->sequenceName(), "nubik_mangia") << "eaten halfway";
  touch(Phase::Moved, mouth.x, mouth.y);
  EXPECT_EQ(obj("nubik")->sequenceName(), "nubik_mangia") << "mouth drawn at " << mouth.x << ", " << mouth.y;
}

TEST_P(ScreensTest, EveryControlLiesOnTheScreen) {
  launch();
  expectControlsOnScreen("home");
  tapObj("telefono");
  ms(600);
  expectControlsOnScreen("keypad");
  tapObj("backKey");
  ms(600);
  tapObj("help");
  expectControlsOnScreen("help");
  for (int i = 1; i < 6; ++i) {
    tapObj("arrowFor");
    expectControlsOnScreen("help page " + std::to_string(i + 1));
  }
  tapObj("helpClose");
  inEachScene(kScenes, [&](const std::string& s) { expectControlsOnScreen(s); });
}

TEST_P(ScreensTest, AMeterShowsItsLevelInGreen) {
  const double levels[4] = {98, 50, 18, 75};
  launch([&](Record& r) { setLevels(r, levels[0], levels[1], levels[2], levels[3]); });
  const Phone& p = GetParam();
  Image img = renderScreen(eng(), p.w, p.h);
  Viewport v = view();
  const char* frames[4] = {"salute", "felicita", "energia", "fame"};
  for (int i = 0; i < 4; ++i) {
    Ref back = obj(std::string("meterBack_") + frames[i]);
    Bounds b = back->contentBounds();
    // Green pixels down the middle of the square, against a full bar.
    int x = (int)v.screenX((b.xMin + b.xMax) / 2);
    int y0 = (int)std::floor(v.screenY(b.yMin)), y1 = (int)std::ceil(v.screenY(b.yMax));
    int green = 0;
    for (int y = std::max(0, y0); y < std::min(p.h, y1); ++y) {
      const uint8_t* px = img.at(x, y);
      if (px[1] > 200 && px[0] < 80 && px[2] < 80) ++green;
    }
    double full = 64 * sy() * v.h / kCanvasH;
    EXPECT_NEAR(green / full, levels[i] / 100, 0.03) << frames[i];
  }
}

TEST_P(ScreensTest, APinchOnTheCardKeepsHerShape) {
  launch();
  tapObj("scena_auguri");
  ms(100);
  ASSERT_EQ(scene(), "scena_auguri");
  Viewport v = view();
  auto shape = [&] {
    Bounds b = obj("nubik")->contentBounds();
    return ((b.xMax - b.xMin) * v.w / kCanvasW) / ((b.yMax - b.yMin) * v.h / kCanvasH);
  };
  const double before = shape();
  // Fingers 200 units apart, brought to 150 and then to 20: a little
  // smaller, then as small as she goes.
  for (float apart : {150.0f, 20.0f}) {
    touch(Phase::Began, 284, 472, 1);
    touch(Phase::Began, 484, 472, 2);
    touch(Phase::Moved, 284 + 200 - apart, 472, 2);
    touch(Phase::Ended, 284 + 200 - apart, 472, 2);
    touch(Phase::Ended, 284, 472, 1);
    EXPECT_LT(obj("nubik")->xScale, sx() * 0.9f);
    EXPECT_NEAR(shape() / before, 1, 0.02) << "fingers " << apart << " apart";
  }
  EXPECT_NEAR(std::min(obj("nubik")->xScale, obj("nubik")->yScale), 0.3f, 1e-6);
}

// Every picture, sprite and text on the screens the child sees keeps its
// shape: as wide against as tall on the screen as in its own units, the
// race's and the roll's numbers and labels as much as Nubik.
TEST_P(ScreensTest, PicturesAndTextsKeepTheirShape) {
  // Eight finished games: the home screen opens with a new jigsaw picture's message.
  launch([](Record& r) { r.countJigsaw = 8; });
  Viewport v = view();
  auto expectShapes = [&](const std::string& where) {
    for (const Ref& o : eng().namedObjects()) {
      if (!o->visibleInTree() || o->alpha <= 0) continue;
      if (o->kind != Kind::Image && o->kind != Kind::Sprite && o->kind != Kind::Text) continue;
      Affine m = o->localToCanvas();
      // Screen pixels per local unit along each of its own axes.
      double kx = std::hypot(m.a, m.b) * v.w / kCanvasW, ky = std::hypot(m.c, m.d) * v.h / kCanvasH;
      EXPECT_NEAR(kx / ky, 1, 0.02) << where << ": " << o->name << " is drawn " << kx / ky << " times too wide";
    }
  };
  ASSERT_TRUE(obj("puzzleUnlocked")->visibleInTree());
  expectShapes("home");
  tapObj("puzzleUnlocked");
  tapObj("telefono");
  ms(600);
  expectShapes("keypad");
  tapObj("backKey");
  ms(600);
  inEachScene(kScenes, expectShapes);
}

// Keys a child's finger can hit: a fingertip (44 CSS pixels) across and down
// where the neighbours leave room, with the pictures at their own size.
TEST_P(ScreensTest, KeysAreAFingertipWide) {
  launch();
  const float fw = (float)app().fingerW, fh = (float)app().fingerH;
  auto expectFingertip = [&](const std::string& name) {
    Ref o = obj(name);
    Bounds b = o->contentBounds();
    float cx = (b.xMin + b.xMax) / 2, cy = (b.yMin + b.yMax) / 2;
    float hw = std::max(fw, b.xMax - b.xMin) / 2 - 0.5f, hh = std::max(fh, b.yMax - b.yMin) / 2 - 0.5f;
    for (auto [dx, dy] : {std::pair{-hw, 0.f}, {hw, 0.f}, {0.f, -hh}, {0.f, hh}})
      EXPECT_TRUE(o->hit(cx + dx, cy + dy)) << name << " misses " << dx << ", " << dy << " from its middle";
  };
  for (const char* k : {"help", "scena_auguri", "cibo", "fiore", "telefono", "puzzleIcon"}) expectFingertip(k);
  tapObj("telefono");
  ms(600);
  for (const char* k : {"key_1", "key_3", "key_0", "key_canc", "backKey"}) expectFingertip(k);
  tapObj("backKey");
  ms(600);
  tapObj("help");
  for (const char* k : {"helpClose", "arrowFor"}) expectFingertip(k);
  tapObj("helpClose");
  // The games' own keys.
  const std::map<std::string, std::vector<const char*>> games = {
      {"scena_corsa", {"backKey"}},
      {"scena_rotolo", {"backKey"}},
      {"scena_dance", {"backKey", "toggle", "lettera_1", "lettera_6"}},
      {"scena_puzzle", {"backKey", "homePuls", "nextArrow"}},
      {"scena_auguri", {"backKey", "micBtn", "playBtn", "save", "send", "accessori", "fondali", "foto", "gallery"}},
  };
  inEachScene({"scena_corsa", "scena_rotolo", "scena_dance", "scena_puzzle", "scena_auguri"}, [&](const std::string& s) {
    for (const char* k : games.at(s)) expectFingertip(k);
    if (s != "scena_auguri") return;
    // The card's picker of backgrounds: the small key of the plain one among the others.
    tapObj("fondali");
    for (const char* k : {"bg_neutral", "bg_befana1", "bg_estate"}) expectFingertip(k);
    tapObj("bg_estate");
  });
}

// What a child looks at in a scene's scenery shows whole on every screen:
// drawn apart where the backdrop's sides would cut it, clear of the keys.
TEST_P(ScreensTest, SceneryAChildLooksAtShowsWhole) {
  launch();
  struct Case {
    const char* scene;
    const nb::SceneryPart* part;
    const char* name;
  };
  const Case cases[] = {{"scena_dorme", &nb::kNightLight, "nightLight"},
                        {"scena_corsa", &nb::kTrophyPoster, "trophyPoster"}};
  const Bounds canvas{0, 0, kCanvasW, kCanvasH};
  for (const Case& c : cases) {
    tapObj(c.scene);
    ms(300);
    ASSERT_EQ(scene(), c.scene);
    Bounds b;
    if (Ref o = eng().find(c.name)) {
      b = o->drawnBox();
      for (const Ref& k : eng().namedObjects()) {
        if (!k->onTouch || !k->visibleInTree()) continue;
        Bounds kb = k->contentBounds();
        bool meet = kb.xMin < b.xMax && b.xMin < kb.xMax && kb.yMin < b.yMax && b.yMin < kb.yMax;
        EXPECT_FALSE(meet) << c.name << " lies over " << k->name;
      }
    } else {
      // In the backdrop, where the backdrop puts its box.
      Ref bg = obj("background");
      nb::Point p0 = nb::onPicture(*bg, c.part->xMin, c.part->yMin), p1 = nb::onPicture(*bg, c.part->xMax, c.part->yMax);
      b = Bounds{p0.x, p0.y, p1.x, p1.y};
    }
    EXPECT_TRUE(inside(b, canvas)) << c.name << " lies at " << b.xMin << ", " << b.yMin << " .. " << b.xMax << ", "
                                   << b.yMax;
    eng().gotoScene("menu");
    frames(2);
  }
}

// The jigsaw's table is laid out with what it holds: every board piece and
// its target on the mat, every slot in the middle of a slot mark on the tray.
TEST_P(ScreensTest, TheJigsawTableHoldsItsBoardAndSlots) {
  launch();
  tapObj("puzzleIcon");
  ms(300);
  auto* puzzle = dynamic_cast<nb::PuzzleScene*>(eng().scene("scena_puzzle"));
  ASSERT_NE(puzzle, nullptr);
  // The mat's and the tray's faces and the marks' middles: the parts where
  // they are drawn apart, else the points of the table's one picture.
  Bounds mat, tray;
  Pt2 marks[3];
  float markW = 0, markH = 0;
  if (Ref m = eng().find("puzzleMat")) {
    Pt2 a = onObject(m, 4, 2), b = onObject(m, 692, 690);
    mat = Bounds{a.x, a.y, b.x, b.y};
    Ref t = obj("puzzleTray");
    a = onObject(t, 4, 0), b = onObject(t, 724, 206);
    tray = Bounds{a.x, a.y, b.x, b.y};
    for (int i = 0; i < 3; ++i) {
      Ref k = obj("slotMark_" + std::to_string(i + 1));
      marks[i] = {k->x, k->y};
      markW = 84 * k->xScale, markH = 84 * k->yScale;
    }
  } else {
    Ref bg = obj("background");
    auto at = [&](float x, float y) {
      nb::Point p = nb::onPicture(*bg, x, y);
      return Pt2{p.x, p.y};
    };
    Pt2 a = at(40, 76), b = at(728, 764);
    mat = Bounds{a.x, a.y, b.x, b.y};
    a = at(24, 786), b = at(744, 992);
    tray = Bounds{a.x, a.y, b.x, b.y};
    const float xs[3] = {167.5f, 384, 600.5f};
    for (int i = 0; i < 3; ++i) marks[i] = at(xs[i], 890);
    markW = 84 * bg->xScale, markH = 84 * bg->yScale;
  }
  const float shift = puzzle->puzzleGroup->x;
  for (int n = 1; n <= nb::kPieces; ++n) {
    Bounds p = puzzle->pezzo[n - 1]->drawnBox();
    EXPECT_TRUE(inside(p, mat)) << "piece " << n << " lies at " << p.xMin << ", " << p.yMin << " .. " << p.xMax
                                << ", " << p.yMax << ", off the mat";
    const Ref& r = puzzle->rif[n - 1];
    EXPECT_TRUE(inside(Bounds{shift + r->x, r->y, shift + r->x, r->y}, p)) << "target " << n << " off its piece";
  }
  for (int i = 0; i < 3; ++i) {
    const auto& s = puzzle->slots[i];
    EXPECT_NEAR(shift + s.homeX, marks[i].x, 1) << "slot " << i;
    EXPECT_NEAR(s.homeY, marks[i].y, 1) << "slot " << i;
    Bounds m{marks[i].x - markW, marks[i].y - markH, marks[i].x + markW, marks[i].y + markH};
    EXPECT_TRUE(inside(m, tray)) << "slot mark " << i << " off the tray";
  }
}

INSTANTIATE_TEST_SUITE_P(Phones, ScreensTest, ::testing::ValuesIn(kPhones),
                         [](const ::testing::TestParamInfo<Phone>& i) { return std::string(i.param.name); });

// The canvas on the screens of the table: the shapes from 3:4 to 9:16 fill
// the screen; taller ones show it in 9:16 with even bands above and below,
// and a turned (landscape) screen shows it in 3:4 between bands at the sides.
TEST(CanvasOnScreen, FillsTheRangeOfShapesAndCentresTheRest) {
  struct Case {
    int w, h;
    bool tall;
    Viewport v;
  } cases[] = {
      {768, 1024, false, {0, 0, 768, 1024}},   {1536, 2048, false, {0, 0, 1536, 2048}},
      {640, 960, false, {0, 0, 640, 960}},     {640, 1136, false, {0, 0, 640, 1136}},
      {1170, 2532, false, {0, 226, 1170, 2080}}, {1080, 2400, false, {0, 240, 1080, 1920}},
      {1024, 768, false, {224, 0, 576, 768}},  {1170, 2532, true, {0, 388.5f, 1170, 1755}},
  };
  for (const Case& c : cases) {
    Viewport v = fitCanvas(c.w, c.h, canvasShape(c.w, c.h, c.tall));
    EXPECT_NEAR(v.x, c.v.x, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(v.y, c.v.y, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(v.w, c.v.w, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(v.h, c.v.h, 0.01) << c.w << "x" << c.h;
  }
}

// The canvas lies inside what the safe area leaves, centred there, as
// large as fits; with no safe area it is where it always was.
TEST(CanvasOnScreen, KeepsOutOfTheSafeArea) {
  struct Case {
    double w, h, shape;
    SafeArea safe;
    Viewport v;
  };
  const Case cases[] = {
      // A 9:16 phone with a notch and a home indicator: the canvas fits the 360 x 559 left.
      {360, 640, 559.0 / 360, {47.0f / 640, 0, 34.0f / 640, 0}, {0, 47, 360, 559}},
      // A long phone: the 9:16 canvas is centred in what is left, not on the screen.
      {390, 844, 16.0 / 9, {47.0f / 844, 0, 34.0f / 844, 0}, {0, 47 + (763 - 693.333f) / 2, 390, 693.333f}},
      // On its side, the notch on the left.
      {844, 390, 4.0 / 3, {0, 0, 0, 47.0f / 844}, {47 + (797 - 292.5f) / 2, 0, 292.5f, 390}},
  };
  for (const Case& c : cases) {
    Viewport v = fitCanvas(c.w, c.h, c.shape, c.safe);
    EXPECT_NEAR(v.x, c.v.x, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(v.y, c.v.y, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(v.w, c.v.w, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(v.h, c.v.h, 0.01) << c.w << "x" << c.h;
  }
  Viewport plain = fitCanvas(390, 844, 16.0 / 9), none = fitCanvas(390, 844, 16.0 / 9, SafeArea{});
  EXPECT_EQ(plain.x, none.x);
  EXPECT_EQ(plain.y, none.y);
  EXPECT_EQ(plain.w, none.w);
  EXPECT_EQ(plain.h, none.h);
}

} // namespace
} // namespace nbtest

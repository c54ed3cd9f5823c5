// The card scene driven headless: its layout on screens of several shapes,
// the pickers, the costumes and their idle pattern, the drag and the pinch,
// the photos and the way back.
#include "tests/support/card_fixture.h"


using namespace cardtest;

namespace {

const Screen kScreens[] = {
    {768, 1024, "simulator"}, // scale factors 1
    {640, 1136, "simulator"}, // a tall phone counted as not tall: scY 0.751
    {640, 1136, "ios"},       // the same phone counted tall: the canvas in 2:3, scX 1, scY 0.889
    {1536, 2048, "simulator"}, // a tablet, twice the pixels
};

void near(float got, double want, const char* what) { EXPECT_NEAR(got, want, 0.01) << what; }

} // namespace

TEST_F(CardTest, LayoutOnEveryScreen) {
  for (const Screen& s : kScreens) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + s.platform);
    open(s);
    if (HasFatalFailure()) return;
    double X = app().scX, Y = app().scY;
    double top = 472 - 288.5 * Y, bottom = 472 + 288.5 * Y;
    EXPECT_TRUE(eng().multitouch());
    EXPECT_EQ(countLines("RIMOSSA SCENA MENU"), 1);
    EXPECT_EQ(eng().scene("menu"), nullptr);
    near(card().cardTop, top, "cardTop");
    near(card().cardBottom, bottom, "cardBottom");
    struct Want {
      const char* name;
      double x, y, xs, ys;
    } want[] = {
        {"poster", 384, 472, X, Y},
        {"send", 687, top - 77.5, 0.9 * X, 0.9 * Y},
        {"save", 537, top - 77.5, 0.9 * X, 0.9 * Y},
        {"accessori", 110, bottom + 97, 0.9 * X, 0.9 * Y},
        {"fondali", 306, bottom + 102, 0.9 * X, 0.9 * Y},
        {"foto", 499, bottom + 113, 0.9 * X, 0.9 * Y},
        {"gallery", 679, bottom + 103, 0.9 * X, 0.9 * Y},
        {"micBtn", 234, 60, X, Y},
        {"playBtn", 384, 60, X, Y},
        {"backKey", 80, 60, X, Y},
        {"nubik", 384, 472, X, Y},
        {"barra", 74, 140, 1, 1},
    };
    for (auto& w : want) {
      SCOPED_TRACE(w.name);
      Ref o = obj(w.name);
      near(o->x, w.x, "x");
      near(o->y, w.y, "y");
      near(o->xScale, w.xs, "xScale");
      near(o->yScale, w.ys, "yScale");
    }
    // The card area is the poster on screen; its sheets give the sizes.
    Bounds b = card().cardArea();
    near(b.xMax - b.xMin, 768 * X, "card width");
    near(b.yMax - b.yMin, 577 * Y, "card height");
    EXPECT_EQ(obj("send")->width, 111);
    EXPECT_EQ(obj("accessori")->height, 164);
    EXPECT_EQ(obj("nubik")->width, 467);
    EXPECT_EQ(obj("nubik")->height, 577);
    EXPECT_EQ(obj("barra")->width, 320);
    EXPECT_FALSE(obj("barGroup")->visibleInTree());
    EXPECT_EQ(obj("micBtn")->framePlace(), 2);
    EXPECT_EQ(obj("playBtn")->sequenceName(), "playOFF");
    // The drag box at first.
    // Her margins scale with her picture.
    near(card().xMax, 768 - 100 * X, "xMax");
    near(card().xMin, 80 * X, "xMin");
    near(card().yMax, bottom - 220 * Y, "yMax");
    near(card().yMin, top + 200 * Y, "yMin");
    // Drawing order: background, poster, then the controls, Nubik on top.
    EXPECT_EQ(depth(obj("poster")), 1);
    EXPECT_EQ(depth(obj("nubik")), card().view->numChildren() - 1);
    EXPECT_FALSE(consoleHas("cannot load"));
    EXPECT_FALSE(consoleHas("cannot read"));
    host.reset();
    plat.reset();
    fs::remove_all(docs);
  }
}

TEST_F(CardTest, EveryBackgroundByTouch) {
  open({640, 1136, "simulator"});
  for (int k = 10; k >= 1; --k) {
    std::string name = kBackgrounds[size_t(k - 1)];
    SCOPED_TRACE(name);
    pickBackground(k);
    EXPECT_EQ(card().popup, nullptr);
    EXPECT_EQ(card().posterName, name);
    Ref p = obj("poster");
    ASSERT_TRUE(p->tex) << name;
    EXPECT_EQ(p->tex->key.find("fondali/" + name + ".jpg") != std::string::npos, true) << p->tex->key;
    EXPECT_NEAR(p->yScale, sy(), 1e-4);
    EXPECT_EQ(depth(p), 1);
    EXPECT_EQ(depth(obj("nubik")), card().view->numChildren() - 1);
  }
  EXPECT_EQ(dump()["globals"]["poster"], "neutral");
}

TEST_F(CardTest, EveryCostumeByTouchReleasesTheLastSheet) {
  open({1536, 2048, "simulator"});
  // A pinch and a drag first: the swap puts her back, the drag box stays.
  eng().touch(Phase::Began, 1, 334, 472);
  eng().touch(Phase::Began, 2, 434, 472);
  frame();
  touch(Phase::Moved, 394, 472, 2);
  touch(Phase::Ended, 394, 472, 2);
  touch(Phase::Ended, 334, 472, 1);
  float boxX = card().xMax;
  EXPECT_LT(obj("nubik")->xScale, 1);
  for (int k = 1; k <= 11; ++k) {
    std::string name = kThemes[size_t(k - 1)].name;
    SCOPED_TRACE(name);
    std::weak_ptr<Sheet> before = card().nubikImageSheet;
    pickTheme(k);
    EXPECT_EQ(card().theme, name);
    EXPECT_TRUE(before.expired()) << "the previous costume's sheet is still held";
    Ref n = obj("nubik");
    ASSERT_TRUE(n->sprite && n->sprite->sheet);
    EXPECT_EQ(n->sprite->sheet->path, "imgs/auguri/" + name + ".png");
    EXPECT_EQ(n->sprite->sheet->numFrames(), 11);
    EXPECT_EQ(n->sequenceName(), "idle2");
    EXPECT_TRUE(n->isPlaying());
    EXPECT_EQ(n->x, 384);
    EXPECT_EQ(n->y, 472);
    EXPECT_EQ(n->xScale, sx());
    EXPECT_EQ(n->width, name == "torta" ? 768 : 467);
    EXPECT_EQ(card().xMax, boxX);
    EXPECT_EQ(countLines(name), 1);
  }
  EXPECT_FALSE(consoleHas("cannot"));
}

TEST_F(CardTest, IdlePatternAndSwapDuringAPause) {
  open();
  struct Start {
    std::string seq;
    double at;
  };
  std::vector<Start> starts;
  std::vector<double> ends;
  const Object* last = nullptr;
  bool wasPlaying = false;
  int lastPlace = 0;
  std::string lastSeq;
  auto observe = [&] {
    Ref n = obj("nubik");
    bool playing = n->isPlaying();
    bool fresh = n.get() != last;
    if (playing && (fresh || !wasPlaying || n->sequenceName() != lastSeq || n->framePlace() < lastPlace))
      starts.push_back({n->sequenceName(), eng().nowMs()});
    if (!playing && wasPlaying && !fresh) ends.push_back(eng().nowMs());
    wasPlaying = playing, lastSeq = n->sequenceName(), lastPlace = n->framePlace(), last = n.get();
  };
  auto run = [&](double t) {
    for (int i = 0; i < (int)(t / kFrameMs); ++i) {
      frame();
      observe();
    }
  };
  observe();
  run(12500);
  ASSERT_GE(starts.size(), 6u);
  const char* want[6] = {"idle2", "idle1", "idle2", "idle2", "idle1", "idle2"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(starts[size_t(i)].seq, want[i]) << i;
  // A still pause of 1 to 1.5 s after each animation.
  for (size_t i = 0; i + 1 < starts.size() && i < ends.size(); ++i) {
    double pause = starts[i + 1].at - ends[i];
    EXPECT_GE(pause, 1000 - kFrameMs) << i;
    EXPECT_LE(pause, 1500 + kFrameMs) << i;
  }
  // After the 28th entry the pattern starts again.
  while (!obj("nubik")->isPlaying()) run(kFrameMs);
  app().randomCount = 27;
  size_t n0 = starts.size();
  run(6000);
  ASSERT_GE(starts.size(), n0 + 2);
  EXPECT_EQ(starts[n0].seq, "idle2"); // entry 28
  EXPECT_EQ(starts[n0 + 1].seq, "idle1"); // entry 1
  // A swap in a pause: the old timer never reaches the new sprite.
  while (obj("nubik")->isPlaying()) run(kFrameMs);
  int count = app().randomCount;
  pickTheme(3);
  starts.clear();
  ends.clear();
  observe();
  run(900);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(obj("nubik")->sequenceName(), "idle2");
  EXPECT_EQ(app().randomCount, count);
}

TEST_F(CardTest, DragStopsAtTheBoxAndPinchAtItsLimits) {
  for (const Screen& s : {Screen{768, 1024, "simulator"}, Screen{640, 1136, "simulator"}}) {
    SCOPED_TRACE(s.w);
    open(s);
    double top = card().cardTop, bottom = card().cardBottom;
    // One finger: to the far left, then the far bottom right, then the top.
    touch(Phase::Began, 384, 472);
    touch(Phase::Moved, 0, 472);
    EXPECT_FLOAT_EQ(obj("nubik")->x, 80);
    touch(Phase::Moved, 768, 1024);
    EXPECT_FLOAT_EQ(obj("nubik")->x, 668);
    EXPECT_NEAR(obj("nubik")->y, bottom - 220 * sy(), 1e-3);
    touch(Phase::Moved, 384, 0);
    EXPECT_NEAR(obj("nubik")->y, top + 200 * sy(), 1e-3);
    EXPECT_EQ(obj("nubik")->xScale, sx()); // a drag never scales
    touch(Phase::Ended, 384, 0);
    EXPECT_FALSE(card().gestureFocus);
    // Back to the middle.
    touch(Phase::Began, 384, obj("nubik")->y);
    touch(Phase::Moved, 384, 472 + (obj("nubik")->y - (float)(top + 200 * sy())) - (obj("nubik")->y - 472));
    touch(Phase::Ended, 384, 472);
    float x0 = obj("nubik")->x, y0 = obj("nubik")->y;
    // Two fingers apart from the base size: she stays at (scX, scY). The
    // second finger lands on the gallery icon, and still reaches her.
    touch(Phase::Began, x0, y0, 1);
    touch(Phase::Began, 679, (float)bottom + 103, 2);
    ASSERT_TRUE(card().refDistance);
    touch(Phase::Moved, 768, 1024, 2);
    EXPECT_EQ(obj("nubik")->xScale, sx());
    EXPECT_EQ(obj("nubik")->yScale, sy());
    // Together: the smaller scale stops at 0.3, the other in proportion
    // (her shape kept), and the box follows.
    touch(Phase::Moved, x0 + 5, y0, 2);
    const float k = 0.3f / std::min(sx(), sy());
    EXPECT_FLOAT_EQ(obj("nubik")->xScale, sx() * k);
    EXPECT_FLOAT_EQ(obj("nubik")->yScale, sy() * k);
    EXPECT_EQ(obj("nubik")->x, x0); // a pinch never moves her
    touch(Phase::Ended, x0 + 5, y0, 2);
    touch(Phase::Ended, x0, y0, 1);
    EXPECT_TRUE(plat->photoRequests.empty()) << "the second finger reached the gallery icon";
    const float xs = obj("nubik")->xScale, ys = obj("nubik")->yScale;
    EXPECT_NEAR(card().xMax, 768 - 100 * xs, 1e-3);
    EXPECT_NEAR(card().xMin, 80 * xs, 1e-3);
    EXPECT_NEAR(card().yMin, top + 200 * ys, 1e-3);
    EXPECT_NEAR(card().yMax, bottom - 220 * ys, 1e-3);
    EXPECT_TRUE(consoleHas("distance = "));
    host.reset();
    plat.reset();
    fs::remove_all(docs);
  }
}

TEST_F(CardTest, OneFingerLeftOfAPinchDragsHer) {
  open();
  touch(Phase::Began, 334, 472, 1);
  touch(Phase::Began, 434, 472, 2);
  touch(Phase::Moved, 404, 472, 2);
  float scale = obj("nubik")->xScale;
  EXPECT_LT(scale, 1);
  touch(Phase::Ended, 404, 472, 2);
  touch(Phase::Moved, 300, 472, 1);
  EXPECT_FLOAT_EQ(obj("nubik")->x, 384 - 34);
  EXPECT_EQ(obj("nubik")->xScale, scale);
  touch(Phase::Ended, 300, 472, 1);
  EXPECT_FALSE(card().gestureFocus);
  EXPECT_EQ(eng().focusAll(), nullptr);
}

// A suspend, a costume swap or leaving in the middle of a gesture lets go
// of every touch, so the controls answer again.
TEST_F(CardTest, GestureCutShortReleasesTheTouches) {
  open();
  for (const char* how : {"suspend", "swap"}) {
    SCOPED_TRACE(how);
    touch(Phase::Began, 334, 472, 1);
    touch(Phase::Began, 434, 472, 2);
    ASSERT_NE(eng().focusAll(), nullptr);
    if (std::string(how) == "suspend") {
      host->suspend();
      host->resume();
      EXPECT_EQ(countLines("applicationSuspend SCENA AUGURI"), 1);
    } else {
      card().swapTheme("laurea");
    }
    EXPECT_EQ(eng().focusAll(), nullptr);
    touch(Phase::Ended, 334, 472, 1);
    touch(Phase::Ended, 434, 472, 2);
    tapObj("micBtn");
    EXPECT_EQ(card().messageState(), "recording");
    tapObj("micBtn");
  }
  // Leaving mid-gesture: the home screen's keys answer.
  touch(Phase::Began, 384, 472, 1);
  card().leave();
  EXPECT_EQ(scene(), "menu");
  EXPECT_EQ(eng().focusAll(), nullptr);
  EXPECT_FALSE(eng().multitouch());
  touch(Phase::Ended, 384, 472, 1);
  tap(340, 62);
  EXPECT_EQ(scene(), "scena_auguri");
}

// Two icons pressed together open one picker; two buttons of a picker
// pressed together make one choice, the first.
TEST_F(CardTest, PickersTakeOneTouchAndTheFirstChoice) {
  open();
  Pt a = centre("fondali"), b = centre("accessori");
  eng().touch(Phase::Began, 1, a.x, a.y);
  eng().touch(Phase::Began, 2, b.x, b.y);
  frame();
  ASSERT_NE(card().popup, nullptr);
  EXPECT_EQ(card().popupKind, "fondali");
  int popups = 0;
  for (auto& c : card().view->children)
    if (c->name == "popup") ++popups;
  EXPECT_EQ(popups, 1);
  touch(Phase::Ended, a.x, a.y, 1);
  touch(Phase::Ended, b.x, b.y, 2);
  // Icons and Nubik under the veil do nothing.
  tapObj("micBtn");
  EXPECT_EQ(card().messageState(), "none");
  eng().touch(Phase::Began, 1, 156, 250); // befana1
  eng().touch(Phase::Began, 2, 384, 250); // estate
  frame();
  EXPECT_EQ(card().popup, nullptr);
  EXPECT_EQ(card().posterName, "befana1");
  touch(Phase::Ended, 156, 250, 1);
  touch(Phase::Ended, 384, 250, 2);
  // The same for the objects picker.
  tapObj("accessori");
  eng().touch(Phase::Began, 1, 384, 210); // pasqua
  eng().touch(Phase::Began, 2, 612, 210); // halloween
  frame();
  EXPECT_EQ(card().theme, "pasqua");
  EXPECT_EQ(countLines("halloween"), 0);
  touch(Phase::Ended, 384, 210, 1);
  touch(Phase::Ended, 612, 210, 2);

  // The veil keeps touches off the icons, so only a touch that reaches an
  // icon's handler all the same (here handed to it directly, as a finger
  // landing on it would) tests the scene's own rule: while a picker is
  // open every icon does nothing.
  auto began = [](const Ref& o) {
    Bounds b = o->contentBounds();
    TouchEvent t{Phase::Began, 3, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2, 0, 0, o.get()};
    t.xStart = t.x, t.yStart = t.y;
    return t;
  };
  auto deliver = [&](const Ref& o) { o->onTouch(began(o)); };
  tapObj("fondali");
  ASSERT_EQ(card().popupKind, "fondali");
  // A second button's handler, kept as a second finger's touch would reach it.
  Ref estate = obj("bg_estate");
  TouchFn estateTouch = estate->onTouch;
  const TouchEvent onEstate = began(estate);
  for (const char* icon : {"accessori", "fondali", "foto", "gallery", "save", "send"}) {
    SCOPED_TRACE(icon);
    deliver(obj(icon));
    frames(8); // past the gallery's 100 ms
    EXPECT_EQ(card().popupKind, "fondali");
    popups = 0;
    for (auto& c : card().view->children)
      if (c->name == "popup") ++popups;
    EXPECT_EQ(popups, 1);
    EXPECT_FALSE(plat->alert);
    EXPECT_TRUE(plat->photoRequests.empty());
    EXPECT_TRUE(plat->mails.empty());
  }
  // And the first choice wins: a second button reached after it (the
  // picker is gone by then, so only a handler already on its way gets
  // there) changes nothing.
  tap(612, 250); // pasqua
  ASSERT_EQ(card().posterName, "pasqua");
  estateTouch(onEstate);
  EXPECT_EQ(card().posterName, "pasqua");
}

TEST_F(CardTest, CameraAndLibrary) {
  open();
  fs::path pics = docs / "pics";
  fs::create_directories(pics);
  std::string wide = writePicture(pics, "wide.jpg", 1200, 600);
  std::string tall = writePicture(pics, "tall.png", 300, 900, false);
  std::string square = writePicture(pics, "square.jpg", 400, 400);
  // The camera with a landscape picture: 768 wide, centred on the poster.
  plat->cameraPicture = wide;
  tapObj("foto");
  ASSERT_NE(card().photo, nullptr);
  EXPECT_FALSE(obj("poster")->visibleInTree());
  EXPECT_FLOAT_EQ(obj("photo")->width, 768);
  EXPECT_FLOAT_EQ(obj("photo")->height, 384);
  EXPECT_EQ(obj("photo")->y, 472);
  EXPECT_EQ(dump()["globals"]["poster"], "photo");
  // Just above the poster, under every control, Nubik on top.
  EXPECT_EQ(depth(obj("photo")), depth(obj("poster")) + 1);
  EXPECT_LT(depth(obj("photo")), depth(obj("send")));
  EXPECT_EQ(depth(obj("nubik")), card().view->numChildren() - 1);
  // The library after 100 ms, a portrait: 577 tall.
  plat->libraryPicture = tall;
  tapObj("gallery");
  EXPECT_EQ(card().photo, nullptr);
  ms(50);
  EXPECT_EQ(plat->photoRequests.size(), 1u);
  ms(80);
  ASSERT_EQ(plat->photoRequests.size(), 2u);
  EXPECT_NEAR(obj("photo")->height, 577, 0.01);
  EXPECT_NEAR(obj("photo")->width, 192.33, 0.01);
  // A square one is 768 x 768, cut to the card's 577.
  plat->libraryPicture = square;
  tapObj("gallery");
  ms(150);
  EXPECT_FLOAT_EQ(obj("photo")->width, 768);
  EXPECT_FLOAT_EQ(obj("photo")->height, 577);
  Bounds pb = obj("photo")->contentBounds(), cb = card().cardArea();
  EXPECT_GE(pb.yMin, cb.yMin - 0.01);
  EXPECT_LE(pb.yMax, cb.yMax + 0.01);
  // Cancelled: the poster again. No camera: the alert, the poster.
  plat->cameraPicture = "";
  tapObj("foto");
  EXPECT_EQ(card().photo, nullptr);
  EXPECT_TRUE(obj("poster")->visibleInTree());
  plat->cameraPresent = false;
  plat->libraryPicture = wide;
  tapObj("gallery");
  ms(150);
  ASSERT_NE(card().photo, nullptr);
  tapObj("foto");
  ASSERT_TRUE(plat->alert);
  EXPECT_EQ(plat->alert->message, "Camera not found.");
  EXPECT_EQ(card().photo, nullptr);
  EXPECT_TRUE(obj("poster")->visibleInTree());
  std::string why;
  plat->pressAlert(1, why);
  // A background removes the photo.
  tapObj("gallery");
  ms(150);
  pickBackground(6);
  EXPECT_EQ(card().photo, nullptr);
  EXPECT_EQ(card().posterName, "natale");
  EXPECT_TRUE(obj("poster")->visibleInTree());
}

TEST_F(CardTest, AndroidStretchesALandscapePhotoToThePoster) {
  open({768, 1024, "android"});
  fs::path pics = docs / "pics";
  fs::create_directories(pics);
  plat->cameraPicture = writePicture(pics, "sq.jpg", 500, 500);
  tapObj("foto");
  EXPECT_FLOAT_EQ(obj("photo")->width, 768);
  EXPECT_FLOAT_EQ(obj("photo")->height, 577);
}

// Pictures from outside are refused with an alert, and the card stays as it
// was: the photo that was there comes back.
TEST_F(CardTest, HostilePicturesAreRefused) {
  open();
  fs::path pics = docs / "pics";
  fs::create_directories(pics);
  std::string good = writePicture(pics, "good.jpg", 800, 600);
  std::ofstream(pics / "text.jpg") << "this is not a picture at all\n";
  {
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(pics / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  {
    // A PNG whose header claims 30000 x 30000 pixels.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0, 0x3b, 0x2b, 0x96, 0x3e,
                                 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    std::ofstream(pics / "huge.png", std::ios::binary).write((const char*)png, sizeof png);
  }
  plat->cameraPicture = good;
  tapObj("foto");
  ASSERT_NE(card().photo, nullptr);
  const Texture* kept = obj("photo")->tex.get();
  for (const char* bad : {"text.jpg", "cut.jpg", "huge.png", "missing.jpg"}) {
    SCOPED_TRACE(bad);
    plat->cameraPicture = (pics / bad).string();
    tapObj("foto");
    ASSERT_TRUE(plat->alert);
    EXPECT_EQ(plat->alert->message.rfind("This picture cannot be used: ", 0), 0u) << plat->alert->message;
    std::string why;
    plat->pressAlert(1, why);
    ASSERT_NE(card().photo, nullptr);
    EXPECT_EQ(obj("photo")->tex.get(), kept);
    EXPECT_TRUE(obj("photo")->visibleInTree());
    EXPECT_FALSE(obj("poster")->visibleInTree());
  }
}

// The gallery's timer dies with the scene, and a picker that answers after
// the scene is gone reaches nothing.
TEST_F(CardTest, LateTimersAndPickersAfterTheBackKey) {
  open();
  fs::path pics = docs / "pics";
  fs::create_directories(pics);
  plat->libraryPicture = writePicture(pics, "p.jpg", 64, 48);
  tapObj("gallery");
  tapObj("backKey");
  ASSERT_EQ(scene(), "menu");
  ms(300);
  EXPECT_TRUE(plat->photoRequests.empty());
  tap(340, 62);
  plat->slow = true;
  plat->cameraPicture = plat->libraryPicture;
  tapObj("foto");
  ASSERT_TRUE(plat->waiting);
  tapObj("backKey");
  tap(340, 62); // a new visit: the old answer must not land on it
  plat->waiting(plat->libraryPicture);
  frames(2);
  EXPECT_EQ(card().photo, nullptr);
  EXPECT_TRUE(obj("poster")->visibleInTree());
}

// The card's idle pattern and the home scene's each start from their own
// list at every build; multi-touch comes back at every visit.
TEST_F(CardTest, EachVisitStartsAfresh) {
  open();
  ms(8000);
  EXPECT_GT(app().randomCount, 1);
  tapObj("backKey");
  ASSERT_EQ(scene(), "menu");
  EXPECT_FALSE(eng().multitouch());
  ms(30000);
  EXPECT_FALSE(consoleHas("no sequence named"));
  tap(340, 62);
  EXPECT_EQ(app().randomCount, 0);
  EXPECT_TRUE(eng().multitouch());
  touch(Phase::Began, 334, 472, 1);
  touch(Phase::Began, 434, 472, 2);
  touch(Phase::Moved, 400, 472, 2);
  EXPECT_LT(obj("nubik")->xScale, 1);
}

// A screenshot of a card with a costume and a photo: the photo and Nubik
// are each seen inside their own bounds (hiding one changes its pixels).
TEST_F(CardTest, ScreenshotShowsThePhotoAndTheCostume) {
  open({640, 1136, "simulator"});
  fs::path pics = docs / "pics";
  fs::create_directories(pics);
  plat->cameraPicture = writePicture(pics, "p.jpg", 900, 600);
  tapObj("foto");
  pickTheme(4); // the witch
  ms(100);
  auto render = [&] { return nbtest::renderScreen(eng(), 640, 1136); };
  auto changed = [&](const Image& a, const Image& b, const Bounds& box) {
    float kx = 640 / 768.f, ky = 1136 / 1024.f;
    int x0 = std::max(0, (int)(box.xMin * kx)), x1 = std::min(640, (int)(box.xMax * kx));
    int y0 = std::max(0, (int)(box.yMin * ky)), y1 = std::min(1136, (int)(box.yMax * ky));
    long diff = 0, all = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++all)
        if (std::memcmp(a.at(x, y), b.at(x, y), 3)) ++diff;
    return all ? double(diff) / all : 0;
  };
  Image full = render();
  for (const char* name : {"photo", "nubik"}) {
    SCOPED_TRACE(name);
    Ref o = obj(name);
    o->isVisible = false;
    Image without = render();
    o->isVisible = true;
    EXPECT_GT(changed(full, without, o->contentBounds()), 0.1);
  }
  // The photo's red half shows on the left of the card.
  Bounds pb = obj("photo")->contentBounds();
  const uint8_t* px = full.at((int)((pb.xMin + 20) * 640 / 768.f), (int)((pb.yMin + 20) * 1136 / 1024.f));
  EXPECT_GT(px[0], 180);
  EXPECT_LT(px[2], 80);
}

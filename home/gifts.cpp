// Feeding and the flower: the food key puts a random fruit under the finger,
// the flower key a random flower; dragged onto Nubik's target zone, the item
// vanishes in a burst of stars and she eats the fruit or takes the flower.
// When her animation ends, hunger rises by 12 or happiness by 2 (at most
// 100), the time stamps are refreshed, the record is saved and the meters
// redrawn. The two twins differ only by their row of kGifts.
//
// A turn: Offering (item, back key, the bar hidden) -> Taking (stars,
// Nubik's animation, back key) -> Closed. The back key during Taking closes
// the turn at once; the reward still comes when the animation ends, and
// comes once: the pending gift lives in the home scene, which pays it early
// when anything cuts the animation short.
#include <cmath>

#include "core/sequences.h"
#include "home/home.h"
#include "kit/back_key.h"
#include "kit/placement.h"

namespace nb {

bool pointInRotatedRect(const Object& r, float x, float y) {
  const double t = -r.rotation * M_PI / 180;
  const double c = std::cos(t), s = std::sin(t);
  const double cx = r.x, cy = r.y;
  const double qx = cx + c * (x - cx) - s * (y - cy);
  const double qy = cy + s * (x - cx) + c * (y - cy);
  // A hair of slack so that a point on an edge stays on it after the turn.
  const double eps = 1e-9;
  return qx >= cx - r.width / 2.0 - eps && qx <= cx + r.width / 2.0 + eps && qy >= cy - r.height / 2.0 - eps &&
         qy <= cy + r.height / 2.0 + eps;
}

namespace {

struct GiftKind {
  const char* key;       // the bar key that opens a turn
  const char* prefix;    // item sequences: prefix + 1..3
  float scale;           // item scale, then times scX, scY
  float zoneW, zoneH;    // target zone, for her picture at scale 1
  float zoneDx, zoneDy;  // its centre from Nubik's position, likewise
  const char* firstFlag; // the global's name in the dump
  const char* animation; // Nubik's sequence when she takes the item
  SoundRef Nubik::*sound1;
  SoundRef Nubik::*sound2;
  bool fruit;            // hunger and all four stamps; else happiness and its stamp
};

const GiftKind kGifts[2] = {
    {"cibo", "frutto_", 0.2f, 140, 50, -50, -170, "primoCibo", "nubik_mangia", &Nubik::biteSnd, &Nubik::stellineSnd,
     true},
    {"fiore", "fiore_", 0.4f, 75, 90, -50, -70, "primoFiore", "nubik_prendeFiore", &Nubik::stellineSnd,
     &Nubik::fioreSnd, false},
};

// The reward of one taken item.
void pay(Nubik& app, bool fruit) {
  Record& t = app.myTable;
  const int64_t now = app.now();
  if (fruit) {
    // A meal refreshes the other three needs' stamps as well as hunger's.
    t.timeSalute = t.timeEnerigia = t.timeFelicita = now;
    app.reward({{Need::Fame, 12}}, now);
  } else {
    app.reward({{Need::Felicita, 2}}, now);
  }
  if (app.setLevel) app.setLevel();
}

class GiftMode : public HomeMode {
public:
  GiftMode(HomeScene& h, const GiftKind& k) : HomeMode(h), kind(k) {}

  void load() override;
  void open(const TouchEvent& t) override;
  bool isOpen() const override { return group && !group->removed; }
  void destroy() override { closeTurn(); }
  void globals(nlohmann::json& g) const override { g[kind.firstFlag] = primo; }

private:
  void closeTurn();
  bool onItemTouch(const TouchEvent& t);
  void claim(int touchId);
  void take(int touchId);
  void onAnimationEnded(uint64_t turn);

  const GiftKind& kind;
  std::vector<Sequence> sequenceEfioriCibo, sequenceData_Stelle;

  // The open turn.
  uint64_t turn = 0; // counts turns, so an old animation's end knows it is old
  Ref group, item, zone, backKey, stelle;
  Handle keeper = 0;
  bool primo = false;   // the key's own touch may still pick the item up
  bool isFocus = false; // the item holds a touch
  int focusId = 0;
  float markX = 0, markY = 0;
};

void GiftMode::load() {
  // Frames of elementiFioreCibo: arancia, fiore1, fiore2, fiore3, mela, pera.
  const std::pair<const char*, int> items[] = {{"frutto_1", 1}, {"fiore_1", 2}, {"fiore_2", 3},
                                               {"fiore_3", 4},  {"frutto_2", 5}, {"frutto_3", 6}};
  sequenceEfioriCibo.clear();
  for (auto& [name, frame] : items) sequenceEfioriCibo.push_back(seqStill(name, frame));
  sequenceData_Stelle = {seqRange("stelline", 1, 18, 450)};
}

void GiftMode::open(const TouchEvent& t) {
  Nubik& app = home.app;
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  e.play(app.clickSnd);
  home.homeControls->isVisible = false;
  primo = true;
  isFocus = false;
  ++turn;

  group = e.newGroup(home.view); // on top of the scene
  group->name = "itemGroup";
  int n = e.random(1, 3);
  item = e.newSprite(group, home.eFioriCiboImageSheet, sequenceEfioriCibo);
  item->setSequence(kind.prefix + std::to_string(n));
  item->name = "item";
  place(app, *item, t.x, t.y - 50, kind.scale);

  // Only its place and its own size count in the hit test: both follow her
  // picture's scale, so the zone lies on her mouth (or her chest).
  zone = e.newRect(group, home.nubik->x + kind.zoneDx * sc.x, home.nubik->y + kind.zoneDy * sc.y, kind.zoneW * sc.x,
                   kind.zoneH * sc.y);
  zone->name = "targetZone";
  zone->isVisible = false;

  backKey = newBackKey(app, home.view, [this] {
    // Back: no gift. An item already taken still pays when Nubik is done.
    closeTurn();
    home.homeControls->isVisible = true;
  });

  // An item dragged off the canvas creeps back 20 units a frame.
  keeper = e.onFrame([this] {
    const float W = home.app._W, H = home.app._H;
    if (item->x < 0) item->x += 20;
    if (item->x > W) item->x -= 20;
    if (item->y < 0) item->y += 20;
    if (item->y > H) item->y -= 20;
  });

  item->onTouch = [this](const TouchEvent& ev) { return onItemTouch(ev); };
}

void GiftMode::closeTurn() {
  Engine& e = home.app.eng;
  e.cancel(keeper);
  keeper = 0;
  if (isFocus && item && !item->removed) e.setFocus(nullptr, focusId);
  isFocus = false;
  if (backKey) backKey->removeSelf();
  if (group) group->removeSelf();
  group = item = zone = backKey = stelle = nullptr;
}

void GiftMode::claim(int touchId) {
  home.app.eng.setFocus(item, touchId);
  isFocus = true;
  focusId = touchId;
  markX = item->x;
  markY = item->y;
}

bool GiftMode::onItemTouch(const TouchEvent& t) {
  // The touch that pressed the key carries on into a drag once it reaches the item.
  if (primo) {
    primo = false;
    claim(t.id);
  }
  if (t.phase == Phase::Began) {
    claim(t.id);
  } else if (isFocus) {
    if (t.phase == Phase::Moved) {
      item->x = markX + t.x - t.xStart;
      item->y = markY + t.y - t.yStart;
      if (pointInRotatedRect(*zone, item->x, item->y)) take(t.id);
    } else {
      home.app.eng.setFocus(nullptr, t.id);
      isFocus = false;
    }
  }
  return true;
}

void GiftMode::take(int touchId) {
  Nubik& app = home.app;
  Engine& e = app.eng;
  e.cancel(keeper);
  keeper = 0;
  // The item lets go of the touch before it goes, so the rest of this
  // touch and the next ones reach what lies beneath.
  e.setFocus(nullptr, touchId);
  isFocus = false;
  float zx = zone->x, zy = zone->y;
  item->removeSelf();

  home.takeOverPet(); // pays a gift she was still taking
  if (app.sonoTriste) home.nubikTesta->isVisible = false;
  Ref pet = home.nubik;
  const uint64_t mine = turn;
  pet->setSequence(kind.animation);
  uint64_t id = pet->addListener([this, mine](const SpriteEvent& ev) {
    if (ev.phase == "ended") onAnimationEnded(mine);
  });
  Nubik* a = &app;
  const bool fruit = kind.fruit;
  home.gift = {pet, id, [a, fruit] { pay(*a, fruit); }};
  pet->play();

  e.play(app.*kind.sound1);
  e.play(app.*kind.sound2);
  stelle = e.newSprite(group, home.stelleImageSheet, sequenceData_Stelle);
  stelle->name = "stelle";
  stelle->setSequence("stelline");
  place(app, *stelle, zx, zy);
  stelle->play();
}

void GiftMode::onAnimationEnded(uint64_t mine) {
  // Only this turn's own screen goes; a turn opened since keeps its item.
  if (mine == turn && isOpen()) {
    closeTurn();
    home.homeControls->isVisible = true;
  }
  HomeScene::PendingGift g = std::move(home.gift);
  home.gift = {};
  if (g.pet && g.listener) g.pet->removeListener(g.listener);
  home.resumeIdle();
  if (g.pay) g.pay();
}

} // namespace

std::unique_ptr<HomeMode> makeFoodMode(HomeScene& h) { return std::make_unique<GiftMode>(h, kGifts[0]); }
std::unique_ptr<HomeMode> makeFlowerMode(HomeScene& h) { return std::make_unique<GiftMode>(h, kGifts[1]); }

} // namespace nb

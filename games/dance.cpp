// The dance scene: free play, the memory game, its time bar and rewards.
#include "games/dance.h"

#include <algorithm>
#include <utility>

#include "core/sequences.h"
#include "kit/back_key.h"
#include "kit/placement.h"
#include "kit/progress_bar.h"
#include "kit/shuffle.h"

namespace nb {

const std::array<DanceButton, 6> kDanceButtons = {{
    {240, 120, {130, 30, 30}, {255, 0, 0}},
    {600, 120, {167, 146, 9}, {255, 255, 0}},
    {680, 380, {90, 9, 167}, {255, 0, 255}},
    {600, 680, {15, 115, 122}, {0, 255, 255}},
    {240, 680, {14, 95, 6}, {0, 255, 0}},
    {180, 380, {13, 60, 125}, {1, 120, 240}},
}};

namespace {

constexpr float kBarFull = 500;
constexpr float kBarStep = 4;
const char* kStartFace = "imgs/dance/game.png";
const char* kStopFace = "imgs/dance/stopgame.png";

Color rgb255(const int c[3]) { return rgb(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f); }

} // namespace

DanceScene::DanceScene(Nubik& a) : app(a) {}

void DanceScene::create() {
  Engine& e = app.eng;
  e.removeScene("menu");
  e.rng.reseed((uint64_t)app.now());

  // Music and sounds.
  discoSnd = e.loadStream("music/disco.mp3");
  plopSnd = e.loadSound("sounds/plop.mp3");
  yesSnd = e.loadSound("sounds/yes.mp3");
  wrongSnd = e.loadSound("sounds/wrong.mp3");
  bellSnd = e.loadSound("sounds/bell.mp3");
  applauseSnd = e.loadSound("sounds/applause.mp3");
  gongSnd = e.loadSound("sounds/gong.mp3");
  e.audio().stop(2);
  e.audio().setVolume(2, 0.8f);
  PlayOptions music;
  music.channel = 2;
  music.loops = -1;
  e.play(discoSnd, music);

  // Past the canvas, the colours of the hall's dark top and bottom.
  newBackdrop(app, view, "imgs/bg_dance.jpg", 768, 1064, rgb255(44, 27, 97), rgb255(50, 29, 84));
  Ref back = newBackKey(app, view, [this] { onBack(); });

  // The seven sheets and the dancer's sequences.
  std::vector<Engine::SheetLoad> sheets = {{&base_danceImageSheet, "imgs/base_dance.png"}};
  for (int n = 1; n <= 6; ++n) sheets.push_back({&danceImageSheet[n - 1], "imgs/dance_" + std::to_string(n) + ".png"});
  e.loadSheets(sheets);
  sequenceData_dance = {
      seqRange("base_dance", base_danceImageSheet, 1, 10, 900, 0),
      seqRange("base_dance_2", base_danceImageSheet, 1, 10, 900, 1),
      seqRange("dance_1", danceImageSheet[0], 1, 14, 1200, 1),
      seqRange("dance_2", danceImageSheet[1], 1, 13, 1200, 1),
      seqRange("dance_3", danceImageSheet[2], 1, 10, 800, 1),
      seqRange("dance_4", danceImageSheet[3], 1, 14, 1000, 1),
      seqRange("dance_5", danceImageSheet[4], 1, 11, 1200, 1),
      seqRange("dance_6", danceImageSheet[5], 1, 9, 1200, 1),
  };
  nubik = makeDancer();

  for (int n = 1; n <= 6; ++n) {
    const DanceButton& d = kDanceButtons[n - 1];
    Ref b = e.newImage(view, "imgs/dance/lettera_" + std::to_string(n) + ".png", 167, 167);
    place(app, *b, d.x, d.y, 0.7f);
    b->name = "lettera_" + std::to_string(n);
    // A lit button's outline runs along the tile's rounded square, which
    // lies 5 pixels inside its picture with corners of 28.
    b->outlineInset = 5;
    b->outlineRadius = 28;
    b->onTouch = [this, n](const TouchEvent& t) { return onButton(n, t); };
    buttons[n - 1] = b;
    dim(n);
  }

  toggle = e.newRect(view, 120, 904, 200, 104);
  toggle->tex = e.loadTexture(kStartFace);
  applyScale(app, *toggle);
  toggle->name = "toggle";
  toggle->onTouch = [this](const TouchEvent& t) { return onToggle(t); };
  // A fingertip at least, where the neighbours leave room.
  std::vector<Ref> keys(std::begin(buttons), std::end(buttons));
  keys.push_back(toggle);
  keys.push_back(back);
  growTouchTargets(keys, (float)app.fingerW, (float)app.fingerH);
}

void DanceScene::destroy() {
  Engine& e = app.eng;
  cancelGameTimers();
  e.cancel(flipOut);
  e.cancel(flipIn);
  for (const SoundRef& s : {discoSnd, wrongSnd, bellSnd, gongSnd, plopSnd, yesSnd, applauseSnd})
    if (s) e.audio().release(s);
  discoSnd = plopSnd = yesSnd = wrongSnd = bellSnd = applauseSnd = gongSnd = nullptr;
  if (nubik) nubik->removeSelf();
  nubik = nullptr;
  sequenceData_dance.clear();
  base_danceImageSheet = nullptr;
  for (auto& s : danceImageSheet) s = nullptr;
}

// ---- buttons and the dancer --------------------------------------------------

void DanceScene::light(int n) {
  if (n < 1 || n > 6) return;
  Ref& b = buttons[n - 1];
  b->tint = rgb255(kDanceButtons[n - 1].lit);
  b->stroke = rgb(1, 1, 1);
  b->strokeWidth = 3;
}

void DanceScene::dim(int n) {
  if (n < 1 || n > 6) return;
  Ref& b = buttons[n - 1];
  b->tint = rgb255(kDanceButtons[n - 1].dim);
  b->strokeWidth = 0;
}

void DanceScene::dimAll() {
  for (int n = 1; n <= 6; ++n) dim(n);
}

Ref DanceScene::makeDancer() {
  Engine& e = app.eng;
  Ref d = e.newSprite(view, base_danceImageSheet, sequenceData_dance);
  place(app, *d, 404, 442);
  d->name = "nubik";
  d->setSequence("base_dance");
  d->play();
  return d;
}

void DanceScene::freshDancer() {
  stopListening();
  // The new dancer takes the old one's place in the drawing order.
  Ref old = nubik;
  nubik = makeDancer();
  if (old && old->parent) {
    Object* p = old->parent;
    int at = 0;
    for (int i = 0; i < p->numChildren(); ++i)
      if (p->children[i] == old) at = i;
    old->removeSelf();
    p->insertAt(at, nubik);
  }
}

void DanceScene::loopBase() {
  nubik->setSequence("base_dance");
  nubik->play();
}

void DanceScene::stopListening() {
  Engine& e = app.eng;
  e.cancel(tmr_listen);
  tmr_listen = 0;
  if (listener_ && nubik) nubik->removeListener(listener_);
  listener_ = 0;
  listening_ = Listen::None;
}

void DanceScene::playMove(const std::string& seq, Listen kind) {
  // A new move drops whatever waited for the end of the one before.
  stopListening();
  nubik->setSequence(seq);
  nubik->play();
  tmr_listen = app.eng.after(150, [this, kind] {
    tmr_listen = 0;
    listening_ = kind;
    listener_ = nubik->addListener([this, kind](const SpriteEvent& ev) {
      if (ev.phase != "ended") return;
      // Pressed moves and the round's closing cycle listen once; the
      // demonstration listens until its series is over.
      if (kind != Listen::Demo) {
        nubik->removeListener(listener_);
        listener_ = 0;
        listening_ = Listen::None;
      }
      onMoveEnded(kind);
    });
  });
}

bool DanceScene::onButton(int n, const TouchEvent& t) {
  if (t.phase != Phase::Began) return true;
  // While the toggle turns over the buttons rest: a press then would light a
  // button that nothing dims once the game starts or stops.
  if (!buttonsActive || flipping) return true;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  removeMessage();
  pressBonus += 0.5;
  if (!gameMode) {
    e.play(plopSnd);
    dim(litButton);
    light(n);
    litButton = n;
    everLit = true;
    playMove("dance_" + std::to_string(n), Listen::Press);
    return true;
  }
  buttonsActive = false;
  if (n == listGioco[indexGame - 1]) {
    e.play(yesSnd);
    if (indexGame == indexCount) {
      ++indexCount;
      roundComplete = true;
    } else {
      ++indexGame;
    }
    dim(litButton);
    light(n);
    litButton = n;
    everLit = true;
    playMove("dance_" + std::to_string(n), Listen::Press);
  } else {
    e.play(wrongSnd);
    indexGame = indexCount = 1;
    movesLeft = 12;
    if (displayMosse) displayMosse->setText("12");
    e.play(app.clickSnd);
    e.cancel(tmr_replay);
    tmr_replay = e.after(2000, [this] {
      tmr_replay = 0;
      playSequenzaGame();
    });
  }
  return true;
}

void DanceScene::onMoveEnded(Listen kind) {
  Engine& e = app.eng;
  if (kind == Listen::Demo) return demoStep();
  if (kind == Listen::Round) {
    dim(litButton);
    if (movesLeft == 0) return win();
    indexGame = 1;
    playSequenzaGame();
    return;
  }
  dim(litButton);
  if (gameMode && roundComplete) {
    e.play(app.clickSnd);
    --movesLeft;
    if (displayMosse) displayMosse->setText(std::to_string(movesLeft));
    roundComplete = false;
    playMove("base_dance_2", Listen::Round);
    return;
  }
  buttonsActive = true;
  loopBase();
}

// ---- the demonstration ----------------------------------------------------------

void DanceScene::playSequenzaGame() {
  Engine& e = app.eng;
  indexGame = 1;
  int m = listGioco[0];
  litButton = m;
  e.play(bellSnd);
  light(m);
  everLit = true;
  playMove("dance_" + std::to_string(m), Listen::Demo);
}

void DanceScene::demoStep() {
  Engine& e = app.eng;
  dim(listGioco[indexGame - 1]);
  ++indexGame;
  if (indexGame > indexCount) {
    indexGame = 1;
    stopListening();
    loopBase();
    buttonsActive = true;
    return;
  }
  int m = listGioco[indexGame - 1];
  // The next move starts at once; its bell and light follow 150 ms later.
  nubik->setSequence("dance_" + std::to_string(m));
  nubik->play();
  e.cancel(tmr_intervallo);
  tmr_intervallo = e.after(150, [this, m] {
    tmr_intervallo = 0;
    app.eng.play(bellSnd);
    litButton = m;
    light(m);
  });
}

// ---- the game -------------------------------------------------------------------

void DanceScene::initGame() {
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  listGioco = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
  shuffle(e, app.now(), listGioco);
  indexGame = indexCount = 1;
  movesLeft = 12;

  gameGroup = e.newGroup(view);
  gameGroup->name = "gameGroup";
  displayMosse = e.newText(gameGroup, "12", 578, 904, "CartonSix", 100);
  displayMosse->anchorX = 0;
  displayMosse->fill = rgb(240 / 255.0f, 222 / 255.0f, 16 / 255.0f);
  displayMosse->name = "displayMosse";
  applyScale(app, *displayMosse);
  ProgressBar pb = newProgressBar(e, gameGroup,
                                  {134, 970, kBarFull, 40, rgb(240 / 255.0f, 222 / 255.0f, 16 / 255.0f),
                                   rgb(240 / 255.0f, 79 / 255.0f, 16 / 255.0f), sc.x, sc.y});
  baseBarra = pb.track;
  barra = pb.bar;

  e.cancel(tmr_bar);
  awaitedFrames = 0;
  tmr_bar = e.every(1000, 0, [this](int) { onTick(); });
  e.cancel(awaitFn);
  awaitFn = e.onFrame([this] {
    // Frame by frame, the time the answer has been awaited.
    if (gameMode && buttonsActive && barra) ++awaitedFrames;
  });
  playSequenzaGame();
}

double DanceScene::awaitedSeconds() const { return awaitedFrames * kFrameMs / 1000; }

float DanceScene::barWidth() const { return barra && !barra->removed ? barra->width : 0; }

void DanceScene::onTick() {
  if (!barra) return;
  // The bar measures the time the user takes to answer: 4 units for each
  // second spent awaiting an answer, so 125 s of it in all. Nubik's turns
  // (her demonstrations, each pressed move, the closing cycle of a round)
  // last about three minutes over twelve rounds, longer than the whole bar:
  // if they counted, no game could ever be won.
  // The bar shrinks from its right end: its left edge is the anchor.
  barra->width = std::max(0.0f, float(kBarFull - kBarStep * awaitedSeconds()));
  if (barra->width <= 2) timeUp();
}

void DanceScene::win() {
  Engine& e = app.eng;
  e.play(applauseSnd);
  cancelGameTimers();
  dimAll();
  freshDancer();
  showMessage("imgs/dance/WellDone.png", 495, 96);
  app.stepJigsaw();
  saveHappiness(40);
  flip(true, false);
  removeGameGroup();
  gameMode = false;
  roundComplete = false;
  buttonsActive = true;
}

void DanceScene::timeUp() {
  Engine& e = app.eng;
  dimAll();
  freshDancer();
  cancelGameTimers();
  flip(true, false);
  removeGameGroup();
  gameMode = false;
  roundComplete = false;
  buttonsActive = true;
  e.play(gongSnd);
  showMessage("imgs/dance/TimeExpired.png", 491, 100);
}

// ---- the toggle -----------------------------------------------------------------

bool DanceScene::onToggle(const TouchEvent& t) {
  if (t.phase != Phase::Began) return true;
  // A press while the toggle turns over would turn it twice.
  if (flipping) return true;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  e.cancel(tmr_replay);
  tmr_replay = 0;
  e.cancel(tmr_intervallo);
  tmr_intervallo = 0;
  dimAll();
  stopListening();
  if (everLit) loopBase();
  flip(!startFace, true);
  return true;
}

void DanceScene::flip(bool toStart, bool runAfter) {
  Engine& e = app.eng;
  e.cancel(flipOut);
  e.cancel(flipIn);
  flipping = true;
  TweenDef out;
  out.time = 200;
  out.xScale = 0.0f;
  out.onComplete = [this, toStart, runAfter] {
    flipOut = 0;
    startFace = toStart;
    toggle->tex = app.eng.loadTexture(toStart ? kStartFace : kStopFace);
    TweenDef in;
    in.time = 200;
    in.xScale = (float)app.scX;
    in.onComplete = [this, runAfter] {
      flipIn = 0;
      flipping = false;
      if (runAfter) afterFlip();
    };
    flipIn = app.eng.tween(toggle, in);
  };
  flipOut = e.tween(toggle, out);
}

void DanceScene::afterFlip() {
  Engine& e = app.eng;
  cancelGameTimers();
  removeGameGroup();
  removeMessage();
  roundComplete = false;
  if (!startFace) {
    gameMode = true;
    buttonsActive = false;
    tmr_start = e.after(800, [this] {
      tmr_start = 0;
      initGame();
    });
  } else {
    freshDancer();
    gameMode = false;
    buttonsActive = true;
  }
}

// ---- messages, the game group, timers ---------------------------------------------

void DanceScene::showMessage(const std::string& path, float w, float h) {
  removeMessage();
  message = app.eng.newImage(view, path, w, h);
  place(app, *message, 384, 512);
  message->name = path.find("WellDone") != std::string::npos ? "WellDone" : "TimeExpired";
}

void DanceScene::removeMessage() {
  if (message) message->removeSelf();
  message = nullptr;
}

void DanceScene::removeGameGroup() {
  if (gameGroup) gameGroup->removeSelf();
  gameGroup = displayMosse = baseBarra = barra = nullptr;
}

void DanceScene::cancelGameTimers() {
  Engine& e = app.eng;
  for (Handle* h : {&tmr_bar, &tmr_start, &tmr_replay, &tmr_intervallo, &awaitFn}) {
    e.cancel(*h);
    *h = 0;
  }
  stopListening();
}

void DanceScene::saveHappiness(double extra) {
  // The presses' share first, then the extra on top of it.
  app.reward({{Need::Felicita, pressBonus}, {Need::Felicita, extra}});
  pressBonus = 0;
}

void DanceScene::onBack() {
  // The key has played the click.
  Engine& e = app.eng;
  cancelGameTimers();
  e.cancel(flipOut);
  e.cancel(flipIn);
  flipOut = flipIn = 0;
  e.cancelTweens(this);
  saveHappiness(0);
  e.gotoScene("menu");
}

nlohmann::json DanceScene::dumpGlobals() const {
  nlohmann::json g;
  g["gameMode"] = gameMode;
  g["buttonsActive"] = buttonsActive;
  g["roundComplete"] = roundComplete;
  g["litButton"] = litButton;
  g["listGioco"] = listGioco;
  g["indexGame"] = indexGame;
  g["indexCount"] = indexCount;
  g["movesLeft"] = movesLeft;
  g["barWidth"] = barWidth();
  g["startFace"] = startFace;
  g["flipping"] = flipping;
  g["pressBonus"] = pressBonus;
  nlohmann::json lit = nlohmann::json::array();
  for (int n = 1; n <= 6; ++n) lit.push_back(buttons[n - 1] && buttons[n - 1]->strokeWidth > 0);
  g["buttonsLit"] = lit;
  return g;
}

void registerDance(Nubik& app) {
  Nubik* a = &app;
  app.eng.addScene("scena_dance", [a](Engine&) { return std::make_unique<DanceScene>(*a); });
  app.globalsHooks.push_back([a](nlohmann::json& g) {
    if (auto* d = dynamic_cast<DanceScene*>(a->eng.scene("scena_dance"))) g["dance"] = d->dumpGlobals();
  });
}

} // namespace nb

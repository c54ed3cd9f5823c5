#include "games/roll.h"

#include <cmath>

#include "core/sequences.h"
#include "games/result.h"
#include "kit/back_key.h"
#include "kit/console.h"
#include "kit/placement.h"

namespace nb {

namespace {


struct FlingSpeed {
  const char* seq;
  int tenths; // added on every frame of the fling
};
const FlingSpeed kFlings[4] = {
    {"run_cartaFast_1", 1}, {"run_cartaFast_2", 2}, {"run_cartaFast_3", 3}, {"run_cartaFast_4", 4}};

} // namespace

std::string rollFlingSequence(double speed) {
  if (speed < 4.5) return kFlings[0].seq;
  if (speed < 6.5) return kFlings[1].seq;
  if (speed < 9.5) return kFlings[2].seq;
  return kFlings[3].seq;
}

std::string rollMetresText(int tenths) {
  if (tenths % 10 == 0) return std::to_string(tenths / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

bool rollStageChanges(int stage, int r) {
  switch (stage) {
  case 1: return r > 20 && r < 70;
  case 2: return r > 70 && r < 150;
  case 3: return r > 150 && r < 200;
  case 4: return r > 200 && r < 250;
  case 5: return r > 250 && r < 300;
  case 6: return r > 350 && r < 370;
  case 7: return r > 370 && r < 400;
  case 8: return r > 400;
  default: return false;
  }
}

RollScene* rollScene(Engine& e) { return dynamic_cast<RollScene*>(e.scene("scena_rotolo")); }

void RollScene::create() {
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  e.removeScene("menu");

  // Volumes, the music on channel 2, the reel sounds for channel 4.
  e.audio().setVolume(2, 0.5f);
  e.audio().setVolume(4, 1);
  musicSnd = e.loadStream("music/StoryTime_LO.mp3");
  PlayOptions music;
  music.channel = 2;
  music.loops = -1;
  music.fadeInMs = 1000;
  e.play(musicSnd, music);
  gongSnd = e.loadSound("sounds/gong.mp3");
  reelSingleSnd = e.loadSound("sounds/reel_single.mp3");
  reelMultiSnd = e.loadSound("sounds/reel_multi2.mp3");

  // Sheets and sequences.
  e.loadSheets({{&cartaImageSheet, "imgs/carta.png"}, {&rotoloImageSheet, "imgs/rotolo.png"},
                {&testaImageSheet, "imgs/testa.png"}});
  std::vector<int> turn;
  for (int i = 1; i <= 28; ++i) turn.push_back(i);
  std::vector<int> recoil;
  for (int i = 28; i >= 18; --i) recoil.push_back(i);
  sequenceData_carta = {seqFrames("run_carta", turn, 0, 1),
                        seqRange("run_cartaFast_1", 1, 28, 850, 2),
                        seqRange("run_cartaFast_2", 1, 28, 450, 3),
                        seqRange("run_cartaFast_3", 1, 28, 200, 3),
                        seqRange("run_cartaFast_4", 1, 28, 100, 4),
                        seqFrames("run_cartaRinculo", recoil, 400, 1)};
  // The start sequence: each stage's pair 90 times; only its first two places show.
  std::vector<int> start;
  for (int k = 1; k <= 9; ++k)
    for (int n = 0; n < 90; ++n) {
      start.push_back(2 * k - 1);
      start.push_back(2 * k);
    }
  sequenceData_rotolo = {seqFrames("run_rotolo", start, 0, 1)};
  for (int k = 1; k <= 9; ++k) sequenceData_rotolo.push_back(seqFrames("run_rotolo_" + std::to_string(k), {2 * k - 1, 2 * k}, 0, 1));
  for (int k = 1; k <= 9; ++k)
    sequenceData_rotolo.push_back(seqFrames("run_rotoloFast_" + std::to_string(k), {2 * k - 1, 2 * k}, 200, 0));
  sequenceData_testa = {seqRange("run_testa", 1, 15, 1400, 1)};

  // The screen, back to front.
  // Past the canvas, the tiles' colour above and the floor's below.
  Ref bg = newBackdrop(app, view, "imgs/background_rotolo.jpg", 768, 1064,
                       rgb255(211, 242, 237), rgb255(224, 211, 194));
  RollScene* me = this;
  // A pull that slides off the paper before the finger lifts ends here.
  bg->onTouch = [me](const TouchEvent& t) {
    if ((t.phase == Phase::Ended || t.phase == Phase::Cancelled) && t.id == me->pullTouch && !me->gameOver &&
        !me->left)
      me->endPull();
    return true;
  };
  newBackKey(app, view, [me] { me->leave(); });
  rotolo = e.newSprite(view, rotoloImageSheet, sequenceData_rotolo);
  rotolo->name = "rotolo";
  // The roll hangs on the backdrop's holder: it is placed and scaled with it.
  placeOn(*bg, *rotolo, 384, 618);
  rotolo->setSequence("run_rotolo");
  carta = e.newSprite(view, cartaImageSheet, sequenceData_carta);
  carta->name = "carta";
  placeOn(*bg, *carta, 384, 615);
  carta->setSequence("run_carta");
  // Only the hanging strip takes touches, not the whole picture around it.
  carta->hitTrimmed = true;
  carta->overBands = true; // it hangs on past the canvas's bottom edge
  carta->onTouch = [me](const TouchEvent& t) { return me->swipe(t); };
  body = e.newImage(view, "imgs/corpo_rotolo.png", 252, 512);
  body->name = "corpo_rotolo";
  place(app, *body, 384 + 190 * sc.x, 512 + 180 * sc.y);
  nubikTestaR = e.newSprite(view, testaImageSheet, sequenceData_testa);
  nubikTestaR->name = "nubikTestaR";
  // A tenth smaller than the pictures, in their proportions.
  place(app, *nubikTestaR, 384 + 38 * sc.x, 512 + 22 * sc.y, 0.9f);
  nubikTestaR->setSequence("run_testa");

  // The monitor is the backdrop's panel: down, its texts follow the panel;
  // across, they keep their places, clear of the back key.
  auto onPanel = [&bg](float x, float y) { return Point{x, onPicture(*bg, x, y).y}; };
  displaySec = textAtLeft(app, view, "30", onPanel(165, 50), 70, "displaySec");
  textAtLeft(app, view, "sec", onPanel(304, 55), 60, "labelSec");
  secondi = levelTime = 30;
  startTime = app.now();
  clockFn = e.onFrame([me] { me->checkTime(); });
  displayMetri = textAtLeft(app, view, "0", onPanel(140, 150), 70, "displayMetri");
  labelMetres = textAtLeft(app, view, "meters", onPanel(309, 155), 60, "labelMetres");
  labelMetresLeft = labelMetres->x;
  metreFn = e.onFrame([me] { me->onMetreFrame(); });

  uint64_t myId = id;
  Engine* eng = &e;
  app.systemEvents.registerHandler([eng, myId](const std::string& type) {
    RollScene* r = rollScene(*eng);
    if (r && r->id == myId) r->onSystemEvent(type);
  });
}

void RollScene::destroy() {
  Engine& e = app.eng;
  cartaImageSheet = rotoloImageSheet = testaImageSheet = nullptr;
  // Only the game's own sounds stop; the others play on.
  for (SoundRef* s : {&gongSnd, &musicSnd, &reelSingleSnd, &reelMultiSnd}) {
    if (*s) e.audio().release(*s);
    s->reset();
  }
  reelOn4.reset();
}

void RollScene::reel(const SoundRef& s) {
  // Asked again on every move and every frame: a reel already sounding goes on.
  Mixer& m = app.eng.audio();
  if (reelOn4 == s && m.isPlaying(4)) return;
  reelOn4 = s;
  PlayOptions o;
  o.channel = 4;
  o.loops = 1;
  app.eng.play(s, o);
}

bool RollScene::swipe(const TouchEvent& t) {
  if (gameOver || left) return true;
  Engine& e = app.eng;
  switch (t.phase) {
  case Phase::Began: {
    ++touchSerial;
    pullTouch = t.id;
    nowTouch = e.nowMs();
    swipeStart = std::make_pair(t.x, t.y);
    quickWindow = true;
    e.cancel(tmr_speed);
    RollScene* me = this;
    tmr_speed = e.after(400, [me] {
      me->quickWindow = false;
      me->tmr_speed = 0;
    });
    break;
  }
  case Phase::Moved:
    // While the roll spins the reel sounds from the metre callback alone.
    if (!fling) reel(reelSingleSnd);
    if (swipeStart) checkSwipeDirection(t.x, t.y);
    break;
  case Phase::Ended:
  case Phase::Cancelled:
    endPull();
    break;
  }
  return true;
}

void RollScene::endPull() {
  Engine& e = app.eng;
  pullTouch = 0;
  e.audio().stop(4);
  // Only the touch that made the quick pull launches, and never a second
  // fling over a running one.
  if (fling && !flingRunning && quickPullTouch == touchSerial) {
    nowEnd = e.nowMs();
    double dt = std::max(1.0, nowEnd - nowTouch);
    launchFling(spazio / dt);
  }
}

void RollScene::checkSwipeDirection(float x, float y) {
  // While the roll spins on its own, the finger does not steer the paper.
  if (flingRunning) return;
  float dx = std::fabs(x - swipeStart->first), dy = std::fabs(y - swipeStart->second);
  if (dx > dy) return;
  if (y < swipeStart->second) return;
  if (dy > 400) {
    if (quickWindow) {
      fling = true;
      spazio = dy;
      quickPullTouch = touchSerial;
    } else {
      fling = false;
      quickPullTouch = -1;
      slowStep();
    }
  } else if (dy > 5) {
    slowStep();
  }
}

void RollScene::slowStep() {
  ++movedCount;
  if (movedCount % 6 != 0) return;
  paperCount = paperCount % 28 + 1;
  rollFrame = rollFrame == 1 ? 2 : 1;
  carta->setFrame(paperCount);
  rotolo->setFrame(rollFrame);
}

void RollScene::launchFling(double speed) {
  pullSpeed = speed;
  flingRunning = true;
  rotolo->setSequence("run_rotoloFast_" + std::to_string(stage));
  rotolo->play();
  RollScene* me = this;
  carta->removeListener(paperListener);
  paperListener = carta->addListener([me](const SpriteEvent& ev) {
    if (ev.phase == "ended") me->onFastEnded();
  });
  carta->setSequence(rollFlingSequence(speed));
  carta->play();
}

void RollScene::onFastEnded() {
  carta->removeListener(paperListener);
  paperListener = 0;
  carta->setSequence("run_cartaRinculo");
  carta->play();
  RollScene* me = this;
  tmr_recoil = app.eng.after(10, [me] {
    me->tmr_recoil = 0;
    me->paperListener = me->carta->addListener([me](const SpriteEvent& ev) {
      if (ev.phase == "ended") me->onRecoilEnded();
    });
  });
}

void RollScene::onRecoilEnded() {
  fling = false;
  flingRunning = false;
  quickPullTouch = -1;
  carta->removeListener(paperListener);
  paperListener = 0;
  int place = carta->framePlace();
  carta->setSequence("run_carta");
  carta->setFrame(place);
  paperCount = place;
  rotolo->setSequence("run_rotolo_" + std::to_string(stage));
  app.eng.audio().stop(4);
}

void RollScene::onMetreFrame() {
  Engine& e = app.eng;
  if (gameOver) {
    e.cancel(metreFn);
    metreFn = 0;
    return;
  }
  bool changed = false;
  if (fling) {
    reel(reelMultiSnd);
    std::string s = carta->sequenceName();
    for (const FlingSpeed& f : kFlings)
      if (s == f.seq) {
        tenths += f.tenths;
        changed = true;
      }
  } else if (paperCount != 0 && paperCount % 3 == 0 && paperCount != lastCounted) {
    lastCounted = paperCount;
    ++tenths;
    changed = true;
  }
  if (changed) {
    displayMetri->setText(rollMetresText(tenths));
    keepApart(displayMetri, labelMetres, labelMetresLeft);
  }

  int r = (tenths + 5) / 10; // whole metres, halves up
  if (r % 5 == 0 && paperCount != lastCounted) {
    lastCounted = paperCount;
    // A head animation already under way plays on to its end.
    if (!nubikTestaR->isPlaying()) {
      nubikTestaR->setSequence("run_testa");
      nubikTestaR->play();
    }
  }
  if (stage < 9 && rollStageChanges(stage, r)) {
    ++stage;
    if (fling) {
      rotolo->setSequence("run_rotoloFast_" + std::to_string(stage));
      rotolo->play();
    } else {
      rotolo->setSequence("run_rotolo_" + std::to_string(stage));
    }
    carta->y += r < 200 ? 10.f : (r > 200 && r < 280) ? 5.f : 3.f;
  }
}

void RollScene::checkTime() {
  if (!clockTick(app, secondi, levelTime, startTime, displaySec)) endGame();
}

void RollScene::endGame() {
  Engine& e = app.eng;
  e.audio().stop(4);
  e.play(gongSnd);
  gameOver = true;
  e.cancel(clockFn);
  clockFn = 0;
  secondi = 0;
  displaySec->setText("00");

  // Lengths are compared in whole tenths, as the display shows them.
  int record = (int)std::llround(app.myTable.rotolo_Score * 10);
  e.print("record " + rollMetresText(record));
  e.print("score " + rollMetresText(tenths));
  if (tenths > record) {
    app.myTable.rotolo_Score = tenths / 10.0;
    app.save();
    recordShown = true;
  }
  ResultPlate r = showResult(app, view, recordShown, rollMetresText(tenths), rgb(0.16f, 0.37f, 0.85f));
  banner = r.banner;
  scorePlate = r.scorePlate;
  scoreText = r.scoreText;
}

void RollScene::leave() {
  if (left) return;
  left = true;
  Engine& e = app.eng;
  app.systemEvents.unregisterHandler();
  // Channel 4 stays silent until the next visit sets it again.
  e.audio().setVolume(4, 0);
  e.cancel(tmr_speed);
  e.cancel(tmr_recoil);
  e.cancel(clockFn);
  e.cancel(metreFn);
  tmr_speed = tmr_recoil = clockFn = metreFn = 0;
  if (carta) carta->removeSelf();

  leaveGame(app, Need::Felicita, gameOver, recordShown, secondi, levelTime);
}

void RollScene::onSystemEvent(const std::string& type) {
  if (type == kApplicationSuspend) leave();
}

void registerRoll(Nubik& app) {
  Nubik* a = &app;
  app.eng.addScene("scena_rotolo", [a](Engine&) { return std::make_unique<RollScene>(*a); });
  app.globalsHooks.push_back([a](nlohmann::json& g) {
    g["rotolo_Score"] = a->myTable.rotolo_Score;
    RollScene* r = rollScene(a->eng);
    if (!r) return;
    g["secondi"] = r->secondi;
    g["gameOver"] = r->gameOver;
    g["recordShown"] = r->recordShown;
    g["stage"] = r->stage;
    g["paperCount"] = r->paperCount;
    g["fling"] = r->fling;
    g["metres"] = r->tenths / 10.0;
  });
}

} // namespace nb

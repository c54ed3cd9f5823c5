#include "games/race.h"

#include <cmath>

#include "core/sequences.h"
#include "games/result.h"
#include "kit/back_key.h"
#include "kit/console.h"
#include "kit/placement.h"

namespace nb {

namespace {

// One cycle of each speed level, ms; "run_6" is 570, not 575.
constexpr double kRunTimes[21] = {700, 675, 650, 625, 600, 570, 550, 525, 500, 475, 450,
                                  425, 400, 375, 350, 325, 300, 275, 250, 225, 200};

} // namespace

std::vector<Sequence> raceRunSequences() {
  std::vector<Sequence> v;
  for (int i = 1; i <= 21; ++i) v.push_back(seqRange("run_" + std::to_string(i), 1, 18, kRunTimes[i - 1], 0));
  return v;
}

int raceSpeedLevel(double vInst) {
  int level = (int)std::floor(vInst * 2 + 0.5);
  return std::clamp(level, 2, 21);
}

RaceScene* raceScene(Engine& e) { return dynamic_cast<RaceScene*>(e.scene("scena_corsa")); }

void RaceScene::create() {
  Engine& e = app.eng;
  // The home scene is built afresh when the race is left.
  e.removeScene("menu");

  // The music on channel 2, the gong and the hop on any free channel.
  musicSnd = e.loadStream("music/StoryTime_LO.mp3");
  e.audio().setVolume(2, 0.5f);
  PlayOptions music;
  music.channel = 2;
  music.loops = -1;
  music.fadeInMs = 1000;
  e.play(musicSnd, music);
  gongSnd = e.loadSound("sounds/gong.mp3");
  hopSnd = e.loadSound("sounds/hophop.mp3");

  // The screen, back to front.
  // Past the canvas, the wall's colour above and the floor's below.
  Ref bg = newBackdrop(app, view, "imgs/background_corsa.jpg", 768, 1064, rgb255(214, 240, 254), rgb255(110, 177, 160));
  keepWhole(app, view, bg, kTrophyPoster, "trophyPoster");
  RaceScene* me = this;
  newBackKey(app, view, [me] { me->leave(true); });
  Ref monitor = e.newImage(view, "imgs/schermo.png", 408, 190);
  place(app, *monitor, 245, 190);
  monitor->name = "schermo";
  // The monitor's texts keep their places on it.
  displaySec = textAtLeft(app, view, "30", onPicture(*monitor, 85, 140), 80, "displaySec");
  textAtLeft(app, view, "sec", onPicture(*monitor, 205, 150), 60, "labelSec");
  displayMetri = textAtLeft(app, view, "0", onPicture(*monitor, 80, 220), 80, "displayMetri");
  labelMetres = textAtLeft(app, view, "meters", onPicture(*monitor, 220, 230), 60, "labelMetres");
  labelMetresLeft = labelMetres->x;

  swipeZone = e.newRect(view, 384, 724, 768, 600);
  swipeZone->isVisible = false;
  swipeZone->isHitTestable = true;
  swipeZone->name = "swipeZone";
  swipeZone->onTouch = [me](const TouchEvent& t) { return me->onSwipe(t); };

  // The clock runs from now, on whole seconds of the wall clock.
  secondi = levelTime = 30;
  startTime = app.now();
  checkTimeFn = e.onFrame([me] { me->checkTime(); });
  vInst = 1;

  // The belt and the runner.
  e.loadSheets({{&nastroImageSheet, "imgs/nastro.png"}, {&runImageSheet, "imgs/run.png"}});
  sequenceData_nastro = {seqRange("nastro_1", 1, 3, 400, 0)};
  sequenceData_run = raceRunSequences();
  nastro = e.newSprite(view, nastroImageSheet, sequenceData_nastro);
  nastro->name = "nastro";
  // The belt runs in the backdrop's treadmill: placed and scaled with it.
  placeOn(*bg, *nastro, 384, 532);
  nastro->setSequence("nastro_1");
  nastro->play();
  nubik = e.newSprite(view, runImageSheet, sequenceData_run);
  nubik->name = "nubik";
  place(app, *nubik, 384, 562);
  nubik->setSequence("run_1");
  nubik->play();
  speedFn = e.onFrame([me] { me->onSpeedFrame(); });
  startMetreTimer(2000);

  help = e.newImage(view, "imgs/corsa_help.png", 702, 135);
  place(app, *help, 384, 924);
  help->name = "corsa_help";

  uint64_t myId = id;
  Engine* eng = &e;
  app.systemEvents.registerHandler([eng, myId](const std::string& type) {
    RaceScene* r = raceScene(*eng);
    if (r && r->id == myId) r->onSystemEvent(type);
  });
}

void RaceScene::destroy() {
  // Only the race's own sounds stop; the others play on.
  Engine& e = app.eng;
  for (SoundRef* s : {&gongSnd, &hopSnd, &musicSnd}) {
    if (*s) e.audio().release(*s);
    s->reset();
  }
  runImageSheet = nastroImageSheet = nullptr;
}

bool RaceScene::onSwipe(const TouchEvent& t) {
  if (raceOver || left) return true;
  if (t.phase == Phase::Began) {
    if (helpShown && !trs_swipe) {
      TweenDef fade;
      fade.time = 500;
      fade.alpha = 0;
      RaceScene* me = this;
      fade.onComplete = [me] {
        me->trs_swipe = 0;
        me->helpShown = false;
        if (me->help) me->help->removeSelf();
      };
      trs_swipe = app.eng.tween(help, fade);
    }
    swipeStart = std::make_pair(t.x, t.y);
  } else if (t.phase == Phase::Moved && swipeStart) {
    checkSwipeDirection(t.x, t.y);
  }
  return true;
}

void RaceScene::checkSwipeDirection(float x, float y) {
  float dx = std::fabs(x - swipeStart->first), dy = std::fabs(y - swipeStart->second);
  if (!(dx > dy && dx > 300)) return;
  Engine& e = app.eng;
  e.cancel(tmrVel);
  vInst = std::min(11.0, vInst + 0.08);
  RaceScene* me = this;
  tmrVel = e.every(200, 0, [me](int) { me->decayTick(); });
}

void RaceScene::decayTick() {
  if (vInst > 1) vInst -= 0.5;
  if (vInst <= 1) {
    vInst = 1;
    app.eng.cancel(tmrVel);
    tmrVel = 0;
  }
}

void RaceScene::onSpeedFrame() {
  if (raceOver) return;
  int level = raceSpeedLevel(vInst);
  if (level == vRif) return;
  // The runner keeps her step across the change of pace.
  int place = nubik->framePlace();
  nubik->setSequence("run_" + std::to_string(level));
  nubik->setFrame(place);
  nubik->play();
  // The metre under way keeps the share of it already run, so a swipe
  // that changes the pace at every stroke still gains ground. The timer
  // started with the scene is only a stand-in until this first frame.
  const bool first = vRif == 1;
  vRif = level;
  const double period = 2000.0 / level;
  if (first) {
    startMetreTimer(period);
  } else {
    double left = std::clamp((metreDue - app.eng.nowMs()) / metrePeriod, 0.0, 1.0);
    startMetreTimer(period, left * period);
  }
}

void RaceScene::startMetreTimer(double periodMs, double firstMs) {
  Engine& e = app.eng;
  e.cancel(tmrSpazio);
  metrePeriod = periodMs;
  metreDue = e.nowMs() + (firstMs < 0 ? periodMs : firstMs);
  nextMetre();
}

void RaceScene::nextMetre() {
  // One metre at a time, each due a period after the one before.
  RaceScene* me = this;
  tmrSpazio = app.eng.after(metreDue - app.eng.nowMs(), [me] {
    me->metreDue += me->metrePeriod;
    me->nextMetre();
    me->metreTick();
  });
}

void RaceScene::metreTick() {
  ++metres;
  displayMetri->setText(std::to_string(metres));
  keepApart(displayMetri, labelMetres, labelMetresLeft);
  if (metres % 10 == 0 && hopFree) {
    hopFree = false;
    PlayOptions o;
    RaceScene* me = this;
    o.onComplete = [me](bool) { me->hopFree = true; };
    app.eng.play(hopSnd, o);
  }
}

void RaceScene::checkTime() {
  if (!clockTick(app, secondi, levelTime, startTime, displaySec)) endRace();
}

void RaceScene::endRace() {
  Engine& e = app.eng;
  // The gong, and nothing more is counted from here on.
  e.play(gongSnd);
  e.cancel(checkTimeFn);
  checkTimeFn = 0;
  e.cancel(tmrVel);
  e.cancel(tmrSpazio);
  tmrVel = tmrSpazio = 0;
  raceOver = true;
  secondi = 0;
  displaySec->setText("00");
  nubik->setSequence("run_1");
  nubik->play();

  int score = metres;
  double record = app.myTable.corsa_Score;
  e.print("record " + consoleNumber(record));
  e.print("score " + consoleNumber(score));
  if (score > record) {
    app.myTable.corsa_Score = score;
    app.save();
    recordShown = true;
  }
  // White, with a dark rim: it lies over Nubik's pale belly.
  ResultPlate r = showResult(app, view, recordShown, std::to_string(score), rgb(1, 1, 1), rgb(0.12f, 0.1f, 0.3f));
  banner = r.banner;
  scorePlate = r.scorePlate;
  scoreText = r.scoreText;
}

void RaceScene::leave(bool click) {
  // A suspend meeting a back press, or a press seen twice, leaves once.
  if (left) return;
  left = true;
  Engine& e = app.eng;
  (void)click; // the back key has played its click already
  app.systemEvents.unregisterHandler();
  e.cancel(tmrSpazio);
  e.cancel(tmrVel);
  if (trs_swipe) e.cancel(trs_swipe);
  if (help) help->removeSelf();
  e.cancel(speedFn);
  e.cancel(checkTimeFn);
  tmrSpazio = tmrVel = trs_swipe = speedFn = checkTimeFn = 0;

  leaveGame(app, Need::Enerigia, raceOver, recordShown, secondi, levelTime);
}

void RaceScene::onSystemEvent(const std::string& type) {
  if (type == kApplicationSuspend) leave(false);
}

void registerRace(Nubik& app) {
  Nubik* a = &app;
  app.eng.addScene("scena_corsa", [a](Engine&) { return std::make_unique<RaceScene>(*a); });
  app.globalsHooks.push_back([a](nlohmann::json& g) {
    g["corsa_Score"] = a->myTable.corsa_Score;
    RaceScene* r = raceScene(a->eng);
    if (!r) return;
    g["secondi"] = r->secondi;
    g["vInst"] = r->vInst;
    g["vRif"] = r->vRif;
    g["raceOver"] = r->raceOver;
    g["recordShown"] = r->recordShown;
  });
}

} // namespace nb

/*
 * Plays a looping sound over a night picture while a progress bar shrinks, then pays three needs
 * for the time spent. create sets up the music, the bar's timer and the suspend handler. The timer
 * ends in runOut, which only removes the bar; the back key and a suspend both end in endSleep,
 * which tells from the bar's presence which gains to pay.
 */
#include "care/sleep.h"

#include "core/lifecycle.h"
#include "kit/back_key.h"
#include "kit/placement.h"
#include "kit/progress_bar.h"

namespace nb {

SleepScene* sleepScene(Engine& e) { return dynamic_cast<SleepScene*>(e.scene("scena_dorme")); }

void SleepScene::create() {
  Engine& e = app.eng;
  e.removeScene("menu");

  // The lullaby, on channel 2 for as long as the scene lasts.
  nannaSnd = e.loadStream("music/carillon.mp3");
  e.audio().setVolume(2, 0.6f);
  PlayOptions o;
  o.channel = 2;
  o.loops = -1;
  nannaChannel = e.play(nannaSnd, o);

  // Past the canvas, the night sky's colour above and the floor's below.
  Ref bg = newBackdrop(app, view, "imgs/background_dorme.jpg", 768, 1064, rgb255(30, 42, 90), rgb255(65, 52, 98));
  keepWhole(app, view, bg, kNightLight, "nightLight");
  SleepScene* me = this;
  newBackKey(app, view, [me] { me->endSleep(); });
  nubikD = e.newImage(view, "imgs/dorme_sola.png", 449, 606);
  place(app, *nubikD, 384, 512);
  nubikD->name = "nubikD";

  // The track and the bar over it, anchored at their top-left corner.
  sleepBar = e.newGroup(view);
  sleepBar->name = "sleepBar";
  ProgressBar pb = newProgressBar(
      e, sleepBar, {384 - 250, 970, 500, 40, rgb(240 / 255.f, 222 / 255.f, 16 / 255.f), rgb(240 / 255.f, 79 / 255.f, 16 / 255.f)});
  baseBarra = pb.track;
  barra = pb.bar;
  tmr_sleep = runProgress(e, &barra, 300, 2, [me] { me->runOut(); });

  // The handler keeps the engine and this scene's id instead of this, and looks the scene up at
  // each event: once the scene is gone or replaced, the event is ignored.
  uint64_t myId = id;
  Engine* eng = &e;
  app.systemEvents.registerHandler([eng, myId](const std::string& type) {
    SleepScene* s = sleepScene(*eng);
    if (s && s->id == myId) s->onSystemEvent(type);
  });
}

void SleepScene::show(ScenePhase p) {
  if (p == ScenePhase::Will) app.eng.print("RIMOSSA SCENA MENU");
}

void SleepScene::destroy() {
  Engine& e = app.eng;
  if (nannaSnd) {
    if (nannaChannel > 0) e.audio().stop(nannaChannel);
    e.audio().release(nannaSnd);
  }
  nannaSnd.reset();
}

void SleepScene::runOut() {
  sleepBar->removeSelf();
  sleepBar = nullptr;
  app.eng.cancel(tmr_sleep);
  tmr_sleep = 0;
}

void SleepScene::endSleep() {
  // A second call, say a suspend after the back key, would pay the gains again.
  if (left) return;
  left = true;
  Engine& e = app.eng;
  // This works even when the suspend handler itself led here, since dispatch runs over a copy of
  // the listeners.
  app.systemEvents.unregisterHandler();
  e.cancel(tmr_sleep);
  tmr_sleep = 0;
  if (sleepBar) {
    // The share is read from the bar before its group goes.
    perc = sleepShare(barra->width, baseBarra->width);
    sleepBar->removeSelf();
    sleepBar = nullptr;
    // With 200 left of a track 500 wide, perc is 60 and the gains are 24, 18 and 12; perc is a
    // double, so fractions are kept.
    app.reward({{Need::Salute, 40 * perc / 100},
                {Need::Felicita, 30 * perc / 100},
                {Need::Enerigia, 20 * perc / 100}});
  } else {
    // The bar ran out: the bonus.
    app.reward({{Need::Salute, 40}, {Need::Felicita, 30}, {Need::Enerigia, 40}});
  }
  e.gotoScene("menu");
}

void SleepScene::onSystemEvent(const std::string& type) {
  if (type != kApplicationSuspend) return;
  app.eng.print("applicationSuspend dal DORMIRE");
  endSleep();
}

void registerSleep(Nubik& app) {
  Nubik* a = &app;
  app.eng.addScene("scena_dorme", [a](Engine&) { return std::make_unique<SleepScene>(*a); });
  app.globalsHooks.push_back([a](nlohmann::json& g) {
    SleepScene* s = sleepScene(a->eng);
    // Without a live sleep scene the hook adds no key.
    if (s) g["perc"] = s->perc;
  });
}

} // namespace nb

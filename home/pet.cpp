// Nubik on the home screen: her idle cycle, her touch reactions and the
// hand-back that every mode uses to give her back to the cycle.
//
// States: idling (an idle sequence plays, the idle listener attached),
// pausing (tmr_idle pending, no listener), reacting (a reaction plays, the
// reaction listener attached), taken over by a mode. At most one pause
// timer is pending: only the idle listener starts one, after detaching
// itself, and every reaction, mode and way out cancels it.
#include "home/home.h"
#include "kit/console.h"
#include "kit/placement.h"

namespace nb {

// Centres and sizes in canvas units at scale 1: _W/2 + 40, _H/2 - 330 and so on.
const std::array<TouchZone, 4> kTouchZones = {{
    {"antenneRect1", 424, 182, 130, 80, "nubik_antenne", &Nubik::nubik_antenneSnd},
    {"antenneRect2", 254, 192, 130, 80, "nubik_antenne", &Nubik::nubik_antenneSnd},
    {"occhi", 344, 282, 150, 70, "nubik_dito", &Nubik::nubik_ditoSnd},
    {"pancia", 339, 502, 120, 200, "nubik_risatina", &Nubik::nubik_risatinaSnd},
}};

static void placeLikePet(Nubik& app, const Ref& s) {
  place(app, *s, app._W / 2, app._H / 2 + 20);
}

Ref HomeScene::makePet() {
  Ref p = app.eng.newSprite(view, app.risataImageSheet, app.sequenceDataNubik);
  placeLikePet(app, p);
  p->name = "nubik";
  idleListener_ = reactionListener_ = 0;
  return p;
}

void HomeScene::startPet() {
  Engine& e = app.eng;
  app.randomCount = 0;

  nubik = makePet();
  nubik->setSequence("nubik_idle1_3");
  attachIdle();
  nubik->play();

  // Started with the pet so that it runs in step with her first sequence.
  nubikTesta = e.newSprite(view, idle_TristeImageSheet, sequenceDataNubikTriste);
  placeLikePet(app, nubikTesta);
  nubikTesta->name = "nubikTesta";
  nubikTesta->setSequence("nubik_idle1_3TestaTrite");
  nubikTesta->isVisible = false;
  nubikTesta->play();

  e.print("scX " + consoleNumber(app.scX));
  e.print("scY " + consoleNumber(app.scY));

  // The zones are given for her picture at its own size; on her scaled
  // picture they keep their place on her, at the scaled offset from her
  // middle and at the scaled size, and grow to a fingertip where they can.
  zones.clear();
  const PictureScale sc = pictureScale(app);
  for (const TouchZone& z : kTouchZones) {
    Ref r = e.newRect(view, nubik->x + (z.x - nubik->x) * sc.x, nubik->y + (z.y - nubik->y) * sc.y, z.w * sc.x,
                      z.h * sc.y);
    r->fill = rgb(1, 1, 1, 0);
    r->isHitTestable = true;
    r->name = z.name;
    const TouchZone* zp = &z;
    r->onTouch = [this, zp](const TouchEvent& t) { return onPetTouch(t, *zp); };
    zones.push_back(r);
  }
  growTouchTargets(zones, (float)app.fingerW, (float)app.fingerH);
}

void HomeScene::attachIdle() {
  if (idleListener_) return;
  idleListener_ = nubik->addEndListener([this](const SpriteEvent& ev) {
    if (ev.phase == "ended") onIdleEnded();
  });
}

void HomeScene::detachIdle() {
  if (nubik && idleListener_) nubik->removeListener(idleListener_);
  idleListener_ = 0;
}

void HomeScene::cancelIdlePause() {
  app.eng.cancel(tmr_idle);
  tmr_idle = 0;
}

void HomeScene::onIdleEnded() {
  detachIdle();
  if (++app.randomCount > (int)randomList.size()) app.randomCount = 1;
  int pause = app.eng.random(1000, 1500); // ms; the last frame stays on screen
  tmr_idle = app.eng.after(pause, [this] {
    tmr_idle = 0;
    attachIdle();
    std::string seq = "nubik_idle1_" + std::to_string(randomList[app.randomCount - 1]);
    nubik->setSequence(seq);
    nubik->play();
    if (app.sonoTriste) {
      nubikTesta->setSequence(seq + "TestaTrite");
      nubikTesta->play();
    }
  });
}

bool HomeScene::onPetTouch(const TouchEvent& t, const TouchZone& z) {
  if (t.phase != Phase::Began) return true;
  // Refused while she is sad or a mode is open; the touch goes to nothing beneath.
  if (app.sonoTriste || !homeControls->isVisible) return true;
  cancelIdlePause();
  detachIdle();
  settleGift(); // a gift she was still taking is cut off here
  if (nubik->sequenceName() == z.reaction) return true; // the running reaction goes on
  if (reactionListener_) nubik->removeListener(reactionListener_);
  reactionListener_ = nubik->addEndListener([this](const SpriteEvent& ev) {
    if (ev.phase == "ended") onReactionEnded();
  });
  app.eng.play(app.*z.sound);
  // A reaction that was running is cut off without an "ended" event.
  nubik->setSequence(z.reaction);
  nubik->play();
  return true;
}

void HomeScene::onReactionEnded() {
  nubik->removeListener(reactionListener_);
  reactionListener_ = 0;
  app.randomCount = 0;
  nubik->setSequence("nubik_idle1_2");
  attachIdle();
  nubik->play();
}

void HomeScene::sadLookTakesOver() {
  if (!nubik || !nubikTesta || !nubik->sprite || !nubikTesta->sprite) return;
  if (reactionListener_) {
    onReactionEnded(); // "nubik_idle1_2" from its first frame
  } else if (!idleListener_ && !tmr_idle) {
    return; // a mode has her
  }
  // Idling, or pausing on the last frame of the sequence that finished.
  nubikTesta->setSequence(nubik->sequenceName() + "TestaTrite");
  nubikTesta->setFrame(nubik->framePlace());
  nubikTesta->sprite->elapsed = nubik->sprite->elapsed;
  nubikTesta->sprite->pass = nubik->sprite->pass;
  if (nubik->isPlaying()) nubikTesta->play();
}

void HomeScene::resumeIdle() {
  cancelIdlePause();
  nubik->setSequence("nubik_idle1_3");
  attachIdle();
  nubik->play();
  if (app.sonoTriste) {
    nubikTesta->setSequence("nubik_idle1_3TestaTrite");
    nubikTesta->isVisible = true;
    nubikTesta->play();
    nubikTesta->toFront();
  }
}

void HomeScene::resumeIdleNewSprite() {
  cancelIdlePause();
  settleGift();
  if (nubik) nubik->removeSelf(); // drops whatever listeners a mode left on it
  nubik = makePet();              // on top of everything in the scene
  resumeIdle();
}

} // namespace nb

namespace nb {

void HomeScene::takeOverPet() {
  cancelIdlePause();
  detachIdle();
  if (nubik && reactionListener_) nubik->removeListener(reactionListener_);
  reactionListener_ = 0;
  settleGift();
}

void HomeScene::settleGift() {
  if (!gift.pay) return;
  PendingGift g = std::move(gift);
  gift = {};
  if (g.pet && g.listener) g.pet->removeListener(g.listener);
  g.pay();
}

} // namespace nb

// The phone: the bar's phone key slides a toy keypad in. Any number of up
// to nine digits gives the busy tone, but "321564534" rings: the keypad
// slides away, an arm brings the receiver, Nubik picks it up, says hello,
// listens, laughs and hangs up, and the home screen comes back. The back key
// ends the mode at any moment. Nothing is saved.
//
// States: Closed -> Opening (keypad sliding in, keys live, no back key) ->
// Dialing -> Ringing (keys locked) -> Answering -> Listening -> Laughing ->
// Hanging up -> Closed; the back key leads to Closed from every state after
// Opening. The keys work only while the phone is open and no call is placed.
#include "core/sequences.h"
#include "home/home.h"
#include "kit/back_key.h"
#include "kit/placement.h"

namespace nb {

namespace {

constexpr const char* kRightNumber = "321564534";
constexpr size_t kMaxDigits = 9;
constexpr float kClosedX = 800, kArmOut = -250, kArmIn = 100;

// A tone the phone may have to stop: its channel is kept only while this
// very play is on it. Its completion (played out, stopped or replaced)
// forgets the channel, so a stop never reaches a later sound there.
struct Tone {
  int channel = 0;
  uint64_t play = 0; // which play the channel belongs to
};

class PhoneMode : public HomeMode {
public:
  using HomeMode::HomeMode;

  void load() override;
  void build() override;
  void open(const TouchEvent& t) override;
  bool isOpen() const override { return open_; }
  void destroy() override;
  void globals(nlohmann::json& g) const override {
    g["callPlaced"] = callPlaced;
    g["keyToneIndex"] = keyToneIndex;
  }

private:
  void onKey(const std::string& nome);
  void placeCall();
  void answer();
  void onAnswerEvent(const SpriteEvent& ev);
  void laugh();
  void manageTel();
  void aggancia(const SpriteEvent& ev);
  void closePhone();
  void endMode();
  bool handsetGreen() const { return tel->sequenceName() == "tel_verde"; }
  void slideArm(float x, double ms, double delay, std::function<void()> done = {});

  void playTone(Tone& t, const SoundRef& s);
  void stopTone(Tone& t);

  std::vector<Sequence> sequenceData_AccTel;
  Ref keypadGroup, keypad, displayNum, tel, phoneArm;
  std::vector<Ref> keys;
  bool open_ = false;
  bool callPlaced = false;
  int keyToneIndex = 0; // 1..6 once a digit has sounded; kept across openings
  Ref backKey;
  Handle callTimer = 0, stepTimer = 0, armSlide = 0, keypadSlide = 0;
  uint64_t answerListener = 0, telListener = 0, agganciaListener = 0;
  Tone freeChannel, busyChannel, helloChannel, rispChannel;
  uint64_t plays_ = 0;
};

void PhoneMode::load() {
  const char* names[] = {"braccio_SI", "braccio_NO", "tastiera", "tel_rosso", "tel_verde"};
  sequenceData_AccTel.clear();
  for (int i = 0; i < 5; ++i) sequenceData_AccTel.push_back(seqStill(names[i], i + 1));
}

void PhoneMode::build() {
  Nubik& app = home.app;
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  const float kx = app._W / 2 + 20, ky = app._H - 1024 / 2.0f + 44; // (404, 556)

  keypadGroup = e.newGroup(home.view);
  keypadGroup->name = "keypadGroup";
  keypadGroup->x = kClosedX;

  keypad = e.newSprite(keypadGroup, home.AccTelImageSheet, sequenceData_AccTel);
  keypad->setSequence("tastiera");
  keypad->name = "keypad";
  place(app, *keypad, kx, ky);

  displayNum = e.newText(keypadGroup, "", kx, ky - 246 * sc.y, "LiquidCrystal-Bold", 50);
  displayNum->name = "displayNum";
  displayNum->fill = rgb(0, 0, 0);
  displayNum->anchorX = 0; // the number grows to the right of x
  displayNum->align = -1;
  applyScale(app, *displayNum);

  tel = e.newSprite(keypadGroup, home.AccTelImageSheet, sequenceData_AccTel);
  tel->setSequence("tel_rosso");
  tel->name = "tel";
  place(app, *tel, kx, ky - 2 * sc.y);

  // Filled column by column.
  const char* nomi[12] = {"1", "4", "7", "tel", "2", "5", "8", "0", "3", "6", "9", "canc"};
  keys.clear();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) {
      std::string nome = nomi[c * 4 + r];
      Ref k = e.newRect(keypadGroup, kx + 15 * sc.x + 112 * sc.x * c, ky - 158 * sc.y + 106 * sc.y * r, 82, 82);
      applyScale(app, *k);
      k->fill = rgb(1, 1, 1, 0);
      k->isHitTestable = true;
      k->name = "key_" + nome;
      k->onTouch = [this, nome](const TouchEvent& t) {
        if (t.phase == Phase::Began) onKey(nome);
        return true;
      };
      keys.push_back(k);
    }
  growTouchTargets(keys, (float)app.fingerW, (float)app.fingerH);

  phoneArm = e.newSprite(home.view, home.AccTelImageSheet, sequenceData_AccTel);
  phoneArm->setSequence("braccio_SI");
  phoneArm->name = "phoneArm";
  place(app, *phoneArm, kArmOut, app._H / 2 - 40);
}

void PhoneMode::destroy() {
  open_ = false;
  keypadGroup = keypad = displayNum = tel = phoneArm = backKey = nullptr;
  keys.clear();
}

void PhoneMode::playTone(Tone& t, const SoundRef& s) {
  const uint64_t mine = ++plays_;
  Tone* slot = &t;
  PlayOptions o;
  o.onComplete = [slot, mine](bool) {
    if (slot->play == mine) *slot = {};
  };
  int ch = home.app.eng.play(s, o);
  t = ch ? Tone{ch, mine} : Tone{};
}

void PhoneMode::stopTone(Tone& t) {
  if (t.channel) home.app.eng.audio().stop(t.channel);
  t = {};
}

void PhoneMode::open(const TouchEvent&) {
  Nubik& app = home.app;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  home.fadeMusicOut(); // silent while the phone is open

  home.homeControls->isVisible = false;
  keypadGroup->toFront();
  open_ = true;
  callPlaced = false;
  displayNum->setText("");
  tel->setSequence("tel_rosso");

  e.cancel(keypadSlide); // a slide-out of the last close may still run
  TweenDef d;
  d.x = 0;
  d.time = 300;
  d.delay = 200;
  d.onComplete = [this] {
    keypadSlide = 0;
    backKey = newBackKey(home.app, home.view, [this] { closePhone(); });
  };
  keypadSlide = e.tween(keypadGroup, d);
}

void PhoneMode::onKey(const std::string& nome) {
  if (!open_ || callPlaced) return;
  Nubik& app = home.app;
  Engine& e = app.eng;
  std::string num = displayNum->text;
  if (nome.size() == 1 && nome[0] >= '0' && nome[0] <= '9') {
    if (num.size() >= kMaxDigits) return; // a tenth digit: no tone, no change
    displayNum->setText(num + nome);
    stopTone(freeChannel);
    stopTone(busyChannel);
    keyToneIndex = keyToneIndex % 6 + 1;
    e.play(app.tastoSnd(keyToneIndex));
    tel->setSequence("tel_verde");
  } else if (nome == "canc") {
    stopTone(freeChannel);
    stopTone(busyChannel);
    e.play(app.clickSnd);
    if (!num.empty()) num.pop_back();
    displayNum->setText(num);
    if (!num.empty()) tel->setSequence("tel_verde");
  } else if (nome == "tel") {
    stopTone(freeChannel);
    stopTone(busyChannel);
    e.play(app.clickSnd);
    if (!handsetGreen()) {
      displayNum->setText("");
    } else if (num == kRightNumber) {
      placeCall();
      tel->setSequence("tel_rosso");
    } else {
      playTone(busyChannel, app.telBusySnd);
      tel->setSequence("tel_rosso"); // the digits stay
    }
  }
  if (displayNum->text.empty()) tel->setSequence("tel_rosso");
}

void PhoneMode::slideArm(float x, double ms, double delay, std::function<void()> done) {
  Engine& e = home.app.eng;
  e.cancel(armSlide);
  TweenDef d;
  d.x = x;
  d.time = ms;
  d.delay = delay;
  d.onComplete = [this, done = std::move(done)] {
    armSlide = 0;
    if (done) done();
  };
  armSlide = e.tween(phoneArm, d);
}

void PhoneMode::placeCall() {
  Nubik& app = home.app;
  Engine& e = app.eng;
  callPlaced = true;
  playTone(freeChannel, app.telFreeSnd);
  e.cancel(keypadSlide);
  TweenDef d;
  d.x = kClosedX;
  d.time = 300;
  d.delay = 600;
  d.onComplete = [this] { keypadSlide = 0; };
  keypadSlide = e.tween(keypadGroup, d);
  phoneArm->setSequence("braccio_SI");
  callTimer = e.after(3500, [this] {
    callTimer = 0;
    slideArm(kArmIn, 200, 0, [this] { answer(); });
  });
}

void PhoneMode::answer() {
  Nubik& app = home.app;
  if (app.sonoTriste) home.nubikTesta->isVisible = false;
  home.takeOverPet();
  Ref pet = home.nubik;
  answerListener = pet->addListener([this](const SpriteEvent& ev) { onAnswerEvent(ev); });
  pet->setSequence("nubik_risponde");
  pet->play();
}

void PhoneMode::onAnswerEvent(const SpriteEvent& ev) {
  Nubik& app = home.app;
  Ref pet = home.nubik;
  if (ev.phase == "next" && pet->sequenceName() == "nubik_risponde") {
    int f = pet->framePlace();
    if (f == 5) { // she has the receiver
      phoneArm->setSequence("braccio_NO");
      slideArm(kArmOut, 200, 0);
    } else if (f == 6) {
      stopTone(freeChannel);
      playTone(helloChannel, app.helloSnd);
      pet->setSequence("nubik_ascolta");
      pet->play();
      stepTimer = app.eng.after(3000, [this] {
        stepTimer = 0;
        laugh();
      });
    }
  } else if (ev.phase == "ended") {
    // The end of the listening: she holds its last frame until the laugh.
    pet->removeListener(answerListener);
    answerListener = 0;
  }
}

void PhoneMode::laugh() {
  Nubik& app = home.app;
  Ref pet = home.nubik;
  if (answerListener) pet->removeListener(answerListener);
  answerListener = 0;
  telListener = pet->addListener([this](const SpriteEvent& ev) {
    if (ev.phase == "ended") manageTel();
  });
  pet->setSequence("nubik_ride");
  pet->play();
  int nRisp = app.eng.random(1, 4);
  const SoundRef* risp[4] = {&app.rips_1Snd, &app.rips_2Snd, &app.rips_3Snd, &app.rips_4Snd};
  playTone(rispChannel, *risp[nRisp - 1]);
}

void PhoneMode::manageTel() {
  home.nubik->removeListener(telListener);
  telListener = 0;
  stepTimer = home.app.eng.after(100, [this] {
    stepTimer = 0;
    Ref pet = home.nubik;
    agganciaListener = pet->addListener([this](const SpriteEvent& ev) { aggancia(ev); });
    pet->setSequence("nubik_aggancia");
    pet->play();
    phoneArm->setSequence("braccio_NO");
    slideArm(kArmIn, 200, 0);
  });
}

void PhoneMode::aggancia(const SpriteEvent& ev) {
  Ref pet = home.nubik;
  if (ev.phase == "next" && pet->framePlace() == 4) { // the arm has the receiver back
    phoneArm->setSequence("braccio_SI");
    slideArm(kArmOut, 200, 50);
  } else if (ev.phase == "ended") {
    home.fadeMusicBack();
    pet->removeListener(agganciaListener);
    agganciaListener = 0;
    if (backKey) backKey->removeSelf();
    backKey = nullptr;
    endMode();
    home.homeControls->isVisible = true;
    home.resumeIdle();
  }
}

void PhoneMode::closePhone() {
  Nubik& app = home.app;
  Engine& e = app.eng;
  // (the click has played)
  home.fadeMusicBack();
  e.cancel(armSlide);
  armSlide = 0;
  e.cancel(keypadSlide);
  keypadSlide = 0;
  stopTone(freeChannel);
  stopTone(busyChannel);
  stopTone(rispChannel);
  stopTone(helloChannel);
  e.cancel(callTimer);
  e.cancel(stepTimer);
  callTimer = stepTimer = 0;
  home.cancelIdlePause();
  if (backKey) backKey->removeSelf();
  backKey = nullptr;
  // The keys are dead from here on, through the slide-out.
  endMode();
  TweenDef d;
  d.x = kClosedX;
  d.time = 200;
  d.onComplete = [this] { keypadSlide = 0; };
  keypadSlide = e.tween(keypadGroup, d);
  e.cancel(armSlide);
  phoneArm->x = kArmOut;
  // The new sprite drops whatever call handler the old one carried.
  home.resumeIdleNewSprite();
  answerListener = telListener = agganciaListener = 0;
  home.homeControls->isVisible = true;
}

void PhoneMode::endMode() { open_ = false; }

} // namespace

std::unique_ptr<HomeMode> makePhoneMode(HomeScene& h) { return std::make_unique<PhoneMode>(h); }

} // namespace nb

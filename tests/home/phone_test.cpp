// The phone: the keypad, the call to the right number frame by frame, the
// busy tone, the key tones' rotation, and the back key in every state.
#include <map>

#include "tests/support/home_fixture.h"

using namespace nbtest;

namespace {

const char* kCallSounds[] = {"sounds/tel_libero.mp3", "sounds/tel_occupato.mp3", "sounds/telefono/hello.mp3",
                             "sounds/telefono/a_ha.mp3", "sounds/telefono/m_mh.mp3", "sounds/telefono/mh3.mp3",
                             "sounds/telefono/risatina.mp3"};
const char* kCallSequences[] = {"nubik_risponde", "nubik_ascolta", "nubik_ride", "nubik_aggancia"};

} // namespace

class PhoneTest : public HomeTest {
protected:
  void openPhone() {
    tap(688, 442);
    ms(500); // the keypad is in and the back key shown
  }
  void press(const std::string& nome) { tapObj("key_" + nome); }
  void dial(const std::string& digits) {
    for (char c : digits) press(std::string(1, c));
  }
  std::string display() { return obj("displayNum")->text; }
  std::string handset() { return obj("tel")->sequenceName(); }
  int callSounds() {
    int n = 0;
    for (const char* s : kCallSounds) n += sounding(s);
    return n;
  }
  float musicVolume() { return eng().audio().getVolume(1); }
  bool inCall() {
    for (const char* s : kCallSequences)
      if (pet()->sequenceName() == s) return true;
    return false;
  }
  // The channel of the newest key tone, 0 when none sounds.
  int keyToneChannel() {
    int ch = 0;
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.playing && c.path.find("/sounds/tasto_") != std::string::npos) ch = c.channel;
    return ch;
  }
};

TEST_F(PhoneTest, KeypadLaidOutForTheScreen) {
  for (auto [w, h] : {std::pair{768, 1024}, std::pair{640, 1136}, std::pair{1536, 2048}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    screenW = w, screenH = h;
    launch();
    const float sx = this->sx(), sy = this->sy();
    EXPECT_EQ(obj("keypadGroup")->x, 800);
    EXPECT_EQ(obj("phoneArm")->x, -250);
    openPhone();
    EXPECT_EQ(obj("keypadGroup")->x, 0);
    EXPECT_FALSE(home().homeControls->isVisible);
    Ref pad = obj("keypad");
    EXPECT_EQ(pad->x, 404);
    EXPECT_EQ(pad->y, 556);
    EXPECT_FLOAT_EQ(pad->xScale, sx);
    EXPECT_FLOAT_EQ(obj("displayNum")->y, 556 - 246 * sy);
    EXPECT_FLOAT_EQ(obj("tel")->y, 556 - 2 * sy);
    const char* rows[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"tel", "0", "canc"}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) {
        Ref k = obj(std::string("key_") + rows[r][c]);
        EXPECT_FLOAT_EQ(k->x, 404 + 15 * sx + 112 * sx * c) << rows[r][c];
        EXPECT_FLOAT_EQ(k->y, 556 - 158 * sy + 106 * sy * r) << rows[r][c];
        Bounds b = k->contentBounds();
        EXPECT_NEAR(b.xMax - b.xMin, 82 * sx, 1e-3) << rows[r][c];
      }
    // Each zone answers a touch at its own centre.
    dial("3215");
    EXPECT_EQ(display(), "3215");
    Ref back = obj("backKey");
    EXPECT_FLOAT_EQ(back->xScale, sx);
    TearDown();
  }
}

// The right number, frame by frame; sad, so the sad head goes and comes back.
TEST_F(PhoneTest, ACallFromRingToHangUp) {
  screenW = 1536, screenH = 2048;
  launch([](Record& r) { r.levelFame = r.levelSalute = r.levelEnerigia = r.levelFelicita = 40; });
  ASSERT_TRUE(app().sonoTriste);
  int count = -1; // the idle order's place when she answers
  const float music = musicVolume();
  openPhone();
  EXPECT_FLOAT_EQ(musicVolume(), 0);
  dial("321564534");
  EXPECT_EQ(display(), "321564534");
  EXPECT_EQ(handset(), "tel_verde");
  EXPECT_EQ(app().globals()["keyToneIndex"], 3); // 1..6, then 1, 2, 3

  eng().touch(Phase::Began, 1, 404 + 15 * sx(), 556 - 158 * sy() + 318 * sy()); // "tel"
  frame();
  const double t0 = eng().nowMs();
  EXPECT_TRUE(app().globals()["callPlaced"].get<bool>());
  EXPECT_EQ(handset(), "tel_rosso");
  EXPECT_EQ(sounding("sounds/tel_libero.mp3"), 1);
  up(0, 0);

  std::map<std::string, double> first; // what happened, when (ms after "tel")
  auto mark = [&](const std::string& what, bool now) {
    if (now && !first.count(what)) first[what] = eng().nowMs() - t0;
  };
  bool headHiddenInCall = true;
  float lastArm = obj("phoneArm")->x;
  while (eng().nowMs() - t0 < 10500) {
    frame();
    Ref arm = obj("phoneArm");
    mark("keypad leaves", obj("keypadGroup")->x > 0);
    mark("keypad gone", obj("keypadGroup")->x == 800);
    mark("arm in", arm->x == 100 && arm->sequenceName() == "braccio_SI");
    mark("arm leaves", arm->x < lastArm && arm->sequenceName() == "braccio_NO");
    mark("hello", sounding("sounds/telefono/hello.mp3") == 1);
    if (!first.count("nubik_risponde") && pet()->sequenceName() == "nubik_risponde") count = app().randomCount;
    for (const char* s : kCallSequences) mark(s, pet()->sequenceName() == s);
    mark("answer", sounding("sounds/telefono/a_ha.mp3") + sounding("sounds/telefono/m_mh.mp3") +
                       sounding("sounds/telefono/mh3.mp3") + sounding("sounds/telefono/risatina.mp3") ==
                   1);
    mark("receiver back", first.count("nubik_aggancia") && arm->sequenceName() == "braccio_SI");
    mark("home", home().homeControls->isVisible);
    if (inCall()) headHiddenInCall &= !home().nubikTesta->isVisible;
    lastArm = arm->x;
  }
  const std::pair<const char*, double> timeline[] = {
      {"keypad leaves", 617},   {"keypad gone", 900},   {"arm in", 3700},          {"nubik_risponde", 3700},
      {"arm leaves", 4157},     {"hello", 4271},        {"nubik_ascolta", 4271},
      {"nubik_ride", 7271},     {"answer", 7271},       {"nubik_aggancia", 8671},  {"receiver back", 9014},
      {"home", 9471},
  };
  for (auto& [what, at] : timeline) {
    ASSERT_TRUE(first.count(what)) << what << " never happened";
    // Frame events fall on frame boundaries; a sprite started by a timer
    // takes its first step in that same frame.
    EXPECT_NEAR(first[what], at, 3 * kFrameMs) << what;
  }
  EXPECT_TRUE(headHiddenInCall);
  // Home again: idling from "nubik_idle1_3" in the old order, sad head back,
  // the arm away, the music back at its old volume.
  EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
  EXPECT_EQ(app().randomCount, count);
  EXPECT_EQ(sounding("sounds/tel_libero.mp3"), 0);
  EXPECT_TRUE(home().nubikTesta->isVisible);
  EXPECT_EQ(obj("phoneArm")->x, -250);
  EXPECT_EQ(eng().find("backKey"), nullptr);
  EXPECT_FLOAT_EQ(musicVolume(), music);
  EXPECT_EQ(callSounds(), 0);
}

TEST_F(PhoneTest, WrongNumbersCancAndTheTenthDigit) {
  launch();
  openPhone();
  // "canc" on an empty display: the click, nothing else.
  press("canc");
  EXPECT_EQ(display(), "");
  EXPECT_EQ(handset(), "tel_rosso");
  EXPECT_EQ(sounding("sounds/click_2.mp3"), 1);

  // A wrong number: busy, digits kept, handset red; "tel" again clears.
  dial("12");
  EXPECT_EQ(handset(), "tel_verde");
  press("tel");
  EXPECT_EQ(sounding("sounds/tel_occupato.mp3"), 1);
  EXPECT_EQ(display(), "12");
  EXPECT_EQ(handset(), "tel_rosso");
  EXPECT_FALSE(app().globals()["callPlaced"].get<bool>());
  press("tel");
  EXPECT_EQ(display(), "");
  EXPECT_EQ(sounding("sounds/tel_occupato.mp3"), 0);

  // A digit after a wrong number extends it and silences the busy tone.
  dial("45");
  press("tel");
  EXPECT_EQ(sounding("sounds/tel_occupato.mp3"), 1);
  press("6");
  EXPECT_EQ(display(), "456");
  EXPECT_EQ(handset(), "tel_verde");
  EXPECT_EQ(sounding("sounds/tel_occupato.mp3"), 0);
  // "canc" that empties the display turns the handset red.
  press("canc");
  press("canc");
  EXPECT_EQ(display(), "4");
  EXPECT_EQ(handset(), "tel_verde");
  press("canc");
  EXPECT_EQ(display(), "");
  EXPECT_EQ(handset(), "tel_rosso");

  // Nine digits at most; the tenth makes no tone and leaves the rotation.
  dial("987654321");
  const int index = app().globals()["keyToneIndex"];
  ms(400); // every key tone is over
  press("0");
  EXPECT_EQ(display(), "987654321");
  EXPECT_EQ(keyToneChannel(), 0);
  EXPECT_EQ(app().globals()["keyToneIndex"], index);

  // A suspend leaves the phone open.
  host->suspend();
  host->resume();
  frames(2);
  EXPECT_EQ(obj("keypadGroup")->x, 0);
  EXPECT_EQ(display(), "987654321");
  EXPECT_TRUE(eng().find("backKey") != nullptr);
}

TEST_F(PhoneTest, KeyTonesRotateAcrossOpenings) {
  launch();
  auto lastTone = [&] {
    int ch = keyToneChannel();
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.channel == ch) return c.path.substr(c.path.rfind('/') + 1);
    return std::string();
  };
  openPhone();
  std::vector<std::string> heard;
  for (char d : std::string("1234")) {
    press(std::string(1, d));
    heard.push_back(lastTone());
  }
  tapObj("backKey");
  ms(300);
  openPhone();
  EXPECT_EQ(display(), "");
  EXPECT_EQ(handset(), "tel_rosso");
  for (char d : std::string("567")) {
    press(std::string(1, d));
    heard.push_back(lastTone());
  }
  const std::vector<std::string> want = {"tasto_1.mp3", "tasto_2.mp3", "tasto_3.mp3", "tasto_4.mp3",
                                         "tasto_5.mp3", "tasto_6.mp3", "tasto_1.mp3"};
  EXPECT_EQ(heard, want);
}

// The back key, at each moment of a call: silence, no step left, Nubik a
// new idling sprite, the arm gone at once, the music on its way back.
TEST_F(PhoneTest, BackKeyAtEveryStateOfACall) {
  struct Case {
    const char* state;
    double after; // ms after "tel"; -1: before any call; -2: after a wrong number's busy tone
  } cases[] = {{"dialing", -1},  {"ringing", 300},  {"ringing, keypad away", 2000}, {"answering", 3900},
               {"listening", 5000}, {"laughing", 7500}, {"hanging up", 8900}, {"wrong number", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    launch();
    openPhone();
    if (c.after == -2) {
      dial("12");
      ms(400);
      press("tel");
      ms(3000); // the busy tone is over
    }
    dial("321564534");
    if (c.after >= 0) {
      press("tel");
      ms(c.after);
    }
    Ref oldPet = pet();
    tapObj("backKey");
    EXPECT_EQ(callSounds(), 0);
    // Silencing the call's tones leaves alone a sound that took the channel
    // of a tone already over: here the back key's own click.
    EXPECT_EQ(sounding("sounds/click_2.mp3"), 1);
    EXPECT_EQ(obj("phoneArm")->x, -250);
    EXPECT_NE(pet(), oldPet);
    EXPECT_EQ(pet()->sequenceName(), "nubik_idle1_3");
    EXPECT_TRUE(pet()->isPlaying());
    EXPECT_TRUE(home().homeControls->isVisible);
    EXPECT_EQ(eng().find("backKey"), nullptr);
    ms(250);
    EXPECT_EQ(obj("keypadGroup")->x, 800);
    // Nothing of the call comes later (its next step would be at most
    // 3.5 s away).
    bool later = false;
    for (int i = 0; i < 270; ++i) {
      frame();
      later |= inCall() || callSounds() > 0 || obj("phoneArm")->x != -250 || !home().homeControls->isVisible;
    }
    EXPECT_FALSE(later);
    EXPECT_NEAR(musicVolume(), 0.4f, 1e-4);
    TearDown();
  }
}

// After the back key the keypad slides out for 200 ms; its keys are dead.
TEST_F(PhoneTest, KeysAreDeadWhileTheKeypadSlidesOut) {
  launch();
  openPhone();
  dial("321564534");
  const int index = app().globals()["keyToneIndex"];
  tapObj("backKey");
  // "tel" follows the keypad as it goes: a press on it places nothing.
  press("tel");
  press("5");
  EXPECT_LT(obj("keypadGroup")->x, 800);
  EXPECT_FALSE(app().globals()["callPlaced"].get<bool>());
  EXPECT_EQ(app().globals()["keyToneIndex"], index);
  EXPECT_EQ(callSounds(), 0);
  ms(5000);
  EXPECT_FALSE(inCall());
  EXPECT_EQ(obj("phoneArm")->x, -250);
}

// Reopened while the music is still fading back from the last close: the
// saved volume is where that fade is going, and the music ends up there.
TEST_F(PhoneTest, ReopenedDuringTheFadeBackTheMusicReturnsToItsOldVolume) {
  struct Case {
    const char* mode;
    float kx, ky;
  } cases[] = {{"phone", 688, 442}, {"talk-back", 688, 322}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    launch();
    tap(c.kx, c.ky);
    ms(600);
    EXPECT_FLOAT_EQ(musicVolume(), 0);
    tapObj("backKey");
    ms(300);
    EXPECT_GT(musicVolume(), 0.1f);
    EXPECT_LT(musicVolume(), 0.3f);
    tap(c.kx, c.ky);
    EXPECT_NEAR(app().globals()["vol_1"].get<double>(), 0.4, 1e-6);
    ms(600);
    tapObj("backKey");
    ms(700);
    EXPECT_NEAR(musicVolume(), 0.4f, 1e-6);
    TearDown();
  }
}

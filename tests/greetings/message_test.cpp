// The voice message on the card, and the card saved and sent.
#include "tests/support/card_fixture.h"

#include <cstring>

#include "engine/render/picture.h"

using namespace cardtest;

namespace {

std::string expectedBody() {
  return "<html><body>Created with 'Nubik' app. Download it now !<br><a href=\"https://nubik.example/ios\">iOS "
         "version</a><br><a href=\"https://nubik.example/android\">Android version</a></body></html>";
}

} // namespace

class MessageTest : public CardTest {
protected:
  void record(double t) {
    tapObj("micBtn");
    ms(t);
    tapObj("micBtn");
  }
  std::string recording() { return (docs / app().dataFileName).string(); }
  int channelOf(const std::string& path) {
    for (const ChannelInfo& c : eng().audio().channelsInfo())
      if (c.path == path) return c.channel;
    return 0;
  }
  // The last mail's attachments as "name type".
  std::vector<std::string> attachments() {
    std::vector<std::string> out;
    if (plat->mails.empty()) return out;
    for (auto& a : plat->mails.back().req.attachments)
      out.push_back(a.path.substr(a.path.find_last_of('/') + 1) + " " + a.type);
    return out;
  }
};

TEST_F(MessageTest, StoppedByTouchByTheBarAndBySuspend) {
  open({640, 1136, "simulator"});
  tapObj("micBtn");
  EXPECT_EQ(card().messageState(), "recording");
  EXPECT_TRUE(obj("barGroup")->visibleInTree());
  EXPECT_EQ(obj("micBtn")->sequenceName(), "micH");
  EXPECT_TRUE(obj("micBtn")->isPlaying());
  ms(1000);
  EXPECT_NEAR(obj("barra")->width, 320 - 2 * 14, 2.01);
  tapObj("micBtn");
  EXPECT_EQ(card().messageState(), "finished");
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playON");
  EXPECT_FALSE(obj("barGroup")->visibleInTree());
  EXPECT_EQ(obj("micBtn")->framePlace(), 2);
  EXPECT_FALSE(obj("micBtn")->isPlaying());
  EXPECT_GT(fs::file_size(recording()), 1000u);
  // By the bar: the 159th tick, 11.13 s after the start.
  tapObj("micBtn");
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playOFF");
  double started = eng().nowMs();
  ms(11100 - (eng().nowMs() - started));
  EXPECT_EQ(card().messageState(), "recording");
  EXPECT_NEAR(obj("barra")->width, 4, 0.01);
  ms(50);
  EXPECT_EQ(card().messageState(), "finished");
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playON");
  EXPECT_EQ(card().tmr_rec, 0u);
  // By a suspend: cut short, nothing to play.
  tapObj("micBtn");
  ms(500);
  host->suspend();
  host->resume();
  EXPECT_EQ(card().messageState(), "none");
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playOFF");
  EXPECT_FALSE(obj("barGroup")->visibleInTree());
  EXPECT_EQ(eng().pendingTimers() > 0, eng().pending(card().tmr_idleCard));
}

TEST_F(MessageTest, PlaybackAsRecordedReleasedWhenDone) {
  open();
  record(1500);
  // Whatever pitch the channels were left at, the message plays at 1.
  eng().audio().setPitch(0, 1.6f);
  tapObj("playBtn");
  EXPECT_EQ(card().messageState(), "playing");
  int ch = channelOf(recording());
  ASSERT_GT(ch, 5);
  EXPECT_EQ(eng().audio().getPitch(ch), 1);
  tapObj("playBtn"); // twice quickly: played once
  int n = 0;
  for (const ChannelInfo& c : eng().audio().channelsInfo())
    if (c.path == recording()) ++n;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(obj("nubik")->sequenceName().rfind("idle", 0), 0u);
  ms(2500);
  EXPECT_EQ(card().messageState(), "finished");
  EXPECT_EQ(card().playbackSoundHandle, nullptr);
  EXPECT_EQ(channelOf(recording()), 0);
  // The microphone during playback: stopped and let go, then a new message.
  tapObj("playBtn");
  ASSERT_EQ(card().messageState(), "playing");
  std::weak_ptr<Sound> handle = card().playbackSoundHandle;
  tapObj("micBtn");
  EXPECT_EQ(card().messageState(), "recording");
  EXPECT_EQ(channelOf(recording()), 0);
  EXPECT_TRUE(handle.expired());
  tapObj("micBtn");
}

TEST_F(MessageTest, PickersAndTheMessage) {
  open();
  // The backgrounds picker stops a recording: nothing to play.
  tapObj("micBtn");
  ms(300);
  pickBackground(3);
  EXPECT_EQ(card().messageState(), "none");
  // ... and a playback, which stays playable.
  record(800);
  tapObj("playBtn");
  pickBackground(4);
  EXPECT_EQ(card().messageState(), "finished");
  // Opening the objects picker does not stop it; choosing does.
  tapObj("playBtn");
  tapObj("accessori");
  EXPECT_EQ(card().messageState(), "playing");
  tap(612, 610); // sValentino
  EXPECT_EQ(card().messageState(), "finished");
  EXPECT_EQ(card().theme, "sValentino");
}

// Play is off on entry even when the file holds a talk-back recording; a
// recording that could not be written is never offered.
TEST_F(MessageTest, OnlyARecordingOfThisVisitThatHoldsSound) {
  open({768, 1024, "simulator"}, [](const fs::path& d) { std::ofstream(d / "audiofile.aif") << "FORM....AIFF"; });
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playOFF");
  tapObj("playBtn");
  EXPECT_EQ(card().messageState(), "none");
  host.reset();
  plat.reset();
  fs::remove_all(docs);
  open({768, 1024, "simulator"}, [](const fs::path& d) { fs::create_directories(d / "audiofile.aif"); });
  record(1000);
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playOFF");
  tapObj("send");
  EXPECT_FALSE(plat->alert);
  ASSERT_EQ(plat->mails.size(), 1u);
  EXPECT_EQ(attachments(), std::vector<std::string>{"postcard.jpg image/jpg"});
  // A device that cannot capture the screen: no card picture, and never
  // the one left by an earlier send.
  plat->capture = nullptr;
  tapObj("send");
  ASSERT_EQ(plat->mails.size(), 2u);
  EXPECT_TRUE(attachments().empty());
  EXPECT_FALSE(fs::exists(docs / "postcard.jpg"));
  EXPECT_TRUE(consoleHas("card: this device cannot capture the screen"));
}

TEST_F(MessageTest, SendWithoutMessageDuringARecordingAndWithEachAnswer) {
  open({640, 1136, "simulator"});
  // No message: the mail at once, the picture only, every field exact.
  tapObj("send");
  EXPECT_FALSE(plat->alert);
  ASSERT_EQ(plat->mails.size(), 1u);
  const MailRequest& m = plat->mails[0].req;
  EXPECT_TRUE(m.to.empty());
  EXPECT_EQ(m.subject, "Greetings from Nubik");
  EXPECT_TRUE(m.isBodyHtml);
  EXPECT_EQ(m.body, expectedBody());
  EXPECT_EQ(attachments(), std::vector<std::string>{"postcard.jpg image/jpg"});
  EXPECT_GT(plat->mails[0].sizes[0], 1000);
  // The picture is the card area at the screen's resolution.
  PictureLimits lim;
  lim.maxWidth = lim.maxHeight = 4096;
  std::string why;
  TextureRef pc = loadOutsidePicture((docs / "postcard.jpg").string(), lim, why);
  ASSERT_TRUE(pc) << why;
  EXPECT_EQ(pc->width, 640);
  EXPECT_NEAR(pc->height, 577 * sy() * 1136 / 1024.0, 2);
  // During a recording: it stops, no question, the picture only.
  tapObj("micBtn");
  ms(500);
  tapObj("send");
  EXPECT_EQ(card().messageState(), "none");
  EXPECT_FALSE(plat->alert);
  EXPECT_EQ(attachments(), std::vector<std::string>{"postcard.jpg image/jpg"});
  // A finished message: the question; OK, No, or closed without a button.
  record(1000);
  struct Case {
    int button;
    std::vector<std::string> want;
  } cases[] = {
      {1, {"postcard.jpg image/jpg", "audiofile.aif audio/aif"}},
      {2, {"postcard.jpg image/jpg"}},
      {0, {"postcard.jpg image/jpg"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.button);
    size_t before = plat->mails.size();
    tapObj("send");
    ASSERT_TRUE(plat->alert);
    EXPECT_EQ(plat->alert->title, "Nubik");
    EXPECT_EQ(plat->alert->message, "Do you want to attach the audio file?");
    EXPECT_EQ(plat->alert->buttons, (std::vector<std::string>{"OK", "No"}));
    EXPECT_EQ(plat->mails.size(), before);
    std::string why2;
    ASSERT_TRUE(plat->pressAlert(c.button, why2)) << why2;
    ASSERT_EQ(plat->mails.size(), before + 1);
    EXPECT_EQ(attachments(), c.want);
    EXPECT_EQ(card().messageState(), "finished");
  }
  auto g = dump()["globals"];
  EXPECT_EQ(g["audioF"], "audiofile.aif");
  EXPECT_EQ(g["tipoF"], "audio/aif");
  auto mails = dump()["mails"];
  ASSERT_EQ(mails.size(), 5u);
  EXPECT_EQ(mails[2]["attachments"][1]["name"], "audiofile.aif");
  EXPECT_EQ(mails[2]["attachments"][1]["type"], "audio/aif");
  EXPECT_GT(mails[2]["attachments"][1]["size"].get<long long>(), 1000);
}

// The audio attachment is the file the message was recorded into.
TEST_F(MessageTest, AttachmentIsTheRecordingFile) {
  for (auto [platform, name, type] : {std::tuple{"android", "audiofile.wav", "audio/wav"},
                                      std::tuple{"ios", "audiofile.aif", "audio/aif"},
                                      std::tuple{"other", "audiofile", "audio/wav"}}) {
    SCOPED_TRACE(platform);
    open({768, 1024, platform});
    EXPECT_EQ(app().dataFileName, name);
    record(700);
    tapObj("send");
    std::string why;
    ASSERT_TRUE(plat->pressAlert(1, why)) << why;
    EXPECT_EQ(attachments(), (std::vector<std::string>{"postcard.jpg image/jpg", std::string(name) + " " + type}));
    host.reset();
    plat.reset();
    fs::remove_all(docs);
  }
}

TEST_F(MessageTest, TwoSendsLeaveOnePostcardTheLater) {
  open();
  tapObj("send");
  pickBackground(8); // hearts
  tapObj("send");
  ASSERT_EQ(plat->mails.size(), 2u);
  std::vector<std::string> jpgs;
  for (auto& e : fs::directory_iterator(docs))
    if (e.path().extension() == ".jpg") jpgs.push_back(e.path().filename().string());
  EXPECT_EQ(jpgs, std::vector<std::string>{"postcard.jpg"});
  EXPECT_EQ((long long)fs::file_size(docs / "postcard.jpg"), plat->mails[1].sizes[0]);
  EXPECT_NE(plat->mails[0].sizes[0], plat->mails[1].sizes[0]);
}

TEST_F(MessageTest, SaveWithEachAnswerAtFullResolution) {
  open({1536, 2048, "simulator"});
  record(1000);
  tapObj("playBtn");
  // Each button clicks; the alert closed without one (0) does not.
  struct Case {
    int button;
    size_t writes;
    int clicks;
  } cases[] = {{2, 0, 1}, {0, 0, 0}, {1, 1, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.button);
    tapObj("save");
    ASSERT_TRUE(plat->alert);
    EXPECT_EQ(plat->alert->message, "Do you want add this image to Gallery?");
    EXPECT_EQ(plat->alert->buttons, (std::vector<std::string>{"Yes", "No"}));
    for (int i = 0; i < 120 && channelOf(assets + "/sounds/click_2.mp3"); ++i) frame(); // the icon's click is over
    ASSERT_EQ(channelOf(assets + "/sounds/click_2.mp3"), 0);
    std::string why;
    ASSERT_TRUE(plat->pressAlert(c.button, why));
    EXPECT_EQ(plat->photoWrites.size(), c.writes);
    EXPECT_EQ(channelOf(assets + "/sounds/click_2.mp3") != 0, c.clicks == 1);
  }
  // Saving does not stop the message; the library got the card at the
  // screen's full resolution, and the app's temporary file is gone.
  EXPECT_EQ(card().messageState(), "playing");
  ASSERT_EQ(plat->photoWrites.size(), 1u);
  EXPECT_EQ(plat->photoWrites[0].width, 1536);
  EXPECT_NEAR(plat->photoWrites[0].height, 1154, 1);
  EXPECT_FALSE(fs::exists(plat->photoWrites[0].from));
  EXPECT_TRUE(fs::exists(plat->photoWrites[0].kept));
}

// The saved card is the card and nothing around it: its rows are exactly the
// screen's rows the poster covers, also where the card's edges fall on half
// pixels (the canvas's own screen) or between pixels (a tall phone).
TEST_F(MessageTest, TheSavedCardIsTheCardToTheRow) {
  for (Screen s : {Screen{768, 1024, "simulator"}, Screen{640, 1136, "simulator"}, Screen{1536, 2048, "simulator"}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    open(s);
    pickBackground(5); // a dark poster on the light screen background
    ms(100);
    auto render = [&] { return nbtest::renderScreen(eng(), s.w, s.h); };
    // The rows the poster covers: most of their pixels change without it.
    Ref nubik = obj("nubik"), poster = obj("poster");
    nubik->isVisible = false;
    Image with = render();
    poster->isVisible = false;
    Image without = render();
    poster->isVisible = nubik->isVisible = true;
    int r0 = -1, r1 = -1;
    for (int y = 0; y < s.h; ++y) {
      int diff = 0;
      for (int x = 0; x < s.w; ++x) diff += std::memcmp(with.at(x, y), without.at(x, y), 3) != 0;
      if (diff > s.w / 2) {
        if (r0 < 0) r0 = y;
        r1 = y + 1;
      }
    }
    ASSERT_GT(r0, 0);
    // As saved to the library.
    tapObj("save");
    std::string why;
    ASSERT_TRUE(plat->pressAlert(1, why)) << why;
    ASSERT_EQ(plat->photoWrites.size(), 1u);
    EXPECT_EQ(plat->photoWrites[0].width, s.w);
    EXPECT_EQ(plat->photoWrites[0].height, r1 - r0);
    // As captured: its first and last rows are those rows of the screen.
    Bounds b = card().cardArea();
    Image cap;
    ASSERT_TRUE(plat->captureScreen(b.xMin, b.yMin, b.xMax - b.xMin, b.yMax - b.yMin, cap));
    Image full = render();
    ASSERT_EQ(cap.height, r1 - r0);
    ASSERT_EQ(cap.width, s.w);
    EXPECT_EQ(std::memcmp(cap.at(0, 0), full.at(0, r0), size_t(s.w) * 4), 0);
    EXPECT_EQ(std::memcmp(cap.at(0, cap.height - 1), full.at(0, r1 - 1), size_t(s.w) * 4), 0);
  }
}

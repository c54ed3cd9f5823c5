// Talk-back: push to talk. A press on the microphone key records; a second
// press (after the first 440 ms) or the end of the 7.56 s countdown bar
// stops. Nubik turns into the talking figure and, half a second later, plays
// the recording back at 1.6 times its pitch and speed while her mouth
// moves; then she idles again and the key is ready for the next recording.
// The back key, or a suspend, closes the mode.
//
// States: Closed -> Ready -> Recording -> Waiting to speak (500 ms) ->
// Speaking -> Ready; the back key or a suspend -> Closed from any of them.
// A recording that cannot be made or a playback that does not start ends
// the turn as a finished playback would, with one console line saying why.
#include "core/sequences.h"
#include "home/home.h"
#include "kit/back_key.h"
#include "kit/placement.h"
#include "kit/progress_bar.h"

namespace nb {

namespace {

constexpr float kBarW = 380, kBarH = 40;
constexpr double kTickMs = 40, kDelayMs = 500;

class TalkBackMode : public HomeMode {
public:
  using HomeMode::HomeMode;

  void load() override;
  void open(const TouchEvent& t) override;
  bool isOpen() const override { return micKey != nullptr; }
  bool closeForSuspend() override {
    closeTalkBack(); // without the click
    return true;
  }
  void destroy() override;
  void globals(nlohmann::json& g) const override {
    g["stoRegistrando"] = stoRegistrando;
    g["stoParlando"] = stoParlando;
    g["pitch"] = pitch;
  }

private:
  void onMicKey();
  void stopRecording();
  void startSpeaking();
  void speak();
  void endSpeaking();
  // The whole close; the back key plays the click before it.
  void closeTalkBack();
  void releasePlayback();

  std::vector<Sequence> sequenceMicHilite, sequenceDataParla;
  bool stoRegistrando = false, stoParlando = false;
  double pitch = 1.6;
  bool recordFailed = false; // the recorder could not write its file
  SoundRef playbackSoundHandle;
  int playbackChannel = 0;
  uint64_t playback = 0; // counts playbacks: only the current one's end counts
  Ref barGroup, barra, baseBarra, micKey, backKey, faccia;
  Handle tickTimer = 0, delayTimer = 0;
};

void TalkBackMode::load() {
  sequenceMicHilite = {seqRange("micH", 1, 2, 500, 0)};
  sequenceDataParla = {seqFrames("corpo", {1}, 0, 0), seqRange("parla", 2, 13, 1300, 0)};
}

void TalkBackMode::destroy() {
  releasePlayback();
  barGroup = barra = baseBarra = micKey = backKey = faccia = nullptr;
}

void TalkBackMode::open(const TouchEvent&) {
  Nubik& app = home.app;
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  e.play(app.clickSnd);
  home.fadeMusicOut(); // silent while the mode is open
  home.homeControls->isVisible = false;
  stoRegistrando = stoParlando = false;

  barGroup = e.newGroup(home.view);
  barGroup->name = "barGroup";
  barGroup->isVisible = false;
  const float bx = app._W / 2 - 190, by = 970;
  ProgressBar pb = newProgressBar(e, barGroup,
                                  {bx, by, kBarW, kBarH, rgb(240 / 255.0f, 222 / 255.0f, 16 / 255.0f),
                                   rgb(240 / 255.0f, 79 / 255.0f, 16 / 255.0f), sc.x, sc.y});
  baseBarra = pb.track;
  barra = pb.bar;

  micKey = e.newSprite(home.view, home.micHiliteImageSheet, sequenceMicHilite);
  micKey->setSequence("micH");
  micKey->setFrame(2); // "micREC_ON": ready
  micKey->name = "micKey";
  place(app, *micKey, bx - 80, by);
  if (!home.micHiliteImageSheet) micKey->width = micKey->height = 98; // still touchable without the picture
  micKey->onTouch = [this](const TouchEvent& t) {
    if (t.phase == Phase::Began) onMicKey();
    return true;
  };

  backKey = newBackKey(app, home.view, [this] { closeTalkBack(); });
}

void TalkBackMode::onMicKey() {
  Nubik& app = home.app;
  Engine& e = app.eng;
  if (stoParlando) return;
  if (!stoRegistrando) {
    e.play(app.clickSnd);
    stoRegistrando = true;
    home.r->start();
    recordFailed = !home.r->isRecording();
    micKey->play(); // blinking
    barra->width = kBarW;
    barGroup->isVisible = true;
    // The time is up when the bar runs out; stoRegistrando stays until the end.
    tickTimer = runProgress(e, &barra, kTickMs, 2, [this] { stopRecording(); });
    return;
  }
  if (barra->width < 360) { // the first 440 ms are not long enough to stop
    e.play(app.clickSnd);
    stoRegistrando = false;
    stopRecording();
  }
}

void TalkBackMode::stopRecording() {
  Engine& e = home.app.eng;
  e.cancel(tickTimer);
  tickTimer = 0;
  barGroup->isVisible = false;
  micKey->pause();
  micKey->setFrame(1); // "micREC_OFF"
  home.r->stop();
  stoParlando = true;
  startSpeaking();
}

void TalkBackMode::startSpeaking() {
  Nubik& app = home.app;
  Engine& e = app.eng;
  if (app.sonoTriste) home.nubikTesta->isVisible = false;
  home.takeOverPet();
  // The talking figure takes the pet sprite's place (its handlers go with it).
  home.nubik->removeSelf();
  auto figure = [&](const char* seq, const char* name) {
    Ref o = e.newSprite(home.view, home.parlaImageSheet, sequenceDataParla);
    o->setSequence(seq);
    place(app, *o, app._W / 2, app._H / 2 + 20);
    o->name = name;
    return o;
  };
  home.nubik = figure("corpo", "nubik");
  faccia = figure("parla", "faccia"); // still: the first mouth
  delayTimer = e.after(kDelayMs, [this] {
    delayTimer = 0;
    speak();
  });
}

void TalkBackMode::speak() {
  Nubik& app = home.app;
  Engine& e = app.eng;
  // The file is opened only now: the recorder has long closed it.
  std::string why;
  if (recordFailed) {
    why = "the recorder could not write \"" + app.dataFileName + "\"";
  } else if (home.r->frames() <= 0) {
    why = "the recording is empty (no microphone, or no permission to use it)";
  } else {
    playbackSoundHandle = e.loadStream(app.dataFileName, Folder::Documents);
    if (!playbackSoundHandle) why = "\"" + app.dataFileName + "\" cannot be read";
  }
  if (why.empty()) {
    pitch = 1.6;
    const uint64_t mine = ++playback;
    PlayOptions o;
    o.onComplete = [this, mine](bool completed) {
      // Only the natural end of the current playback, while the mode is open.
      if (completed && mine == playback && isOpen()) endSpeaking();
    };
    playbackChannel = e.play(playbackSoundHandle, o);
    if (playbackChannel) {
      e.audio().setPitch(playbackChannel, (float)pitch);
      faccia->play();
      return;
    }
    why = "no audio channel is free";
  }
  e.print("talk-back: nothing to play: " + why);
  endSpeaking();
}

void TalkBackMode::releasePlayback() {
  Mixer& m = home.app.eng.audio();
  ++playback; // whatever completion is still on its way is not ours any more
  if (playbackChannel) {
    m.stop(playbackChannel);
    m.setPitch(playbackChannel, 1); // later sounds on this channel play at their own pitch
  }
  if (playbackSoundHandle) m.release(playbackSoundHandle);
  playbackSoundHandle = nullptr;
  playbackChannel = 0;
}

void TalkBackMode::endSpeaking() {
  releasePlayback();
  if (faccia) faccia->removeSelf();
  faccia = nullptr;
  home.resumeIdleNewSprite();
  stoRegistrando = false;
  if (micKey) micKey->setFrame(2);
  stoParlando = false;
}

void TalkBackMode::closeTalkBack() {
  Engine& e = home.app.eng;
  home.fadeMusicBack();
  e.cancel(tickTimer);
  e.cancel(delayTimer);
  tickTimer = delayTimer = 0;
  if (barGroup) barGroup->removeSelf();
  if (micKey) micKey->removeSelf();
  barGroup = barra = baseBarra = micKey = nullptr;
  home.r->stop();
  releasePlayback(); // its pitch back to 1, stopped, released
  if (backKey) backKey->removeSelf();
  backKey = nullptr;
  if (faccia) faccia->removeSelf();
  faccia = nullptr;
  // Rebuilt on every close, also when she did not speak.
  home.resumeIdleNewSprite();
  stoRegistrando = stoParlando = false;
  home.homeControls->isVisible = true;
}

} // namespace

std::unique_ptr<HomeMode> makeTalkBackMode(HomeScene& h) { return std::make_unique<TalkBackMode>(h); }

} // namespace nb

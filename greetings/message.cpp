// The voice message on the card: the microphone button, the 11.13 s bar,
// playback as recorded, and bloccaRec, which stops it all. The message is
// recorded into the same file as the home screen's talk-back, so each
// replaces the other's last recording.
#include "greetings/greeting_scene.h"

#include <filesystem>
#include <system_error>

#include "core/sequences.h"
#include "kit/placement.h"
#include "kit/progress_bar.h"

namespace nb {

void GreetingScene::buildMessage() {
  Engine& e = app.eng;
  sequenceMicHilite = {seqRange("micH", 1, 2, 500, 0)};
  sequencePlay = {seqStill("playON", 1), seqStill("playOFF", 2)};
  r = e.newRecorder(app.dataFileName);
  stoRegistrando = false;
  sonoInPlay = false;
  playChannel = 0;
  playbackSoundHandle = nullptr;

  micBtn = e.newSprite(view, micHiliteImageSheet, sequenceMicHilite);
  micBtn->setSequence("micH");
  micBtn->setFrame(2);
  if (!micHiliteImageSheet) micBtn->width = micBtn->height = 98;
  place(app, *micBtn, app._W / 2 - 150, 60);
  micBtn->name = "micBtn";
  micBtn->onTouch = [this](const TouchEvent& t) { return onMic(t); };

  playBtn = e.newSprite(view, playImageSheet, sequencePlay);
  playBtn->setSequence("playOFF");
  if (!playImageSheet) playBtn->width = playBtn->height = 98;
  place(app, *playBtn, app._W / 2, 60);
  playBtn->name = "playBtn";
  playBtn->onTouch = [this](const TouchEvent& t) { return onPlay(t); };

  barGroup = e.newGroup(view);
  barGroup->name = "barGroup";
  const float bx = micBtn->x - 160, by = micBtn->y + 80;
  ProgressBar pb =
      newProgressBar(e, barGroup, {bx, by, 320, 30, rgb(244 / 255.f, 212 / 255.f, 37 / 255.f), rgb(246 / 255.f, 101 / 255.f, 62 / 255.f)});
  baseBarra = pb.track;
  barra = pb.bar;
  barGroup->isVisible = false;
}

bool GreetingScene::recordingUsable() const {
  std::error_code ec;
  std::string path = app.eng.platform.documentsDir() + "/" + app.dataFileName;
  if (!std::filesystem::exists(path, ec) || ec) return false;
  return r && r->frames() > 0;
}

std::string GreetingScene::messageState() const {
  if (stoRegistrando) return "recording";
  if (sonoInPlay) return "playing";
  if (playBtn && playBtn->sequenceName() == "playON") return "finished";
  return "none";
}

void GreetingScene::stopPlayback() {
  Engine& e = app.eng;
  ++playSerial; // a completion still on its way belongs to the old playback
  if (playChannel) e.audio().stop(playChannel);
  if (playbackSoundHandle) e.audio().release(playbackSoundHandle);
  playbackSoundHandle = nullptr;
  playChannel = 0;
  sonoInPlay = false;
}

bool GreetingScene::onMic(const TouchEvent& t) {
  if (t.phase != Phase::Began) return true;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  if (!stoRegistrando) {
    // The file is about to be emptied: nothing may still be reading it.
    stopPlayback();
    stoRegistrando = true;
    r->start();
    micBtn->setSequence("micH");
    micBtn->play();
    barra->width = 320;
    barGroup->isVisible = true;
    e.cancel(tmr_rec);
    tmr_rec = runProgress(e, &barra, 70, 2, [this] { finishRecording(); });
    playBtn->setSequence("playOFF");
  } else {
    finishRecording();
  }
  return true;
}

void GreetingScene::finishRecording() {
  app.eng.cancel(tmr_rec);
  tmr_rec = 0;
  stoRegistrando = false;
  r->stop();
  micBtn->pause();
  micBtn->setFrame(2);
  barGroup->isVisible = false;
  // Only a recording that holds sound can be played or sent.
  playBtn->setSequence(recordingUsable() ? "playON" : "playOFF");
}

bool GreetingScene::onPlay(const TouchEvent& t) {
  if (t.phase != Phase::Began) return true;
  if (playBtn->sequenceName() != "playON" || sonoInPlay) return true;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  if (!recordingUsable()) {
    playBtn->setSequence("playOFF");
    return true;
  }
  stopPlayback(); // nothing plays, but a handle may be left from a failed start
  sonoInPlay = true;
  playbackSoundHandle = e.loadStream(app.dataFileName, Folder::Documents);
  uint64_t serial = playSerial;
  PlayOptions o;
  o.onComplete = [this, serial](bool) {
    if (serial != playSerial) return;
    // Let go of the file at once: a new recording may empty it.
    if (playbackSoundHandle) app.eng.audio().release(playbackSoundHandle);
    playbackSoundHandle = nullptr;
    playChannel = 0;
    sonoInPlay = false;
  };
  playChannel = playbackSoundHandle ? e.play(playbackSoundHandle, std::move(o)) : 0;
  if (!playChannel) {
    if (playbackSoundHandle) e.audio().release(playbackSoundHandle);
    playbackSoundHandle = nullptr;
    sonoInPlay = false;
    return true;
  }
  // As recorded, whatever pitch the channel was left at.
  e.audio().setPitch(playChannel, 1);
  return true;
}

void GreetingScene::bloccaRec() {
  if (r) r->stop();
  stoRegistrando = false;
  if (micBtn) {
    micBtn->pause();
    micBtn->setFrame(2);
  }
  stopPlayback();
  app.eng.cancel(tmr_rec);
  tmr_rec = 0;
  if (barGroup) barGroup->isVisible = false;
}

} // namespace nb

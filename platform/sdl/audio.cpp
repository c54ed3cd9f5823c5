/*
 * Moves sound between the engine and SDL in both directions. Output is pulled: SDL's callback asks
 * the mixer for samples whenever the device needs more. Capture is pushed into a ring by another
 * callback and emptied by frame(), which also starts and stops the microphone as listeners come
 * and go. If open() gets no output device, frame() pulls from the mixer itself so that time goes
 * on there.
 */
#include "platform/sdl/audio.h"

#include "platform/sdl/sanitizer.h"

namespace nb {

DesktopAudio::DesktopAudio(Mixer& mixer, CaptureHub& hub, DesktopAudioDef def)
    : mixer_(mixer), hub_(hub), def_(std::move(def)) {
  // The extra slot is the one kept empty to tell full from empty: at 44100 Hz, 88201 slots hold
  // 88200 samples.
  ring_.resize(size_t(hub_.rate()) * 2 + 1);  // two seconds
}

DesktopAudio::~DesktopAudio() {
  // The devices are closed before the members go away, because their callbacks use the ring and
  // the mixer through this object.
  if (in_) SDL_CloseAudioDevice(in_);
  if (out_) SDL_CloseAudioDevice(out_);
#ifndef NB_LEAK_CHECKED
  if (sdlAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);  // kept up under LeakSanitizer (sanitizer.h)
#endif
}

void DesktopAudio::outCallback(void* self, Uint8* stream, int len) {
  auto* a = static_cast<DesktopAudio*>(self);
  // len is in bytes and a stereo float frame takes 8, so 8192 bytes ask for 1024 frames.
  a->mixer_.mix(reinterpret_cast<float*>(stream), len / int(2 * sizeof(float)));
}

void DesktopAudio::inCallback(void* self, Uint8* stream, int len) {
  auto* a = static_cast<DesktopAudio*>(self);
  const int16_t* s = reinterpret_cast<const int16_t*>(stream);
  size_t n = size_t(len) / sizeof(int16_t), cap = a->ring_.size();
  size_t h = a->head_.load(std::memory_order_relaxed), t = a->tail_.load(std::memory_order_acquire);
  for (size_t i = 0; i < n; ++i) {
    size_t next = (h + 1) % cap;
    if (next == t) break;  // full: the app thread is behind; drop the rest
    a->ring_[h] = s[i];
    h = next;
  }
  // The release store comes after the samples are written, so a reader that sees the new head also
  // sees the data behind it.
  a->head_.store(h, std::memory_order_release);
}

bool DesktopAudio::open() {
  if (!sdlAudio_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      say(std::string("audio: no sound system (") + SDL_GetError() + "); running silent");
      return false;
    }
    sdlAudio_ = true;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = mixer_.rate();
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = Uint16(def_.deviceFrames);
  want.callback = &DesktopAudio::outCallback;
  want.userdata = this;
  // No allowed changes: SDL converts to whatever the device wants.
  out_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!out_) {
    say(std::string("audio: no output device (") + SDL_GetError() + "); running silent");
    return false;
  }
  // SDL opens devices paused, so this call starts the sound, unless pause(true) came first.
  SDL_PauseAudioDevice(out_, paused_ ? 1 : 0);
  return true;
}

bool DesktopAudio::openMic() {
  // Set before any attempt so that a failure is not retried, and logged, on every frame.
  micTried_ = true;
  if (!sdlAudio_) {
    say("microphone: no sound system; recordings will be empty");
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = hub_.rate();
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &DesktopAudio::inCallback;
  want.userdata = this;
  in_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (!in_) {
    say(std::string("microphone: none (") + SDL_GetError() + "); recordings will be empty");
    return false;
  }
  return true;
}

void DesktopAudio::frame() {
  // Microphone: runs while someone listens.
  bool want = hub_.listening() && !paused_;
  if (want && !in_ && !micTried_) openMic();
  if (in_ && want != micRunning_) {
    if (want) tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release);  // drop stale samples
    SDL_PauseAudioDevice(in_, want ? 0 : 1);
    micRunning_ = want;
  }
  if (in_ && micRunning_) {
    size_t h = head_.load(std::memory_order_acquire), t = tail_.load(std::memory_order_relaxed);
    size_t cap = ring_.size();
    drain_.clear();
    while (t != h) {
      drain_.push_back(ring_[t]);
      t = (t + 1) % cap;
    }
    tail_.store(t, std::memory_order_release);
    hub_.pushCapture(drain_.data(), int(drain_.size()));
  }

  // Silent mode: keep the mixer's clock going, one frame at a time.
  if (!out_ && !paused_) {
    int64_t rate = mixer_.rate(), fps = def_.fps;
    // Taking the difference of two running totals keeps rounding from adding up. At 22050 Hz and
    // 60 fps a frame is 367.5 samples, so the calls mix 367, 368, 367 and so on.
    int n = int((frameIndex_ + 1) * rate / fps - frameIndex_ * rate / fps);
    ++frameIndex_;
    silentBuf_.resize(size_t(n) * 2);
    mixer_.mix(silentBuf_.data(), n);
    silentFrames_ += n;
  }
}

void DesktopAudio::pause(bool paused) {
  paused_ = paused;
  if (out_) SDL_PauseAudioDevice(out_, paused ? 1 : 0);
  if (in_ && paused && micRunning_) {
    SDL_PauseAudioDevice(in_, 1);
    // Clearing this lets frame() restart the microphone after resuming, if someone is still
    // listening.
    micRunning_ = false;
  }
}

}  // namespace nb

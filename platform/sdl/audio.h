// The desktop's sound: the engine's mixer on an SDL audio device, and the
// microphone on an SDL capture device feeding the engine's capture hub.
//
// Threads: SDL's audio thread runs only Mixer::mix (output) and copies
// samples into a lock-free ring (capture). Everything else runs on the app
// thread; frame() hands the captured samples to the hub there.
// Without an output device the app runs silent: frame() then mixes one
// frame of audio into nothing, so sounds still end and their completions
// still arrive. Without a microphone recordings get no samples (their files
// hold just a header) and the app goes on.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/capture.h"
#include "engine/audio/mixer.h"

namespace nb {

struct DesktopAudioDef {
  int fps = 60;       // engine frames per second (silent mode's pace)
  int deviceFrames = 1024;  // output buffer, frames (23 ms at 44.1 kHz)
  LogFn log;          // console
};

class DesktopAudio {
 public:
  DesktopAudio(Mixer& mixer, CaptureHub& hub, DesktopAudioDef def = {});
  ~DesktopAudio();
  DesktopAudio(const DesktopAudio&) = delete;
  DesktopAudio& operator=(const DesktopAudio&) = delete;

  // Opens the output device and starts it. False (one console line) when
  // there is none: the app then runs silent.
  bool open();
  // App thread, once per engine frame: microphone samples to the hub (the
  // capture device is opened the first time someone listens and paused
  // while nobody does); in silent mode, one frame of mixing.
  void frame();
  // Suspend (true) and resume (false): stops and restarts both devices.
  void pause(bool paused);

  bool hasOutput() const { return out_ != 0; }
  bool hasMicrophone() const { return in_ != 0; }
  // Interleaved stereo frames mixed in silent mode so far.
  int64_t silentFrames() const { return silentFrames_; }

 private:
  static void outCallback(void* self, Uint8* stream, int len);
  static void inCallback(void* self, Uint8* stream, int len);
  void say(const std::string& l) { if (def_.log) def_.log(l); }
  bool openMic();

  Mixer& mixer_;
  CaptureHub& hub_;
  DesktopAudioDef def_;
  bool sdlAudio_ = false;
  SDL_AudioDeviceID out_ = 0, in_ = 0;
  bool micTried_ = false, micRunning_ = false, paused_ = false;

  // Capture ring: the audio thread writes at head_, the app thread reads at
  // tail_; one slot stays empty.
  std::vector<int16_t> ring_;
  std::atomic<size_t> head_{0}, tail_{0};
  std::vector<int16_t> drain_;

  std::vector<float> silentBuf_;
  int64_t silentFrames_ = 0, frameIndex_ = 0;
};

}  // namespace nb

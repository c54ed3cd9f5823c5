// The audio device of the headless target, driven by virtual time: each
// frame() mixes one frame's worth of audio (rate / fps frames, 735 at
// 44100 Hz and 60 fps), appends it to the output file if one is open
// (the runner's --audio-out), and feeds the capture hub as much microphone
// input, taken from the runner's mic file or silence.
#pragma once
#include <string>
#include <vector>

#include "engine/audio/capture.h"
#include "engine/audio/mixer.h"
#include "engine/audio/wav.h"

namespace nb {

struct HeadlessAudioDef {
  int fps = 60;  // virtual frames per second
  LogFn log;
};

class HeadlessAudio {
 public:
  HeadlessAudio(Mixer& mixer, CaptureHub& hub, HeadlessAudioDef def = {});

  // Writes everything mixed from now on into a 16-bit stereo WAV at the
  // mixer's rate. False (and a console line) if the file cannot be made.
  bool openOutput(const std::string& wavPath);
  void closeOutput() { out_.close(); }

  // Microphone input from a WAV or AIFF file, from its start; mixed down to
  // mono and resampled to the hub's rate. After its end the microphone is
  // silent. False (and a console line) if the file cannot be read. Only
  // the first kMaxMicSeconds are taken.
  static constexpr int kMaxMicSeconds = 600;
  bool setMic(const std::string& path);
  void clearMic() { mic_.clear(); }
  // Microphone input held, in samples at the hub's rate.
  size_t micSamples() const { return mic_.size(); }

  // One virtual frame of audio.
  void frame();

  int64_t framesMixed() const { return mixed_; }

 private:
  static int share(int64_t index, int rate, int fps) {
    return int((index + 1) * rate / fps - index * rate / fps);
  }

  Mixer& mixer_;
  CaptureHub& hub_;
  HeadlessAudioDef def_;
  PcmWriter out_;
  std::vector<int16_t> mixBuf_, capBuf_;
  std::vector<int16_t> mic_;  // mono at the hub's rate
  size_t micPos_ = 0;
  int64_t frameIndex_ = 0, mixed_ = 0;
};

}  // namespace nb

/*
 * Stands in for a sound card by counting virtual frames instead of following a clock. openOutput
 * and setMic prepare the two ends, in either order; each frame call then pulls one share from the
 * mixer and pushes one to the capture hub. Microphone files are converted whole in setMic, so
 * frame only has to copy.
 */
#include "engine/audio/headless_audio.h"

#include <algorithm>
#include <cmath>

namespace nb {

HeadlessAudio::HeadlessAudio(Mixer& mixer, CaptureHub& hub, HeadlessAudioDef def)
    : mixer_(mixer), hub_(hub), def_(std::move(def)) {
  // share divides by fps, so it must not be 0.
  if (def_.fps <= 0) def_.fps = 60;
}

bool HeadlessAudio::openOutput(const std::string& wavPath) {
  std::string err;
  if (out_.open(wavPath, PcmFileType::Wav, mixer_.rate(), 2, err)) return true;
  if (def_.log) def_.log("audio: cannot write \"" + wavPath + "\": " + err);
  return false;
}

// mic_ and micPos_ change only after the file has been read, so a failed call leaves the earlier
// input playing on.
bool HeadlessAudio::setMic(const std::string& path) {
  Pcm in;
  std::string err;
  int fileChannels = 0, rate = 0;
  int64_t fileFrames = 0;
  {
    PcmFileReader probe;
    if (probe.open(path, err)) {
      fileChannels = probe.fileChannels();
      rate = probe.rate();
      fileFrames = probe.frames();
    }
  }
  // At most kMaxMicSeconds of input, whatever the file's rate and length.
  const int64_t maxFrames = int64_t(kMaxMicSeconds) * rate;
  // A failed probe leaves rate, and so maxFrames, at 0; testing err first skips the read in that
  // case.
  if (!err.empty() || !readPcmFile(path, in, err, maxFrames)) {
    if (def_.log) def_.log("audio: cannot read microphone file \"" + path + "\": " + err);
    return false;
  }
  if (fileChannels > 2 && def_.log)
    def_.log("audio: microphone file \"" + path + "\" has " + std::to_string(fileChannels) +
             " channels; using the first two");
  if (fileFrames > maxFrames && def_.log)
    def_.log("audio: microphone file \"" + path + "\" cut to its first " + std::to_string(kMaxMicSeconds) + " s");
  // Mono, then linear resampling to the capture rate.
  int64_t n = in.frames();
  std::vector<float> mono{};
  mono.resize(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    float s = 0;
    for (int c = 0; c < in.channels; ++c) s += in.samples[size_t(i * in.channels + c)];
    mono[size_t(i)] = s / in.channels;
  }
  double ratio = double(in.rate) / hub_.rate();
  // From 22050 to 44100 Hz the ratio is 0.5: 1000 frames become 2000, and output 3 lies at 1.5,
  // halfway between inputs 1 and 2.
  int64_t outN = in.rate == hub_.rate() ? n : int64_t(std::floor(n / ratio));
  mic_.resize(size_t(outN));
  for (int64_t i = 0; i < outN; ++i) {
    double p = i * ratio;
    int64_t k = int64_t(p);
    double t = p - k;
    float a = mono[size_t(k)], b = k + 1 < n ? mono[size_t(k + 1)] : 0.0f;
    mic_[size_t(i)] = toInt16(float(a + (b - a) * t));
  }
  micPos_ = 0;
  return true;
}

void HeadlessAudio::frame() {
  // Differences of running totals, so rounding never adds up: 22050 Hz at 60 fps gives 367, then
  // 368.
  int n = share(frameIndex_, mixer_.rate(), def_.fps);
  int m = share(frameIndex_, hub_.rate(), def_.fps);
  ++frameIndex_;

  mixBuf_.resize(size_t(2 * n));
  mixer_.mix(mixBuf_.data(), n);
  mixed_ += n;
  if (out_.isOpen()) out_.write(mixBuf_.data(), n);

  // Zeros first, so the hub gets m samples even when the input ends within this frame.
  capBuf_.assign(size_t(m), 0);
  size_t take = std::min(mic_.size() - std::min(micPos_, mic_.size()), size_t(m));
  std::copy_n(mic_.begin() + long(micPos_), take, capBuf_.begin());
  micPos_ += take;
  hub_.pushCapture(capBuf_.data(), m);
}

}  // namespace nb

// Records the microphone into a file: 16-bit PCM mono at the capture rate,
// AIFF when the name ends in ".aif" (or ".aiff"), WAV otherwise (".wav" or
// no extension). Each start() empties the file and records anew; the
// header is kept current while recording, so the file is readable at any
// moment.
#pragma once
#include <string>

#include "engine/audio/capture.h"
#include "engine/audio/sound.h"
#include "engine/audio/wav.h"

namespace nb {

class Recorder {
 public:
  // `path`: full path of the file (in the documents folder). The hub must
  // outlive the recorder.
  Recorder(CaptureHub& hub, std::string path, LogFn log = {});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts a new recording (a running one is ended first). A file that
  // cannot be created gives a console line and no recording.
  void start();
  // Ends the recording; harmless when not recording.
  void stop();
  bool isRecording() const { return sub_ != 0; }

  const std::string& path() const { return path_; }
  int64_t frames() const { return out_.frames(); }  // samples in the current / last recording

 private:
  CaptureHub& hub_;
  std::string path_;
  LogFn log_;
  PcmWriter out_;
  int sub_ = 0;  // hub subscription while recording
};

}  // namespace nb

/*
 * Passes the hub's mono samples to a PCM file writer, with a nonzero sub_ marking a running
 * recording.
 */
#include "engine/audio/recorder.h"

namespace nb {

Recorder::Recorder(CaptureHub& hub, std::string path, LogFn log)
    : hub_(hub), path_(std::move(path)), log_(std::move(log)) {}

Recorder::~Recorder() { stop(); }

void Recorder::start() {
  stop();
  std::string err;
  if (!out_.open(path_, pcmFileTypeFor(path_), hub_.rate(), 1, err)) {
    if (log_) log_("recorder: cannot record to \"" + path_ + "\": " + err);
    return;
  }
  sub_ = hub_.subscribe([this](const int16_t* mono, int n) { out_.write(mono, n); });
}

void Recorder::stop() {
  if (!sub_) return;
  // The callback writes to out_ through this, so it is removed before the file closes or the
  // recorder goes away.
  hub_.unsubscribe(sub_);
  sub_ = 0;
  if (!out_.close() && log_) log_("recorder: the recording was not saved (" + out_.error() + ")");
}

}  // namespace nb

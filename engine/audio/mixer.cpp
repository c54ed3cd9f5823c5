#include "engine/audio/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/audio/decoder.h"

namespace nb {

namespace {

constexpr int kBlock = 256;                     // frames per inner rendering pass
constexpr uint64_t kOne = uint64_t(1) << 32;    // 1.0 in 32.32 fixed-point frame positions
constexpr float kFracScale = 1.0f / 4294967296.0f;
constexpr double kDeclickSec = 0.004;           // ramp for stops and sudden volume changes
constexpr int64_t kFeedFrames = int64_t(1) << 13;  // stream buffer: 0.19 s at 44.1 kHz
constexpr int kScratchFrames = 1024;            // float staging of the 16-bit mix
constexpr float kMinPitch = 1.0f / 16, kMaxPitch = 16;
// The master limiter: the sum passes untouched while its peaks stay at or
// below kKnee; above, peaks are bent softly towards full scale, which they
// never reach. The gain follows the loudest recent peak: down at once,
// held for kHoldSec (longer than the slowest wave's period, so the gain
// does not wobble from wave to wave), then back up as the held peak
// decays (kReleaseSec, a time constant), so a loud moment is turned down
// as a whole instead of being clipped.
constexpr float kKnee = 0.9f;
constexpr double kHoldSec = 0.05;
constexpr double kReleaseSec = 0.25;

// Decoded frames of one playing stream. The app thread decodes into it
// (fill) between frames; the audio thread reads, and when it finds less
// than half the buffer left (the app thread busy for a while) decodes the
// rest itself (topUp), so the music does not run dry. Each side moves only
// its own counter; the decoder is used by one side at a time.
// Slot `cap` mirrors slot 0, so the frame after the last slot is always
// readable as a neighbour for interpolation.
struct Feed {
  Feed(std::unique_ptr<Decoder> d, int loops, int64_t capacity)
      : dec(std::move(d)), chans(dec->channels()), cap(capacity), buf(size_t((cap + 1) * chans)), loopsLeft(loops) {}

  std::unique_ptr<Decoder> dec;
  int chans;
  int64_t cap;  // frames the buffer holds
  std::vector<float> buf;
  std::atomic<uint64_t> wr{0}, rd{0};  // frames written and consumed since the start
  std::atomic<bool> eof{false};        // the decoder has nothing more, loops included
  std::mutex decoding;                 // held by whichever side decodes
  int loopsLeft;                       // rewinds still to make, -1 forever
  bool fresh = false;                  // nothing read since the last rewind
  // App thread: frames from here on are kept though consumed (a mark of
  // the mixer may read them again).
  uint64_t keep = std::numeric_limits<uint64_t>::max();

  void fill() {
    std::lock_guard<std::mutex> lk(decoding);
    decode();
  }

  // The audio thread's: never waits for the app thread.
  void topUp() {
    std::unique_lock<std::mutex> lk(decoding, std::try_to_lock);
    if (lk.owns_lock()) decode();
  }

private:
  void decode() {
    while (!eof.load(std::memory_order_relaxed)) {
      uint64_t w = wr.load(std::memory_order_relaxed), r = std::min(rd.load(std::memory_order_acquire), keep);
      int64_t space = cap - int64_t(w - r);
      if (space <= 0) return;
      int64_t idx = int64_t(w % cap);
      int n = int(std::min(space, cap - idx));
      int got = dec->read(&buf[size_t(idx * chans)], n);
      if (got < 0) return;  // not decoded yet
      if (got > 0) {
        if (idx == 0) std::copy_n(buf.begin(), chans, buf.begin() + cap * chans);
        wr.store(w + uint64_t(got), std::memory_order_release);
        fresh = false;
        continue;
      }
      if (loopsLeft != 0 && !fresh && dec->rewind()) {
        if (loopsLeft > 0) --loopsLeft;
        fresh = true;
        continue;
      }
      eof.store(true, std::memory_order_release);
    }
  }
};

// What one play puts on a channel. The audio thread touches only the
// plain fields; the owning pointers are set and cleared by the app thread.
struct Voice {
  bool active = false;  // cleared by the audio thread at the natural end
  SoundRef sound;
  std::shared_ptr<const std::vector<float>> pcm;  // memory sounds
  std::unique_ptr<Feed> feed;                     // streams
  const float* data = nullptr;                    // pcm->data()
  int64_t frames = 0;
  int chans = 1, rate = 44100;
  uint64_t pos = 0;  // 32.32 fixed point: source frame (streams: relative to the feed's read counter)
  int loops = 0, loopsLeft = 0;
  float env = 1;                      // fade-in envelope 0..1: envDone / envLen
  int64_t envLen = 0, envDone = 0;
  // As a declicking tail after a stop: gain at the stop and frames left.
  float tailFrom = 0;
  int tailLeft = 0, tailLen = 0;

  bool holdsSomething() const { return sound || pcm || feed; }
};

struct Channel {
  Voice voice, tail;
  bool ended = false;  // audio thread: voice played to its end; update() reports it
  // A completion callback of this channel waits for update(). Until it has
  // run the channel is not handed to plays without a channel, so that the
  // callback's own stop() of "its" channel cannot hit a newer sound.
  bool awaiting = false;
  std::function<void(bool)> onComplete;
  float vol = 1;       // set volume, or the fade's current value
  float gain = 1;      // what is applied: follows vol within the declick slope
  double fadeFrom = 0, fadeTo = 0;
  int64_t fadeLen = 0, fadeDone = 0;  // fadeLen 0: no fade
  float pitch = 1;

  // Advances the fade by one frame.
  void stepFade() {
    if (fadeLen <= 0) return;
    ++fadeDone;
    if (fadeDone >= fadeLen) {
      vol = float(fadeTo);
      fadeLen = 0;
    } else {
      vol = float(fadeFrom + (fadeTo - fadeFrom) * double(fadeDone) / double(fadeLen));
    }
  }
  void skipFade(int64_t n) {
    if (fadeLen <= 0) return;
    fadeDone = std::min(fadeLen - 1, fadeDone + n - 1);
    stepFade();
  }
};

// The gain of each output frame: a constant one for a channel whose
// volume stands still, else one value per frame.
struct Steady {
  float g;
  float operator[](int) const { return g; }
};
struct Varying {
  const float* g;
  float operator[](int i) const { return g[i]; }
  Varying operator+(int n) const { return {g + n}; }
};
inline Steady operator+(Steady s, int) { return s; }

// Adds frames from `src` (`count` frames of C channels) into stereo `out`,
// scaled by g[i], starting at `pos` and moving by `step`. Returns the
// number of output frames made. A source that moves one frame per output
// frame from a whole frame is copied (its frames, as they are, up to the
// last one); otherwise each frame is interpolated between the two source
// frames around the position, as long as both lie inside src.
template <int C, class G>
int renderSpan(const float* src, int64_t count, uint64_t& pos, uint64_t step, G g, float* out, int n) {
  if (step == kOne && uint32_t(pos) == 0) {
    int64_t at = int64_t(pos >> 32);
    int m = int(std::min<int64_t>(n, count - at));
    if (m <= 0) return 0;
    const float* s = src + at * C;
    for (int i = 0; i < m; ++i) {
      if (C == 1) {
        float v = s[i] * g[i];
        out[2 * i] += v;
        out[2 * i + 1] += v;
      } else {
        out[2 * i] += s[2 * i] * g[i];
        out[2 * i + 1] += s[2 * i + 1] * g[i];
      }
    }
    pos += uint64_t(m) << 32;
    return m;
  }
  if (count < 2) return 0;
  const uint64_t limit = uint64_t(count - 1) << 32;
  int i = 0;
  for (; i < n && pos < limit; ++i) {
    const float* s = src + (pos >> 32) * C;
    float t = float(uint32_t(pos)) * kFracScale;
    if (C == 1) {
      float v = (s[0] + (s[1] - s[0]) * t) * g[i];
      out[2 * i] += v;
      out[2 * i + 1] += v;
    } else {
      out[2 * i] += (s[0] + (s[2] - s[0]) * t) * g[i];
      out[2 * i + 1] += (s[1] + (s[3] - s[1]) * t) * g[i];
    }
    pos += step;
  }
  return i;
}

// Memory sound; false once it has run out.
template <int C, class G>
bool renderMemory(Voice& v, uint64_t step, G g, float* out, int n) {
  int done = 0;
  while (done < n) {
    uint64_t f = v.pos >> 32;
    if (f >= uint64_t(v.frames)) {
      if (v.loopsLeft == 0 || v.frames == 0) return false;
      v.pos -= uint64_t(v.frames) << 32;
      if (v.loopsLeft > 0) --v.loopsLeft;
      continue;
    }
    if (f + 1 < uint64_t(v.frames)) {
      done += renderSpan<C, G>(v.data, v.frames, v.pos, step, g + done, out + 2 * done, n - done);
      continue;
    }
    // Between the last frame and the next: the first again when it loops,
    // silence when it ends.
    float bridge[2 * C];
    for (int c = 0; c < C; ++c) {
      bridge[c] = v.data[f * C + c];
      bridge[C + c] = v.loopsLeft != 0 ? v.data[c] : 0.0f;
    }
    uint64_t bp = v.pos - (f << 32);
    done += renderSpan<C, G>(bridge, 2, bp, step, g + done, out + 2 * done, n - done);
    v.pos = bp + (f << 32);
  }
  return true;
}

// Stream; false once it has run out. When the feed runs dry before its end
// the rest of the block stays silent and the position waits.
template <int C, class G>
bool renderStream(Voice& v, uint64_t step, G g, float* out, int n) {
  Feed& fd = *v.feed;
  const float* buf = fd.buf.data();
  int done = 0;
  int topUps = 0;
  while (done < n) {
    uint64_t r = fd.rd.load(std::memory_order_relaxed);
    bool eof = fd.eof.load(std::memory_order_acquire);
    int64_t avail = int64_t(fd.wr.load(std::memory_order_acquire) - r);
    // Under half the buffer left: the app thread has not been round for a
    // while. A block usually reads far less than half; one that still
    // empties it tops up once more.
    if (!eof && topUps < 2 && avail < (topUps == 0 ? kFeedFrames / 2 : 2)) {
      fd.topUp();
      ++topUps;
      continue;
    }
    if (avail >= 2) {
      int64_t idx = int64_t(r % fd.cap);
      int64_t span = std::min(avail, fd.cap + 1 - idx);
      done += renderSpan<C, G>(buf + idx * C, span, v.pos, step, g + done, out + 2 * done, n - done);
      uint64_t adv = std::min<uint64_t>(v.pos >> 32, uint64_t(avail));
      v.pos -= adv << 32;
      fd.rd.store(r + adv, std::memory_order_release);
      continue;
    }
    if (!eof) return true;
    if (avail == 1 && v.pos < kOne) {
      float bridge[2 * C] = {};
      for (int c = 0; c < C; ++c) bridge[c] = buf[(r % fd.cap) * C + c];
      done += renderSpan<C, G>(bridge, 2, v.pos, step, g + done, out + 2 * done, n - done);
      if (v.pos < kOne) return true;
    }
    fd.rd.store(r + uint64_t(avail), std::memory_order_release);
    return false;
  }
  return true;
}

template <class G>
bool render(Voice& v, uint64_t step, G g, float* out, int n) {
  if (v.feed) return v.chans == 1 ? renderStream<1>(v, step, g, out, n) : renderStream<2>(v, step, g, out, n);
  return v.chans == 1 ? renderMemory<1>(v, step, g, out, n) : renderMemory<2>(v, step, g, out, n);
}

struct Pending {
  int channel;
  std::function<void(bool)> fn;
  bool completed;
};

// What mix() changes in a voice and a channel, as a mark keeps it.
struct VoiceMark {
  bool active = false;
  uint64_t pos = 0, rd = 0;
  int loopsLeft = 0, tailLeft = 0;
  float env = 1;
  int64_t envDone = 0;
  void take(const Voice& v) {
    active = v.active, pos = v.pos, loopsLeft = v.loopsLeft, tailLeft = v.tailLeft, env = v.env, envDone = v.envDone;
    rd = v.feed ? v.feed->rd.load(std::memory_order_relaxed) : 0;
  }
  void give(Voice& v) const {
    v.active = active, v.pos = pos, v.loopsLeft = loopsLeft, v.tailLeft = tailLeft, v.env = env, v.envDone = envDone;
    if (v.feed) v.feed->rd.store(rd, std::memory_order_relaxed);
  }
};
struct ChannelMark {
  VoiceMark voice, tail;
  bool ended = false;
  float vol = 1, gain = 1;
  int64_t fadeLen = 0, fadeDone = 0;
};

}  // namespace

struct Mixer::State {
  mutable std::mutex mu;
  Channel ch[kChannels + 1];  // [0] unused: channels are numbered from 1
  bool paused = false;
  std::vector<Pending> pending;  // completions waiting for update()
  std::vector<float> scratch = std::vector<float>(2 * kScratchFrames);
  float gains[kBlock], tailGains[kBlock];
  float maxGainStep = 1;  // declick slope, per frame
  float peak = 0;         // the limiter's held peak; at or below kKnee: nothing to do
  float peakDecay = 1;    // its fall per frame once the hold is over
  int hold = 0, holdFrames = 0;  // frames the held peak still stands

  struct Mark {
    int64_t at;
    ChannelMark ch[kChannels + 1];
    float peak;
    int hold;
  };
  std::vector<Mark> marks;  // oldest first

  // Under the lock. Streams keep what the oldest mark may read again.
  void keepForMarks() {
    for (int i = 1; i <= kChannels; ++i) {
      for (Voice* v : {&ch[i].voice, &ch[i].tail}) {
        if (!v->feed) continue;
        v->feed->keep = std::numeric_limits<uint64_t>::max();
        if (!marks.empty()) {
          const VoiceMark& m = v == &ch[i].voice ? marks.front().ch[i].voice : marks.front().ch[i].tail;
          v->feed->keep = m.rd;
        }
      }
    }
  }
  void forget() {
    if (marks.empty()) return;
    marks.clear();
    keepForMarks();
  }

  // The peaks of `n` stereo frames brought within full scale (see kKnee).
  void limit(float* o, int n) {
    if (peak <= kKnee) {
      float m = 0;
      for (int k = 0; k < 2 * n; ++k) m = std::max(m, std::fabs(o[k]));
      if (m <= kKnee) return;
    }
    constexpr float room = 1.0f - kKnee;
    for (int k = 0; k < n; ++k) {
      float a = std::max(std::fabs(o[2 * k]), std::fabs(o[2 * k + 1]));
      if (a >= peak) {
        peak = a;
        hold = holdFrames;
      } else if (hold > 0) {
        --hold;
      } else {
        peak = std::max(a, peak * peakDecay);
      }
      if (peak <= kKnee) continue;
      // Above the knee the held peak p is heard as knee + room * u / (1 + u),
      // u = (p - knee) / room: the same slope as the straight line at the
      // knee, and below full scale however loud p is.
      float u = (peak - kKnee) / room;
      float g = (kKnee + room * u / (1 + u)) / peak;
      o[2 * k] *= g;
      o[2 * k + 1] *= g;
    }
  }

  uint64_t stepFor(const Voice& v, const Channel& c, int rate) const {
    return uint64_t(std::llround(double(v.rate) / rate * c.pitch * double(kOne)));
  }

  // Under the lock. Turns a natural end seen by the audio thread into a
  // pending completion, and collects finished voices' resources into
  // `dead` so they are freed after the lock is let go.
  void settle(int i, std::vector<Voice>& dead) {
    Channel& c = ch[i];
    if (c.ended) {
      c.ended = false;
      c.awaiting = c.awaiting || c.onComplete != nullptr;
      pending.push_back({i, std::move(c.onComplete), true});
      c.onComplete = nullptr;
      dead.push_back(std::move(c.voice));
      c.voice = Voice{};
    }
    if (!c.tail.active && c.tail.holdsSomething()) {
      dead.push_back(std::move(c.tail));
      c.tail = Voice{};
    }
  }

  // Under the lock: ends what plays on channel i (completed = false). The
  // sound goes on for a few milliseconds as a fading tail so the cut does
  // not click.
  void cut(int i, std::vector<Voice>& dead, int rate) {
    settle(i, dead);
    Channel& c = ch[i];
    if (!c.voice.active) return;
    c.awaiting = c.awaiting || c.onComplete != nullptr;
    pending.push_back({i, std::move(c.onComplete), false});
    c.onComplete = nullptr;
    if (c.tail.holdsSomething()) dead.push_back(std::move(c.tail));
    c.tail = std::move(c.voice);
    c.voice = Voice{};
    c.tail.tailFrom = c.gain * c.tail.env;
    c.tail.tailLen = c.tail.tailLeft = std::max(1, int(rate * kDeclickSec));
  }
};

Mixer::Mixer(MixerDef def)
    : rate_(def.rate > 0 ? def.rate : 44100), streamFrames_(kFeedFrames), log_(std::move(def.log)), st_(new State) {
  st_->maxGainStep = float(1.0 / (rate_ * kDeclickSec));
  st_->peakDecay = float(std::exp(-1.0 / (rate_ * kReleaseSec)));
  st_->holdFrames = int(rate_ * kHoldSec);
}

Mixer::~Mixer() = default;

std::unique_ptr<Decoder> Mixer::openFile(const std::string& path, std::string& err) const {
  if (open_) {
    err.clear();
    if (auto d = open_(path, err)) return d;
    if (!err.empty()) return nullptr;
  }
  return openDecoder(path, err);
}

void Mixer::say(const std::string& line) const {
  if (log_) log_(line);
}

bool Mixer::checkChannel(int channel, const char* what) const {
  if (channel >= 0 && channel <= kChannels) return true;
  say(std::string("audio: ") + what + " on channel " + std::to_string(channel) + ", which does not exist (1 to 32)");
  return false;
}

void Mixer::reserveChannels(int n) {
  if (n < 0 || n > kMaxReserved) {
    say("audio: cannot reserve " + std::to_string(n) + " channels, keeping 0 to 5");
    n = std::clamp(n, 0, kMaxReserved);
  }
  reserved_ = n;
}

// ---------------------------------------------------------------- loading

namespace {

// A sound decoded whole, or why it could not be; touches nothing shared, so
// several run side by side.
struct Decoded {
  std::shared_ptr<std::vector<float>> pcm;
  int rate = 0, channels = 0;
  std::string err;
};

template <class Open>
Decoded decodeWhole(const std::string& path, const Open& open) {
  Decoded r;
  auto dec = open(path, r.err);
  if (!dec) return r;
  auto pcm = std::make_shared<std::vector<float>>();
  if (dec->frames() > 0) pcm->reserve(size_t(dec->frames() * dec->channels()));
  const int chunk = 4096;
  for (;;) {
    size_t at = pcm->size();
    pcm->resize(at + size_t(chunk * dec->channels()));
    int got = dec->read(pcm->data() + at, chunk);
    pcm->resize(at + size_t(std::max(got, 0) * dec->channels()));
    if (got <= 0) break;
  }
  pcm->shrink_to_fit();
  r.rate = dec->rate();
  r.channels = dec->channels();
  r.pcm = std::move(pcm);
  return r;
}

}  // namespace

SoundRef Mixer::adopt(const std::string& path, std::shared_ptr<std::vector<float>> pcm, int rate, int channels,
                      const std::string& err) {
  if (!pcm) {
    say("audio: cannot load \"" + path + "\": " + err);
    return nullptr;
  }
  decoded_ += pcm->size() * sizeof(float);
  auto s = std::make_shared<Sound>();
  s->path = path;
  s->rate = rate;
  s->channels = channels;
  s->frames = int64_t(pcm->size()) / s->channels;
  s->pcm = std::move(pcm);
  return s;
}

SoundRef Mixer::loadSound(const std::string& path) {
  Decoded d = decodeWhole(path, [this](const std::string& p, std::string& e) { return openFile(p, e); });
  return adopt(path, std::move(d.pcm), d.rate, d.channels, d.err);
}

std::vector<SoundRef> Mixer::loadSounds(const std::vector<std::string>& paths) {
  std::vector<Decoded> got(paths.size());
  auto open = [this](const std::string& p, std::string& e) { return openFile(p, e); };
#ifndef __EMSCRIPTEN__
  unsigned cores = std::thread::hardware_concurrency();
  size_t n = std::min<size_t>(paths.size(), std::clamp<unsigned>(cores, 1, 4));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < paths.size();) got[i] = decodeWhole(paths[i], open);
  };
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < n; ++k) helpers.emplace_back(work);
  work();
  for (auto& t : helpers) t.join();
#else
  for (size_t i = 0; i < paths.size(); ++i) got[i] = decodeWhole(paths[i], open);
#endif
  std::vector<SoundRef> out;
  for (size_t i = 0; i < paths.size(); ++i)
    out.push_back(adopt(paths[i], std::move(got[i].pcm), got[i].rate, got[i].channels, got[i].err));
  return out;
}

SoundRef Mixer::loadStream(const std::string& path) {
  std::string err;
  auto dec = openFile(path, err);
  if (!dec) {
    say("audio: cannot open stream \"" + path + "\": " + err);
    return nullptr;
  }
  auto s = std::make_shared<Sound>();
  s->path = path;
  s->rate = dec->rate();
  s->channels = dec->channels();
  s->frames = dec->frames();
  s->streamed = true;
  return s;
}

SoundRef Mixer::fromPcm(const std::string& path, int rate, int channels, std::vector<float> samples) {
  if (rate <= 0 || channels < 1 || channels > 2 || samples.size() % size_t(channels)) {
    say("audio: cannot use samples for \"" + path + "\": " + std::to_string(channels) + " channels at " +
        std::to_string(rate) + " Hz, " + std::to_string(samples.size()) + " values");
    return nullptr;
  }
  auto s = std::make_shared<Sound>();
  s->path = path;
  s->rate = rate;
  s->channels = channels;
  s->frames = int64_t(samples.size()) / channels;
  s->pcm = std::make_shared<const std::vector<float>>(std::move(samples));
  return s;
}

// ---------------------------------------------------------------- playing

int Mixer::play(const SoundRef& s, PlayOptions opt) {
  if (!s) {
    say("audio: play without a sound");
    return 0;
  }
  if (s->released || (!s->streamed && !s->pcm)) {
    say("audio: \"" + s->path + "\" was released and cannot play");
    return 0;
  }
  if (!checkChannel(opt.channel, "play")) return 0;
  Voice v;
  v.sound = s;
  v.loops = opt.loops < 0 ? -1 : opt.loops;
  v.loopsLeft = v.loops;
  if (s->streamed) {
    std::string err;
    auto dec = openFile(s->path, err);
    if (!dec) {
      say("audio: cannot open stream \"" + s->path + "\": " + err);
      return 0;
    }
    v.rate = dec->rate();
    v.chans = dec->channels();
    v.feed = std::make_unique<Feed>(std::move(dec), v.loops, streamFrames_);
    v.feed->fill();
  } else {
    v.pcm = s->pcm;
    v.data = v.pcm->data();
    v.frames = s->frames;
    v.rate = s->rate;
    v.chans = s->channels;
  }
  if (opt.fadeInMs > 0) {
    v.envLen = std::max<int64_t>(1, std::llround(opt.fadeInMs * rate_ / 1000.0));
    v.env = 0;
  }
  v.active = true;

  changing();
  std::vector<Voice> dead;
  int chosen = 0;
  {
    std::lock_guard<std::mutex> lk(st_->mu);
    st_->forget();
    if (opt.channel == 0) {
      for (int i = reserved_ + 1; i <= kChannels && !chosen; ++i) {
        st_->settle(i, dead);
        if (!st_->ch[i].voice.active && !st_->ch[i].awaiting) chosen = i;
      }
    } else {
      chosen = opt.channel;
      st_->cut(chosen, dead, rate_);
    }
    if (chosen) {
      Channel& c = st_->ch[chosen];
      if (c.voice.holdsSomething()) dead.push_back(std::move(c.voice));
      c.voice = std::move(v);
      c.onComplete = std::move(opt.onComplete);
      c.gain = c.vol;
    }
  }
  if (!chosen) say("audio: no free channel for \"" + s->path + "\"");
  return chosen;
}

void Mixer::stop(int channel) {
  if (!checkChannel(channel, "stop")) return;
  changing();
  std::vector<Voice> dead;
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
  for (int i = channel ? channel : 1; i <= (channel ? channel : kChannels); ++i) st_->cut(i, dead, rate_);
}

void Mixer::release(const SoundRef& s) {
  if (!s) return;
  changing();
  std::vector<Voice> dead;
  {
    std::lock_guard<std::mutex> lk(st_->mu);
    st_->forget();
    for (int i = 1; i <= kChannels; ++i)
      if (st_->ch[i].voice.active && st_->ch[i].voice.sound == s) st_->cut(i, dead, rate_);
  }
  s->released = true;
  s->pcm.reset();  // playing tails keep their own reference until they fade out
}

void Mixer::setVolume(int channel, float v) {
  if (!checkChannel(channel, "setVolume")) return;
  v = std::clamp(v, 0.0f, 1.0f);
  changing();
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
  for (int i = channel ? channel : 1; i <= (channel ? channel : kChannels); ++i) {
    st_->ch[i].vol = v;
    st_->ch[i].fadeLen = 0;
  }
}

float Mixer::getVolume(int channel) const {
  if (!checkChannel(channel, "getVolume")) return 0;
  std::lock_guard<std::mutex> lk(st_->mu);
  if (channel) return st_->ch[channel].vol;
  float sum = 0;
  for (int i = 1; i <= kChannels; ++i) sum += st_->ch[i].vol;
  return sum / kChannels;
}

float Mixer::getVolumeTarget(int channel) const {
  if (channel < 1 || channel > kChannels) {
    say("audio: getVolumeTarget on channel " + std::to_string(channel) + ", which is not one channel (1 to 32)");
    return 0;
  }
  std::lock_guard<std::mutex> lk(st_->mu);
  const Channel& c = st_->ch[channel];
  return c.fadeLen > 0 ? float(c.fadeTo) : c.vol;
}

void Mixer::fadeTo(int channel, double ms, float target) {
  if (!checkChannel(channel, "fadeTo")) return;
  if (ms <= 0) return setVolume(channel, target);
  target = std::clamp(target, 0.0f, 1.0f);
  int64_t len = std::max<int64_t>(1, std::llround(ms * rate_ / 1000.0));
  changing();
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
  for (int i = channel ? channel : 1; i <= (channel ? channel : kChannels); ++i) {
    Channel& c = st_->ch[i];
    c.fadeFrom = c.vol;
    c.fadeTo = target;
    c.fadeLen = len;
    c.fadeDone = 0;
  }
}

void Mixer::setPitch(int channel, float factor) {
  if (!checkChannel(channel, "setPitch")) return;
  if (!(factor >= kMinPitch && factor <= kMaxPitch)) {
    say("audio: pitch " + std::to_string(factor) + " out of range, using the nearest of 1/16 and 16");
    factor = std::isnan(factor) ? 1.0f : std::clamp(factor, kMinPitch, kMaxPitch);
  }
  changing();
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
  for (int i = channel ? channel : 1; i <= (channel ? channel : kChannels); ++i) st_->ch[i].pitch = factor;
}

float Mixer::getPitch(int channel) const {
  if (channel < 1 || channel > kChannels) return 1;
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->ch[channel].pitch;
}

void Mixer::pauseAll() {
  changing();
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
  st_->paused = true;
}

void Mixer::resumeAll() {
  changing();
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
  st_->paused = false;
}

bool Mixer::paused() const {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->paused;
}

bool Mixer::isPlaying(int channel) const {
  if (channel < 0 || channel > kChannels) return false;
  std::lock_guard<std::mutex> lk(st_->mu);
  for (int i = channel ? channel : 1; i <= (channel ? channel : kChannels); ++i)
    if (st_->ch[i].voice.active) return true;
  return false;
}

std::vector<ChannelInfo> Mixer::channelsInfo() const {
  std::vector<ChannelInfo> out;
  std::lock_guard<std::mutex> lk(st_->mu);
  for (int i = 1; i <= kChannels; ++i) {
    const Channel& c = st_->ch[i];
    if (!c.voice.active && c.vol == 1 && c.pitch == 1) continue;
    ChannelInfo info;
    info.channel = i;
    info.playing = c.voice.active && !st_->paused;
    if (c.voice.active) {
      info.path = c.voice.sound->path;
      info.loops = c.voice.loops;
    }
    info.volume = c.vol;
    info.pitch = c.pitch;
    out.push_back(std::move(info));
  }
  return out;
}

void Mixer::update() {
  std::vector<Voice> dead;
  std::vector<Pending> done;
  {
    std::lock_guard<std::mutex> lk(st_->mu);
    for (int i = 1; i <= kChannels; ++i) st_->settle(i, dead);
    if (!dead.empty() || !st_->pending.empty()) st_->forget();
    done.swap(st_->pending);
    for (const Pending& p : done) st_->ch[p.channel].awaiting = false;
  }
  dead.clear();
  refillStreams();
  std::stable_sort(done.begin(), done.end(), [](const Pending& a, const Pending& b) { return a.channel < b.channel; });
  for (Pending& p : done)
    if (p.fn) p.fn(p.completed);
}

void Mixer::refillStreams() {
  std::vector<Feed*> feeds;
  {
    std::lock_guard<std::mutex> lk(st_->mu);
    for (int i = 1; i <= kChannels; ++i) {
      Channel& c = st_->ch[i];
      if (c.voice.active && c.voice.feed) feeds.push_back(c.voice.feed.get());
      if (c.tail.active && c.tail.feed) feeds.push_back(c.tail.feed.get());
    }
  }
  // Only this thread creates or frees feeds, so they outlive the refill.
  for (Feed* f : feeds) f->fill();
}

double Mixer::updateDueMs(bool streamsRefilled) const {
  std::lock_guard<std::mutex> lk(st_->mu);
  const State& st = *st_;
  if (!st.pending.empty()) return 0;
  double due = std::numeric_limits<double>::infinity();
  for (int i = 1; i <= kChannels; ++i) {
    const Channel& c = st.ch[i];
    if (c.ended || c.tail.active || c.tail.holdsSomething()) return 0;
    if (!c.voice.active) continue;
    if (st.paused) continue;
    // A sound that will end, streamed or not: its completion is due in time.
    if (c.voice.loops >= 0) return 0;
    if (c.voice.feed && !streamsRefilled) due = std::min(due, double(c.voice.feed->cap) * 1000.0 / double(rate_) / 4);
  }
  return due;
}

void Mixer::setStreamBuffer(int frames) { streamFrames_ = std::max<int64_t>(frames, rate_); }

void Mixer::mark(int64_t at) {
  std::lock_guard<std::mutex> lk(st_->mu);
  State& st = *st_;
  State::Mark m;
  m.at = at;
  for (int i = 1; i <= kChannels; ++i) {
    const Channel& c = st.ch[i];
    ChannelMark& k = m.ch[i];
    k.voice.take(c.voice);
    k.tail.take(c.tail);
    k.ended = c.ended;
    k.vol = c.vol, k.gain = c.gain, k.fadeLen = c.fadeLen, k.fadeDone = c.fadeDone;
  }
  m.peak = st.peak;
  m.hold = st.hold;
  bool first = st.marks.empty();
  st.marks.push_back(m);
  if (first) st.keepForMarks();
}

int64_t Mixer::rewind(int64_t at) {
  std::lock_guard<std::mutex> lk(st_->mu);
  State& st = *st_;
  const State::Mark* best = nullptr;
  for (const State::Mark& m : st.marks)
    if (m.at <= at) best = &m;
  if (!best) {
    st.forget();
    return -1;
  }
  for (int i = 1; i <= kChannels; ++i) {
    Channel& c = st.ch[i];
    const ChannelMark& k = best->ch[i];
    k.voice.give(c.voice);
    k.tail.give(c.tail);
    c.ended = k.ended;
    c.vol = k.vol, c.gain = k.gain, c.fadeLen = k.fadeLen, c.fadeDone = k.fadeDone;
  }
  st.peak = best->peak;
  st.hold = best->hold;
  int64_t back = best->at;
  st.forget();
  return back;
}

void Mixer::forgetMarksBefore(int64_t at) {
  std::lock_guard<std::mutex> lk(st_->mu);
  auto& ms = st_->marks;
  size_t latest = 0;
  bool any = false;
  for (size_t i = 0; i < ms.size(); ++i)
    if (ms[i].at <= at) latest = i, any = true;
  if (!any || latest == 0) return;
  ms.erase(ms.begin(), ms.begin() + long(latest));
  st_->keepForMarks();
}

void Mixer::forgetMarks() {
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->forget();
}

size_t Mixer::marks() const {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->marks.size();
}

void Mixer::changing() {
  if (!beforeChange_ || marks() == 0) return;
  beforeChange_();
}

// ---------------------------------------------------------------- mixing

void Mixer::mix(float* out, int frames) {
  if (frames <= 0) return;
  std::fill(out, out + 2 * size_t(frames), 0.0f);
  std::lock_guard<std::mutex> lk(st_->mu);
  State& st = *st_;
  if (st.paused) return;
  for (int off = 0; off < frames; off += kBlock) {
    const int n = std::min(kBlock, frames - off);
    float* o = out + 2 * off;
    for (int i = 1; i <= kChannels; ++i) {
      Channel& c = st.ch[i];
      if (!c.voice.active && !c.tail.active) {
        c.skipFade(n);
        c.gain = c.vol;
        continue;
      }
      Voice& v = c.voice;
      // A volume that stands still (no fade, no declick slope, no fade-in)
      // scales the whole block by one value.
      bool steady = c.fadeLen <= 0 && c.gain == c.vol && v.envDone >= v.envLen;
      if (!steady) {
        for (int k = 0; k < n; ++k) {
          c.stepFade();
          float d = c.vol - c.gain;
          c.gain = std::fabs(d) <= st.maxGainStep ? c.vol : c.gain + (d > 0 ? st.maxGainStep : -st.maxGainStep);
          if (v.envDone < v.envLen) v.env = float(double(++v.envDone) / double(v.envLen));
          st.gains[k] = c.gain * v.env;
        }
      }
      if (v.active) {
        uint64_t step = st.stepFor(v, c, rate_);
        bool more = steady ? render(v, step, Steady{c.gain * v.env}, o, n) : render(v, step, Varying{st.gains}, o, n);
        if (!more) {
          v.active = false;
          c.ended = true;
        }
      }
      Voice& t = c.tail;
      if (t.active) {
        int m = std::min(n, t.tailLeft);
        for (int k = 0; k < m; ++k) st.tailGains[k] = t.tailFrom * float(t.tailLeft - k - 1) / float(t.tailLen);
        bool more = render(t, st.stepFor(t, c, rate_), Varying{st.tailGains}, o, m);
        t.tailLeft -= m;
        if (!more || t.tailLeft <= 0) t.active = false;
      }
    }
    st.limit(o, n);
  }
}

void Mixer::mix(int16_t* out, int frames) {
  float* f = st_->scratch.data();
  for (int off = 0; off < frames; off += kScratchFrames) {
    int n = std::min(kScratchFrames, frames - off);
    mix(f, n);
    for (int k = 0; k < 2 * n; ++k) {
      float s = f[k] * 32768.0f;
      s = std::clamp(s, -32768.0f, 32767.0f);
      out[2 * off + k] = int16_t(std::lrint(s));
    }
  }
}

}  // namespace nb

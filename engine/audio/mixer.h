// The sound mixer: 32 numbered channels, each playing one sound at a time
// with its own volume (and volume fade) and pitch factor.
//
// Threads: everything but mix() is called on the app thread. mix() is the
// audio device's side; it only renders, under a lock that the app side holds
// for a few field writes at a time; it never allocates, decodes files or
// calls app code. Completion callbacks are collected by update(), which the
// engine calls at every frame boundary.
//
// Channel state: volume and pitch belong to the channel and stay as set
// across plays (a scene sets a channel's volume, then plays on it).
//
// The sum of the channels goes through a soft limiter: while its peaks stay
// within 0.9 of full scale it passes untouched; louder moments are turned
// down smoothly (at once, recovering over about a quarter of a second), so
// the output never reaches full scale.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/sound.h"

namespace nb {

class Decoder;

struct PlayOptions {
  int channel = 0;       // 1..32; 0: the lowest free channel above the reserved ones
  int loops = 0;         // repeats after the first play: 0 once, N plays N+1 times, -1 forever
  double fadeInMs = 0;   // linear rise from silence to the channel's volume, ms
  // Runs on the app thread at the next update(): completed is true when the
  // sound played to its end, false when it was stopped, released or
  // replaced by another play on its channel.
  std::function<void(bool completed)> onComplete;
};

// One line of the runner's dump.
struct ChannelInfo {
  int channel = 0;
  std::string path;      // empty when nothing plays
  bool playing = false;  // a sound is on the channel and the mixer is not paused
  float volume = 1;      // 0..1, the current value while a fade runs
  float pitch = 1;
  int loops = 0;         // as asked by the play
};

struct MixerDef {
  int rate = 44100;  // device frames per second
  LogFn log;         // console; errors name the file
};
using OpenFn = std::function<std::unique_ptr<Decoder>(const std::string& path, std::string& err)>;

class Mixer {
 public:
  static constexpr int kChannels = 32;
  static constexpr int kMaxReserved = 5;

  explicit Mixer(MixerDef def = {});
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int rate() const { return rate_; }

  // Files go to `open` before the mixer's own decoders: a null answer
  // with the error left empty hands the file on to them (see
  // Platform::openSound).
  void openWith(OpenFn open) { open_ = std::move(open); }

  // Channels 1..n are left alone by plays without a channel (n: 0..5).
  void reserveChannels(int n);
  int reservedChannels() const { return reserved_; }

  // Decodes the whole file into memory. Null after a console error naming
  // the path when the file is missing or cannot be decoded.
  SoundRef loadSound(const std::string& path);
  // The same for several files, decoded side by side on a few threads:
  // one sound per path in the same order (null where loadSound would give
  // null), console lines in that order.
  std::vector<SoundRef> loadSounds(const std::vector<std::string>& paths);
  // Checks the file and keeps only its name: each play decodes it as it
  // plays, holding well under a second of samples.
  SoundRef loadStream(const std::string& path);
  // A sound from samples decoded elsewhere (the browser, a generator):
  // interleaved floats in -1..1, `channels` 1 or 2; `path` names it.
  SoundRef fromPcm(const std::string& path, int rate, int channels, std::vector<float> samples);

  // Starts `s`; returns the channel used, 0 when nothing was started (with a
  // console line). A play on a busy channel replaces its sound. A channel
  // whose completion callback has not run yet counts as busy for plays
  // without a channel.
  int play(const SoundRef& s, PlayOptions opt = {});
  // Stops one channel, 0 = all. A silent channel is left as it is.
  void stop(int channel);
  // Stops every channel playing `s` and frees its samples; later plays of
  // it fail.
  void release(const SoundRef& s);

  // Volume 0..1; channel 0 sets all channels. Cancels a running fade.
  void setVolume(int channel, float v);
  // The channel's volume (mid-fade: its current value); 0 gives the mean
  // over all channels.
  float getVolume(int channel) const;
  // Where one channel's volume is heading (1..32): a running fade's
  // target, else its volume. A scene that will fade back "to the volume it had" saves
  // this, not a half-faded value.
  float getVolumeTarget(int channel) const;
  // Linear fade from the current volume to `target` over `ms` of mixed
  // audio; channel 0 fades all channels.
  void fadeTo(int channel, double ms, float target);
  // Playback speed and pitch factor, applied by resampling: 2 plays an
  // octave higher in half the time. Channel 0 sets all channels.
  void setPitch(int channel, float factor);
  float getPitch(int channel) const;

  // Suspend: mix() renders silence and nothing advances until resumeAll().
  void pauseAll();
  void resumeAll();
  bool paused() const;

  // A sound is on the channel (also while paused); 0 = any channel.
  bool isPlaying(int channel) const;
  // Channels that play, or whose volume or pitch is not 1, in channel order.
  std::vector<ChannelInfo> channelsInfo() const;

  // App thread, once per frame: delivers completion callbacks in channel
  // order and refills the buffers of streamed sounds.
  void update();
  // App thread: how long update() may wait without delaying a completion
  // or starving a stream, in ms: 0 while a completion waits or a sound
  // that will end (or its stopping tail) plays, a quarter of a stream's
  // buffer while a stream plays, infinity when only endless loops of
  // sounds in memory play (or nothing, or everything is paused).
  // streamsRefilled: the caller refills streams itself (refillStreams)
  // while no update() runs, so an endless stream is never due.
  double updateDueMs(bool streamsRefilled = false) const;
  // App thread: the refill of update() alone, for a backend that mixes
  // ahead while the app sleeps through frames that change nothing.
  void refillStreams();
  // Frames of decoded samples each stream holds ahead of the mixing, for
  // plays started from now on (at least a second's worth is kept; by
  // default, without this call, about a fifth of a second at 44.1 kHz).
  void setStreamBuffer(int frames);

  // Mixing ahead and taking it back, for a backend that mixes far ahead of
  // real time while only endless sounds play and, when something new must
  // be heard at once, mixes again from where the listener is.
  // mark(at) (app thread, between mix() calls) remembers how the mixing
  // stands, `at` being the caller's count of what it has mixed so far;
  // streams keep their samples from the oldest mark on. rewind(at) goes
  // back to the latest mark at or before `at` and returns that mark's
  // count (the caller mixes again from there, getting the same samples
  // as before), or -1 when there is none. Any other change to the mixer
  // (a play, a stop, a volume, a completion delivered) forgets the marks:
  // the samples mixed since are no longer what would be mixed again.
  void mark(int64_t at);
  int64_t rewind(int64_t at);
  // Forgets the marks older than the latest one at or before `at`; all of
  // them with forgetMarks().
  void forgetMarksBefore(int64_t at);
  void forgetMarks();
  size_t marks() const;
  // Called on the app thread just before a change that would forget the
  // marks (a play, a stop, a release, a volume, a fade, a pitch, a pause or
  // a resume) while there are marks: the backend takes back there what it
  // mixed ahead (rewind(), mix(), forgetMarks(); no change of its own), so
  // that the change is heard from the frame it is made in, and the sound
  // mixed ahead of a frame that changes nothing stays as it was sent.
  void beforeChange(std::function<void()> fn) { beforeChange_ = std::move(fn); }

  // Bytes of samples decoded into memory by loadSound so far.
  uint64_t decodedBytes() const { return decoded_; }

  // Audio thread: renders `frames` interleaved stereo frames at rate().
  void mix(float* out, int frames);
  void mix(int16_t* out, int frames);

 private:
  struct State;
  // A sound decoded elsewhere made the mixer's, or its console line.
  SoundRef adopt(const std::string& path, std::shared_ptr<std::vector<float>> pcm, int rate, int channels,
                 const std::string& err);
  bool checkChannel(int channel, const char* what) const;
  void say(const std::string& line) const;
  // Hands over to beforeChange_ when there are marks.
  void changing();

  std::unique_ptr<Decoder> openFile(const std::string& path, std::string& err) const;

  int rate_;
  int reserved_ = 0;
  int64_t streamFrames_;
  OpenFn open_;
  uint64_t decoded_ = 0;
  LogFn log_;
  std::function<void()> beforeChange_;
  std::unique_ptr<State> st_;
};

}  // namespace nb

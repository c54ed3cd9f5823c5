// Cost of mixing 16 playing channels, half of them pitched, for 10 s of
// audio, as a share of real time on one core (the audio thread's CPU time). The pitched channels are also
// put through libsamplerate's fastest converter (SRC_LINEAR) and added into
// a stereo buffer like the mixer does, so the cost of our resampling is
// quoted as a ratio to it.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/audio/mixer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr int kBuffer = 1024;  // frames per device callback
constexpr int kChannels = 16;
const float kPitches[8] = {1.6f, 1 / 1.6f, 1.25f, 0.8f, 1.1f, 0.9f, 1.5f, 0.75f};

struct Source {
  int channels;
  std::vector<float> pcm;  // 2 s, interleaved
  float pitch;             // 1: unpitched
};

std::vector<Source> makeSources() {
  std::vector<Source> out;
  uint32_t x = 1;
  for (int i = 0; i < kChannels; ++i) {
    Source s;
    s.channels = i % 2 ? 2 : 1;
    s.pitch = i < 8 ? kPitches[i] : 1.0f;
    size_t n = size_t(2 * kRate) * s.channels;
    s.pcm.resize(n);
    for (size_t k = 0; k < n; ++k) {
      x = x * 1664525u + 1013904223u;
      s.pcm[k] = 0.1f * float(std::sin(0.01 * double(k) * (i + 1))) + 0.01f * (int32_t(x) / 2147483648.0f);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// CPU time of this thread: the machine may be shared, and a share of a
// core is what the mixer costs the device's audio thread.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// One way of making 10 s of audio, set up once and timed run by run.
struct Work {
  virtual ~Work() = default;
  virtual void run() = 0;
  double timed() {
    double t0 = threadSeconds();
    run();
    return threadSeconds() - t0;
  }
};

struct MixerWork : Work {
  nb::Mixer mixer{{kRate, {}}};
  std::vector<float> buf = std::vector<float>(2 * kBuffer);
  MixerWork(const std::vector<Source>& src, bool pitchedOnly) {
    for (const Source& s : src) {
      if (pitchedOnly && s.pitch == 1.0f) continue;
      nb::PlayOptions o;
      o.loops = -1;
      int ch = mixer.play(mixer.fromPcm("bench", kRate, s.channels, s.pcm), o);
      mixer.setVolume(ch, 0.8f);
      mixer.setPitch(ch, s.pitch);
    }
  }
  void run() override {
    for (int done = 0; done < kSeconds * kRate; done += kBuffer) {
      mixer.mix(buf.data(), kBuffer);
      benchmark::DoNotOptimize(buf.data());
    }
  }
};

struct LibsamplerateWork : Work {
  struct Conv {
    const Source* s;
    SRC_STATE* st;
    long pos = 0;  // input frame
  };
  std::vector<Conv> convs;
  std::vector<float> tmp = std::vector<float>(2 * kBuffer), mix = std::vector<float>(2 * kBuffer);
  explicit LibsamplerateWork(const std::vector<Source>& src) {
    for (const Source& s : src) {
      if (s.pitch == 1.0f) continue;
      int err = 0;
      convs.push_back({&s, src_new(SRC_LINEAR, s.channels, &err)});
    }
  }
  ~LibsamplerateWork() override {
    for (Conv& c : convs) src_delete(c.st);
  }
  void run() override {
    for (int done = 0; done < kSeconds * kRate; done += kBuffer) {
      std::fill(mix.begin(), mix.end(), 0.0f);
      for (Conv& c : convs) {
        const long frames = long(c.s->pcm.size()) / c.s->channels;
        long made = 0;
        while (made < kBuffer) {
          SRC_DATA d{};
          d.data_in = c.s->pcm.data() + c.pos * c.s->channels;
          d.input_frames = std::min<long>(frames - c.pos, 4096);
          d.data_out = tmp.data() + made * c.s->channels;
          d.output_frames = kBuffer - made;
          d.src_ratio = 1.0 / c.s->pitch;  // output rate / input rate
          src_process(c.st, &d);
          made += d.output_frames_gen;
          c.pos += d.input_frames_used;
          if (c.pos >= frames) c.pos = 0;
        }
        for (int k = 0; k < kBuffer; ++k) {  // the same gain-and-add into stereo as the mixer
          float l = tmp[size_t(k * c.s->channels)], r = tmp[size_t(k * c.s->channels + c.s->channels - 1)];
          mix[2 * k] += 0.8f * l;
          mix[2 * k + 1] += 0.8f * r;
        }
      }
      benchmark::DoNotOptimize(mix.data());
    }
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// Rounds take turns between the three, so a change in the machine's load
// falls on all of them; each figure is the median over the rounds, the
// ratio the median of the rounds' own ratios.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::vector<Source> src = makeSources();
  MixerWork all(src, false), ours(src, true);
  LibsamplerateWork theirs(src);
  all.run(), ours.run(), theirs.run();  // warm-up
  std::vector<double> tAll, tOurs, tTheirs, ratio;
  for (int r = 0; r < rounds; ++r) {
    tAll.push_back(all.timed());
    tOurs.push_back(ours.timed());
    tTheirs.push_back(theirs.timed());
    ratio.push_back(tOurs.back() / tTheirs.back());
  }
  auto band = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::make_pair(v.front(), v.back());
  };
  double a = median(tAll);
  auto [aLo, aHi] = band(tAll);
  std::printf("Mixing 16 channels (8 pitched) for %d s at %d Hz, thread CPU, median of %d rounds: %.2f ms, "
              "%.3f %% of one core (rounds %.3f to %.3f %%; target <= 0.1 %%)\n",
              kSeconds, kRate, rounds, 1e3 * a, 100.0 * a / kSeconds, 100.0 * aLo / kSeconds,
              100.0 * aHi / kSeconds);
  auto [rLo, rHi] = band(ratio);
  std::printf("8 pitched channels: our resampler %.2f ms, libsamplerate SRC_LINEAR %.2f ms, ratio %.3f "
              "(rounds %.3f to %.3f; target <= 0.2)\n",
              1e3 * median(tOurs), 1e3 * median(tTheirs), median(ratio), rLo, rHi);
  return 0;
}

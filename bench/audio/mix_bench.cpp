// Cost of mixing 16 playing channels, half of them pitched, for 10 s of
// audio, as a share of real time on one core. The pitched channels are also
// put through libsamplerate's fastest converter (SRC_LINEAR) and added into
// a stereo buffer like the mixer does, so the cost of our resampling is
// quoted as a ratio to it.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <cstdio>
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

// Seconds of CPU spent per 10 s of audio, averaged over the runs.
struct Figure {
  double seconds = 0;
  int64_t runs = 0;
  double perRun() const { return runs ? seconds / double(runs) : 0; }
};

template <class Fn>
void timed(benchmark::State& state, Figure& fig, Fn&& work) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    fig.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++fig.runs;
  }
  state.counters["pct_of_realtime"] = 100.0 * fig.perRun() / kSeconds;
}

void mixWith(benchmark::State& state, Figure& fig, const std::vector<Source>& src, bool pitchedOnly) {
  nb::Mixer mixer({kRate, {}});
  for (const Source& s : src) {
    if (pitchedOnly && s.pitch == 1.0f) continue;
    nb::PlayOptions o;
    o.loops = -1;
    int ch = mixer.play(mixer.fromPcm("bench", kRate, s.channels, s.pcm), o);
    mixer.setPitch(ch, s.pitch);
  }
  std::vector<float> buf(2 * kBuffer);
  timed(state, fig, [&] {
    for (int done = 0; done < kSeconds * kRate; done += kBuffer) {
      mixer.mix(buf.data(), kBuffer);
      benchmark::DoNotOptimize(buf.data());
    }
  });
}

void libsamplerate(benchmark::State& state, Figure& fig, const std::vector<Source>& src) {
  struct Conv {
    const Source* s;
    SRC_STATE* st;
    long pos = 0;  // input frame
  };
  std::vector<Conv> convs;
  for (const Source& s : src) {
    if (s.pitch == 1.0f) continue;
    int err = 0;
    convs.push_back({&s, src_new(SRC_LINEAR, s.channels, &err)});
  }
  std::vector<float> tmp(2 * kBuffer), mix(2 * kBuffer);
  timed(state, fig, [&] {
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
  });
  for (Conv& c : convs) src_delete(c.st);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Source> src = makeSources();
  Figure all, ours, theirs;
  benchmark::RegisterBenchmark("mix 16 channels (8 pitched), 10 s", [&](benchmark::State& s) { mixWith(s, all, src, false); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mix the 8 pitched channels, 10 s", [&](benchmark::State& s) { mixWith(s, ours, src, true); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SRC_LINEAR on the 8 pitched channels, 10 s",
                               [&](benchmark::State& s) { libsamplerate(s, theirs, src); })
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (all.runs) {
    std::printf("\nMixing 16 channels (8 pitched) for %d s at %d Hz: %.2f ms, %.3f %% of one core (target < 0.5 %%)\n",
                kSeconds, kRate, 1e3 * all.perRun(), 100.0 * all.perRun() / kSeconds);
  }
  if (ours.runs && theirs.runs) {
    std::printf("8 pitched channels: our resampler %.2f ms, libsamplerate SRC_LINEAR %.2f ms, ratio %.2f\n",
                1e3 * ours.perRun(), 1e3 * theirs.perRun(), ours.perRun() / theirs.perRun());
  }
  return 0;
}

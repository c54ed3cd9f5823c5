// Helpers shared by the audio tests: generated signals, rendering, and
// simple measurements of rendered audio.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine/audio/mixer.h"
#include "tests/support/temp_dir.h"

namespace nb::test {

using nbtest::TempDir;

inline std::vector<float> sine(double hz, double seconds, int rate, float amp = 0.5f, int channels = 1) {
  size_t n = size_t(std::llround(seconds * rate));
  std::vector<float> v(n * channels);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) v[i * channels + c] = amp * float(std::sin(2 * M_PI * hz * double(i) / rate));
  return v;
}

// Renders `frames` frames, calling update() every 735 frames as the engine
// does at its frame boundaries; returns the left channel.
inline std::vector<float> render(Mixer& m, int frames, int chunk = 735) {
  std::vector<float> left, buf(2 * size_t(chunk));
  left.reserve(size_t(frames));
  for (int done = 0; done < frames; done += chunk) {
    int n = std::min(chunk, frames - done);
    m.mix(buf.data(), n);
    for (int i = 0; i < n; ++i) left.push_back(buf[2 * size_t(i)]);
    m.update();
  }
  return left;
}

// First and one past the last index whose magnitude exceeds `threshold`.
struct Span {
  size_t begin = 0, end = 0;
  size_t size() const { return end - begin; }
};
inline Span audible(const std::vector<float>& s, float threshold = 0.02f) {
  Span r;
  size_t i = 0;
  while (i < s.size() && std::fabs(s[i]) <= threshold) ++i;
  if (i == s.size()) return r;
  size_t j = s.size();
  while (j > i && std::fabs(s[j - 1]) <= threshold) --j;
  return {i, j};
}

// Frequency from the rising zero crossings inside [span), interpolated to
// a fraction of a sample.
inline double frequency(const std::vector<float>& s, Span span, int rate) {
  double first = -1, last = -1;
  int cycles = -1;
  for (size_t i = span.begin + 1; i < span.end; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      double t = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  }
  return cycles > 0 ? cycles * rate / (last - first) : 0;
}

// Output of a shell command (stderr left alone).
inline std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace nb::test

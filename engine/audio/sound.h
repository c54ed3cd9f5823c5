// A loaded sound: what Mixer::loadSound / loadStream / fromPcm hand out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nb {

// Console line sink (the engine's console).
using LogFn = std::function<void(const std::string&)>;

struct Sound {
  std::string path;      // as given to the loader; shown by the dump
  int rate = 44100;      // frames per second of the source
  int channels = 1;      // 1 or 2
  int64_t frames = 0;    // length in source frames (-1: not known, streams only)
  bool streamed = false; // decoded while it plays, from `path`
  bool released = false; // Mixer::release was called; it no longer plays
  // Whole decoded sound, interleaved floats in -1..1; null for streams and
  // after release. Channels that play it share this buffer.
  std::shared_ptr<const std::vector<float>> pcm;

  double seconds() const { return frames > 0 ? double(frames) / rate : 0; }
};
using SoundRef = std::shared_ptr<Sound>;

}  // namespace nb

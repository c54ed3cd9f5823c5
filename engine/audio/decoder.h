// Sound file decoders: WAV and AIFF through our own reader, MP3 through
// libmpg123 (not in the web build, where the browser decodes and hands the
// mixer PCM instead).
#pragma once
#include <memory>
#include <string>

namespace nb {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual int rate() const = 0;
  virtual int channels() const = 0;  // 1 or 2
  // Length in frames, -1 when the format cannot tell without decoding.
  virtual int64_t frames() const = 0;
  // Up to `frames` interleaved float frames; 0 at the end; -1 when the
  // next frames are not decoded yet (a decoder that works in the
  // background: ask again later).
  virtual int read(float* out, int frames) = 0;
  // Back to the first frame.
  virtual bool rewind() = 0;
};

// Opens `path`, picking the decoder from the file's first bytes (and a
// ".mp3" name for MP3 files without a recognisable start). Null with `err`
// set when the file is missing or cannot be decoded.
std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string& err);

}  // namespace nb

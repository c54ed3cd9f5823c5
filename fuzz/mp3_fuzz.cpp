// The MP3 decoding path the mixer loads sounds through: any file opens or
// is refused, and decodes to a bounded number of frames.
#include <cstdint>
#include <vector>

#include "engine/audio/decoder.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzFile(data, size, ".mp3");
  std::string err;
  std::unique_ptr<nb::Decoder> d = nb::openDecoder(path, err);
  if (!d) return 0;
  if (d->channels() < 1 || d->channels() > 2 || d->rate() <= 0) __builtin_trap();
  std::vector<float> buf(4096 * 2);
  int64_t got = 0;
  for (int n; (n = d->read(buf.data(), 4096)) > 0 && got < (int64_t(1) << 24);) got += n;
  d->rewind();
  return 0;
}

// The WAV/AIFF reader: any file is refused or read within its own length,
// with samples in -1..1.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/audio/wav.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzFile(data, size, ".wav");
  nb::PcmFileReader r;
  std::string err;
  if (!r.open(path, err)) return 0;
  if (r.channels() < 1 || r.channels() > 2 || r.rate() < nb::kMinPcmRate || r.rate() > nb::kMaxPcmRate)
    __builtin_trap();
  if (r.frames() * r.channels() > int64_t(size)) __builtin_trap(); // never more samples than bytes
  std::vector<float> buf(4096 * 2);
  int64_t got = 0;
  for (int n; (n = r.read(buf.data(), 4096)) > 0;) {
    got += n;
    for (int i = 0; i < n * r.channels(); ++i)
      if (!(buf[size_t(i)] >= -1.0f && buf[size_t(i)] <= 1.0f)) __builtin_trap();
    (void)nb::toInt16(buf[0]);
  }
  if (got > r.frames()) __builtin_trap();
  return 0;
}

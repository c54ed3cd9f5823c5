#include "tools/sound/caf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nb::snd {

namespace {

struct Be {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
  void u32(uint32_t v) { u16(uint16_t(v >> 16)); u16(uint16_t(v)); }
  void u64(uint64_t v) { u32(uint32_t(v >> 32)); u32(uint32_t(v)); }
  void tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    u64(v);
  }
};

}  // namespace

bool writeCaf(const std::string& path, const Mono& m) {
  Be w;
  w.tag("caff");
  w.u16(1);  // file version
  w.u16(0);  // file flags

  w.tag("desc");
  w.u64(32);
  w.f64(double(kRate));  // sample rate
  w.tag("lpcm");         // format id
  w.u32(0);              // flags: integer samples, big-endian
  w.u32(2);              // bytes per packet (one mono 16-bit frame)
  w.u32(1);              // frames per packet
  w.u32(1);              // channels per frame
  w.u32(16);             // bits per channel

  w.tag("data");
  w.u64(4 + 2 * uint64_t(m.size()));
  w.u32(0);  // edit count
  for (float x : m) {
    double v = std::clamp(double(std::lround(double(x) * 32767.0)), -32768.0, 32767.0);
    w.u16(uint16_t(int16_t(v)));
  }

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(w.b.data(), 1, w.b.size(), f) == w.b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace nb::snd

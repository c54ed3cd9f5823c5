/*
 * Makes and finishes sound in float sample buffers: envelopes, oscillators and filtered noise
 * produce mono signals, filters, mixers, fades and normalizing change them in place, and a reverb
 * turns mono into stereo. WAV functions carry the result to and from disk as 16-bit PCM. Durations
 * are given in seconds and become sample counts through samples(). Reverb keeps its delay lines
 * between calls, so one instance belongs to one continuous signal.
 */
#include "tools/sound/dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nb::snd {

// Rises along a half cosine, stays at 1 for hold, then decays exponentially without ever being cut
// to zero. With attack 0.01, hold 0.1 and decay 1, t = 0.61 lies 0.5 s into the decay and gives
// about 0.032, or -30 dB. An attack of 0 skips the division; decay must be above 0.
float envAD(double t, double attack, double decay, double hold) {
  if (t < 0) return 0.0f;
  if (t < attack) return float(0.5 - 0.5 * std::cos(kPi * t / attack));
  // From here t counts from the end of the attack, and after the next subtraction from the end of
  // the hold.
  t -= attack;
  if (t < hold) return 1.0f;
  t -= hold;
  // -60 dB after `decay` seconds: exp(-6.9078 t / decay)
  return float(std::exp(-6.907755 * t / decay));
}

// A len of 0 never reaches the division: the two tests above it catch every t and make a plain
// step.
float rampUp(double t, double len) {
  if (t <= 0) return 0.0f;
  if (t >= len) return 1.0f;
  return float(0.5 - 0.5 * std::cos(kPi * t / len));
}

// Points must be sorted by time; before the first and after the last the end values hold. Two
// points at the same time make a jump: exactly at that time the earlier value counts, just after
// it the later one.
double Curve::at(double t) const {
  if (pts.empty()) return 0.0;
  if (t <= pts.front().first) return pts.front().second;
  for (size_t i = 1; i < pts.size(); ++i) {
    if (t <= pts[i].first) {
      auto [t0, v0] = pts[i - 1];
      auto [t1, v1] = pts[i];
      double u = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0;
      return v0 + (v1 - v0) * u;
    }
  }
  return pts.back().second;
}

void Biquad::set(Kind k, double hz, double q, double gainDb) {
  // Keeps w at or below 0.9 π, away from half the sample rate, where sin(w) and with it alpha
  // would vanish.
  hz = std::min(hz, kRate * 0.45);
  double w = 2 * kPi * hz / kRate;
  double cw = std::cos(w), sw = std::sin(w);
  double alpha = sw / (2 * q);
  // The square root of the linear gain, hence 40 and not 20: the peak filter reaches A * A at its
  // centre, so 12 dB gives A ≈ 2 and a gain of about 4. At 0 dB, A is 1 and the peak and shelf
  // filters pass the signal unchanged. The other kinds ignore it.
  double A = std::pow(10.0, gainDb / 40.0);
  double a0 = 1;
  switch (k) {
    case lowpass:
      b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case highpass:
      b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case bandpass:  // 0 dB peak gain
      b0 = alpha; b1 = 0; b2 = -alpha;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case peak:
      b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
      a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
      break;
    case lowshelf: {
      double s = 2 * std::sqrt(A) * alpha;
      b0 = A * ((A + 1) - (A - 1) * cw + s);
      b1 = 2 * A * ((A - 1) - (A + 1) * cw);
      b2 = A * ((A + 1) - (A - 1) * cw - s);
      a0 = (A + 1) + (A - 1) * cw + s;
      a1 = -2 * ((A - 1) + (A + 1) * cw);
      a2 = (A + 1) + (A - 1) * cw - s;
      break;
    }
    case highshelf: {
      double s = 2 * std::sqrt(A) * alpha;
      b0 = A * ((A + 1) + (A - 1) * cw + s);
      b1 = -2 * A * ((A - 1) + (A + 1) * cw);
      b2 = A * ((A + 1) + (A - 1) * cw - s);
      a0 = (A + 1) - (A - 1) * cw + s;
      a1 = 2 * ((A - 1) - (A + 1) * cw);
      a2 = (A + 1) - (A - 1) * cw - s;
      break;
    }
  }
  // Scales the coefficients so that a0 becomes 1, which is why a0 need not be stored.
  b0 /= a0; b1 /= a0; b2 /= a0; a1 /= a0; a2 /= a0;
}

// Each call uses a new Biquad, so a signal filtered in two pieces differs from one filtered whole.
void filter(Mono& m, Biquad::Kind k, double hz, double q, double gainDb) {
  Biquad f;
  f.set(k, hz, q, gainDb);
  for (auto& x : m) x = f.run(x);
}

// phase counts cycles and dt is the phase step per sample. A plain sawtooth jumps from 1 to -1 at
// each wrap, which aliases; a polynomial smooths the one sample on either side. At t = 0 the plain
// value -1 is corrected to 0, the middle of the jump. dt should stay below 0.5 so the two zones do
// not meet.
float sawBlep(double phase, double dt) {
  double t = phase - std::floor(phase);
  double v = 2.0 * t - 1.0;
  if (t < dt) {
    double u = t / dt;
    v -= u + u - u * u - 1.0;
  } else if (t > 1.0 - dt) {
    double u = (t - 1.0) / dt;
    v -= u * u + u + u + 1.0;
  }
  return float(v);
}

Mono bandNoise(Rng& rng, double len, double hz, double q) {
  Mono m(samples(len));
  // Takes one draw per sample, so a changed len also changes what later users of the same rng
  // receive.
  for (auto& x : m) x = rng.bi();
  filter(m, Biquad::bandpass, hz, q);
  return m;
}

Mono partials(const std::vector<Partial>& ps, double len, double attack,
              const Curve& pitch) {
  Mono m(samples(len));
  // Each partial sums up its own phase. Computing sin(2π f t) directly would make the phase jump
  // whenever the pitch curve moves.
  std::vector<double> ph(ps.size(), 0.0);
  for (size_t n = 0; n < m.size(); ++n) {
    double t = double(n) / kRate;
    double f0 = pitch.at(t);
    double v = 0;
    for (size_t k = 0; k < ps.size(); ++k) {
      double f = f0 * ps[k].ratio;
      // Partials this close to half the sample rate are left out, as beyond it they would alias.
      // Their phase stands still meanwhile and goes on from there if the pitch falls again.
      if (f >= kRate * 0.45) continue;
      ph[k] += f / kRate;
      v += ps[k].level * envAD(t, attack, ps[k].decay) * std::sin(2 * kPi * ph[k]);
    }
    m[n] = float(v);
  }
  return m;
}

Mono partials(const std::vector<Partial>& ps, double len, double attack, double hz) {
  // A curve with a single point holds its value at all times.
  return partials(ps, len, attack, Curve{{{0.0, hz}}});
}

// Grows dst when src reaches past its end and never shortens it. src must be another buffer, since
// the resize would change its length too.
void mixAt(Mono& dst, const Mono& src, double sec, float gain) {
  size_t at = samples(sec);
  if (dst.size() < at + src.size()) dst.resize(at + src.size(), 0.0f);
  for (size_t i = 0; i < src.size(); ++i) dst[at + i] += gain * src[i];
}

// For loops: what runs past the end is added at the start, and the length stays. With 100 samples
// in dst and at = 95, a src of 10 fills 95 to 99 and then 0 to 4.
void mixWrap(Mono& dst, const Mono& src, size_t at, float gain) {
  if (dst.empty()) return;
  size_t n = dst.size();
  for (size_t i = 0; i < src.size(); ++i) dst[(at + i) % n] += gain * src[i];
}

void fade(Mono& m, double inSec, double outSec) {
  size_t a = std::min(m.size(), samples(inSec));
  size_t b = std::min(m.size(), samples(outSec));
  // rampUp works in samples here, not seconds. It starts at 0, so the outermost sample becomes
  // silent; where both fades overlap, their gains multiply.
  for (size_t i = 0; i < a; ++i) m[i] *= rampUp(double(i), double(a));
  for (size_t i = 0; i < b; ++i) m[m.size() - 1 - i] *= rampUp(double(i), double(b));
}

static float peakOf(const Mono& m) {
  float p = 0;
  for (float x : m) p = std::max(p, std::fabs(x));
  return p;
}

void normalize(Mono& m, double peakDb) {
  float p = peakOf(m);
  // Silence stays as it is, since there is no peak to divide by.
  if (p <= 0) return;
  float g = dbGain(peakDb) / p;
  for (auto& x : m) x *= g;
}

void normalize(Stereo& s, double peakDb) {
  // One gain for both sides keeps the stereo balance.
  float p = std::max(peakOf(s.l), peakOf(s.r));
  if (p <= 0) return;
  float g = dbGain(peakDb) / p;
  for (auto& x : s.l) x *= g;
  for (auto& x : s.r) x *= g;
}

void trim(Mono& m, double thresh, double pad) {
  // The threshold is relative to the peak: 0.01 cuts what lies more than 40 dB below it. For pure
  // silence the limit is 0, nothing lies below it, and the buffer keeps its length.
  float lim = peakOf(m) * float(thresh);
  size_t a = 0, b = m.size();
  while (a < b && std::fabs(m[a]) < lim) ++a;
  while (b > a && std::fabs(m[b - 1]) < lim) --b;
  size_t p = samples(pad);
  // The indices are unsigned, so a - p would wrap to a huge number near the start.
  a = a > p ? a - p : 0;
  b = std::min(m.size(), b + p);
  m = Mono(m.begin() + long(a), m.begin() + long(b));
}

// Comb and all-pass lengths in samples at 44.1 kHz; the right side is
// offset by a few samples to decorrelate the two channels.
static const int kCombLen[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
static const int kApLen[4] = {556, 441, 341, 225};
static const int kSpread = 23;

// A size from 0 to 1 gives a feedback of 0.7 to 0.98. It must stay below 1, or the combs would
// never die away. The buffers are sized here because the run functions wrap at their length.
Reverb::Reverb(double size, double damping)
    : feedback(float(0.7 + 0.28 * size)), damp(float(damping)) {
  for (int i = 0; i < 8; ++i) {
    cl[i].buf.assign(size_t(kCombLen[i]), 0.0f);
    cr[i].buf.assign(size_t(kCombLen[i] + kSpread), 0.0f);
  }
  for (int i = 0; i < 4; ++i) {
    al[i].buf.assign(size_t(kApLen[i]), 0.0f);
    ar[i].buf.assign(size_t(kApLen[i] + kSpread), 0.0f);
  }
}

static float combRun(Reverb::Comb& c, float in, float fb, float damp) {
  float out = c.buf[c.i];
  // A one-pole low-pass inside the feedback path: higher damp makes high frequencies fade faster
  // with each round.
  c.store = out * (1 - damp) + c.store * damp;
  c.buf[c.i] = in + c.store * fb;
  if (++c.i == c.buf.size()) c.i = 0;
  return out;
}

// Turns one pulse into a row of echoes, one buffer length apart: an input of 1 comes out as -1, 1,
// 0.5, 0.25 and so on.
static float apRun(Reverb::Allpass& a, float in) {
  float b = a.buf[a.i];
  float out = b - in;
  a.buf[a.i] = in + b * 0.5f;
  if (++a.i == a.buf.size()) a.i = 0;
  return out;
}

void Reverb::run(float in, float& outL, float& outR) {
  // Scaled down because eight combs with strong feedback are added up. The result is reverb alone,
  // without the dry signal.
  float x = in * 0.015f;
  float l = 0, r = 0;
  for (int i = 0; i < 8; ++i) {
    l += combRun(cl[i], x, feedback, damp);
    r += combRun(cr[i], x, feedback, damp);
  }
  // The combs ran side by side; these run in series, each fed with the output of the one before,
  // to thicken the echoes.
  for (int i = 0; i < 4; ++i) {
    l = apRun(al[i], l);
    r = apRun(ar[i], r);
  }
  outL = l;
  outR = r;
}

Stereo loopReverb(const Mono& send, double size, double damping) {
  Reverb rv(size, damping);
  Stereo out{Mono(send.size()), Mono(send.size())};
  // The first pass only fills the delay lines. The second overwrites its output with the end of
  // the loop still ringing into the start, so the repeat has no seam.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < send.size(); ++i) rv.run(send[i], out.l[i], out.r[i]);
  return out;
}

// ---- WAV ----

static void put16(std::vector<uint8_t>& b, uint16_t v) {
  // Low byte first, as WAV requires.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
static void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}
static int16_t toPcm(float x) {
  double v = std::lround(double(x) * 32767.0);
  // Without the clamp a sample beyond full scale would wrap to the opposite sign: 1.5 becomes
  // 49151 and is held at 32767.
  return int16_t(std::clamp(v, -32768.0, 32767.0));
}

// ch points to nch buffers in a row, each at least as long as the first, whose length sets the
// frame count. The sizes in the header are 32 bits wide.
static bool writeWavFrames(const std::string& path, const Mono* ch, int nch) {
  size_t frames = ch[0].size();
  uint32_t dataBytes = uint32_t(frames * size_t(nch) * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 100 stereo frames make 400 data bytes, 436
  // here and a file of 444.
  put32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, uint16_t(nch));
  put32(b, kRate);
  put32(b, uint32_t(kRate * nch * 2));
  put16(b, uint16_t(nch * 2));
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, dataBytes);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < nch; ++c) put16(b, uint16_t(toPcm(ch[c][i])));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first so the file is closed even after a failed write; it also reports errors
  // from the final flush.
  return std::fclose(f) == 0 && ok;
}

bool writeWav(const std::string& path, const Mono& m) { return writeWavFrames(path, &m, 1); }

bool writeWav(const std::string& path, const Stereo& s) {
  // The writer needs the channels side by side in an array, hence the copies.
  Mono ch[2] = {s.l, s.r};
  return writeWavFrames(path, ch, 2);
}

// Reads 16-bit PCM only and keeps just the first channel. rate may already be set when a later
// chunk makes the call fail.
bool readWav(const std::string& path, Mono& out, int& rate) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> b;
  uint8_t tmp[65536];
  size_t n;
  while ((n = std::fread(tmp, 1, sizeof tmp, f)) > 0) b.insert(b.end(), tmp, tmp + n);
  std::fclose(f);
  auto u16 = [&](size_t o) { return uint32_t(b[o] | (b[o + 1] << 8)); };
  auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  int nch = 0, bits = 0;
  for (size_t o = 12; o + 8 <= b.size();) {
    uint32_t len = u32(o + 4);
    // Streamed writers may leave the data length at 0 or 0xFFFFFFFF.
    size_t end = (len == 0 || len == 0xFFFFFFFFu || o + 8 + len > b.size()) ? b.size() : o + 8 + len;
    if (!std::memcmp(b.data() + o, "fmt ", 4)) {
      nch = int(u16(o + 10));
      rate = int(u32(o + 12));
      bits = int(u16(o + 22));
    } else if (!std::memcmp(b.data() + o, "data", 4)) {
      // nch is still 0 if no format chunk came before, so such a file is refused.
      if (bits != 16 || nch < 1) return false;
      out.clear();
      // Steps by whole frames, 4 bytes for stereo, and drops an incomplete one at the end.
      for (size_t p = o + 8; p + size_t(2 * nch) <= end; p += size_t(2 * nch))
        out.push_back(float(int16_t(u16(p))) / 32768.0f);
      return true;
    }
    // Chunks are padded to even length: one with 5 bytes of content is followed by the next 14
    // bytes after its start.
    o = end + (len & 1);
  }
  return false;
}

}  // namespace nb::snd

#include "engine/render/picture.h"
#include "engine/render/image_io.h"
#include "engine/files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// PNG photos are read by the streaming decoder below on every target: rows
// are inflated, unfiltered and averaged down into the box one at a time, at
// 8 bits per channel, so a photo of 36 million 16-bit pixels takes a few
// hundred kilobytes besides the file and the result. JPEG photos go to the
// system JPEG library on the desktop, headless, test and fuzz builds, which
// scales them down while decoding (by 1/2, 1/4 or 1/8) and reports a damaged
// scan instead of decoding garbage. The web app has no such library: there
// the browser's JPEG photos are read by a private copy of the header-only
// decoder (internal linkage, so this file stands on its own and can be
// fuzzed alone), behind the checks below that keep it off the damaged files
// it mishandles.
#ifdef __EMSCRIPTEN__
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 15)
#include <stb_image.h>
#else
#include <jpeglib.h>
#include <jerror.h>
#endif

namespace nb {

namespace {

unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

bool isJpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
bool isPng(const uint8_t* d, size_t n) { return n >= 8 && !std::memcmp(d, kPngSignature, 8); }

// Averages a w x h picture down to tw x th (no larger) as its pixels come:
// each target pixel is the mean of the block of source pixels it covers,
// premultiplied first. Rows that come in order need one row of sums; the
// passes of an interlaced PNG come in any order and keep sums for all.
class Shrinker {
public:
  Shrinker(int w, int h, int tw, int th, bool inOrder) : w_(w), h_(h), tw_(tw), th_(th), inOrder_(inOrder) {
    out_.assign(size_t(tw) * size_t(th) * 4, 0);
    sums_.assign(size_t(tw) * (inOrder ? 1 : size_t(th)) * 4, 0);
  }

  // `n` straight RGBA pixels of row y, at x = x0, x0 + step, ...
  void add(int y, int x0, int step, int n, const uint8_t* rgba) {
    int ty = bin(y, h_, th_);
    uint32_t* row = &sums_[inOrder_ ? 0 : size_t(ty) * size_t(tw_) * 4];
    int tx = bin(x0, w_, tw_);
    int64_t edge = start(tx + 1, w_, tw_);
    for (int i = 0, x = x0; i < n; ++i, x += step, rgba += 4) {
      while (x >= edge) edge = start(++tx + 1, w_, tw_);
      uint32_t* o = row + size_t(tx) * 4;
      unsigned a = rgba[3];
      if (a == 255) {
        o[0] += rgba[0], o[1] += rgba[1], o[2] += rgba[2];
      } else {
        for (int c = 0; c < 3; ++c) o[c] += (rgba[c] * a + 127) / 255;
      }
      o[3] += a;
    }
  }

  // Row y is complete (rows in order only).
  void endRow(int y) {
    if (inOrder_ && (y + 1 == h_ || bin(y + 1, h_, th_) != bin(y, h_, th_))) finishRow(bin(y, h_, th_), sums_.data());
  }

  // The picture, once every row has been added.
  std::vector<uint8_t> take() {
    if (!inOrder_)
      for (int t = 0; t < th_; ++t) finishRow(t, &sums_[size_t(t) * size_t(tw_) * 4]);
    sums_.clear();
    sums_.shrink_to_fit();
    return std::move(out_);
  }

private:
  // Block t of n over a size of `size` starts at t * size / n; the block of
  // position p is the last one starting at or before it.
  static int64_t start(int t, int size, int n) { return int64_t(t) * size / n; }
  static int bin(int p, int size, int n) { return int((int64_t(p + 1) * n - 1) / size); }

  void finishRow(int t, uint32_t* row) {
    int64_t y0 = start(t, h_, th_), y1 = std::max(y0 + 1, start(t + 1, h_, th_));
    uint8_t* o = &out_[size_t(t) * size_t(tw_) * 4];
    for (int tx = 0; tx < tw_; ++tx) {
      int64_t x0 = start(tx, w_, tw_), x1 = std::max(x0 + 1, start(tx + 1, w_, tw_));
      uint64_t cnt = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      for (int c = 0; c < 4; ++c, ++row) {
        o[tx * 4 + c] = uint8_t((*row + cnt / 2) / cnt);
        *row = 0;
      }
    }
  }

  int w_, h_, tw_, th_;
  bool inOrder_;
  std::vector<uint32_t> sums_;
  std::vector<uint8_t> out_;
};

// ---- inflate: the zlib stream of a PNG, one byte at a time, with a window
// of the last 32 KiB; `put` takes each byte and returns false to stop.
class Inflater {
public:
  Inflater(const uint8_t* d, size_t n) : in_(d), n_(n) {}

  // True when the stream ended well or `put` stopped it; false when it is
  // damaged or cut short.
  template <class Put> bool run(Put&& put) {
    if (n_ < 2) return false;
    unsigned cmf = in_[0], flg = in_[1];
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 32)) return false;
    pos_ = 2;
    window_.assign(kWindow, 0);
    for (;;) {
      int last = bits(1), type = bits(2);
      if (bad_) return false;
      bool more;
      if (type == 0) more = stored(put);
      else if (type == 1) more = fixed(put);
      else if (type == 2) more = dynamic(put);
      else return false;
      if (stopped_) return true;
      if (!more || bad_) return false;
      if (last) return true;
    }
  }

private:
  static constexpr size_t kWindow = 32768;
  struct Huffman {
    uint16_t count[16];
    uint16_t symbol[288];
  };

  int bits(int need) {
    while (bitCount_ < need) {
      if (pos_ >= n_) {
        bad_ = true;
        return 0;
      }
      bitBuf_ |= uint32_t(in_[pos_++]) << bitCount_;
      bitCount_ += 8;
    }
    int v = int(bitBuf_ & ((1u << need) - 1));
    bitBuf_ >>= need;
    bitCount_ -= need;
    return v;
  }

  template <class Put> bool emit(uint8_t b, Put& put) {
    window_[size_t(out_ % kWindow)] = b;
    ++out_;
    if (!put(b)) stopped_ = true;
    return !stopped_;
  }

  template <class Put> bool stored(Put& put) {
    bitBuf_ = 0;
    bitCount_ = 0;
    if (n_ - pos_ < 4) return false;
    unsigned len = unsigned(in_[pos_]) | unsigned(in_[pos_ + 1]) << 8;
    unsigned nlen = unsigned(in_[pos_ + 2]) | unsigned(in_[pos_ + 3]) << 8;
    pos_ += 4;
    if (len != (~nlen & 0xFFFF) || n_ - pos_ < len) return false;
    for (unsigned i = 0; i < len; ++i)
      if (!emit(in_[pos_ + i], put)) return true;
    pos_ += len;
    return true;
  }

  // Builds a canonical code from lengths; false when it is over-subscribed,
  // or incomplete with more than one code.
  static bool build(Huffman& h, const uint8_t* length, int n) {
    std::memset(h.count, 0, sizeof h.count);
    for (int s = 0; s < n; ++s) h.count[length[s]]++;
    if (h.count[0] == n) return true; // no codes: any use of it is an error
    int left = 1;
    for (int len = 1; len < 16; ++len) {
      left <<= 1;
      left -= h.count[len];
      if (left < 0) return false;
    }
    uint16_t offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; ++len) offs[len + 1] = uint16_t(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
      if (length[s]) h.symbol[offs[length[s]]++] = uint16_t(s);
    return left == 0 || n - h.count[0] == 1;
  }

  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= bits(1);
      if (bad_) return -1;
      int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    bad_ = true;
    return -1;
  }

  template <class Put> bool codes(Put& put, const Huffman& lit, const Huffman& dist) {
    static const uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint16_t dbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const uint8_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      int sym = decode(lit);
      if (sym < 0) return false;
      if (sym < 256) {
        if (!emit(uint8_t(sym), put)) return true;
        continue;
      }
      if (sym == 256) return true;
      sym -= 257;
      if (sym >= 29) return false;
      int len = lbase[sym] + bits(lext[sym]);
      int ds = decode(dist);
      if (ds < 0 || ds >= 30) return false;
      uint64_t d = dbase[ds] + uint64_t(bits(dext[ds]));
      if (bad_ || d > out_) return false;
      for (int i = 0; i < len; ++i)
        if (!emit(window_[size_t((out_ - d) % kWindow)], put)) return true;
    }
  }

  template <class Put> bool fixed(Put& put) {
    uint8_t length[288];
    for (int s = 0; s < 288; ++s) length[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Huffman lit, dist;
    build(lit, length, 288);
    for (int s = 0; s < 30; ++s) length[s] = 5;
    build(dist, length, 30);
    return codes(put, lit, dist);
  }

  template <class Put> bool dynamic(Put& put) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
    if (bad_ || nlen > 286 || ndist > 30) return false;
    uint8_t length[320] = {0};
    for (int i = 0; i < ncode; ++i) length[order[i]] = uint8_t(bits(3));
    Huffman lencode, lit, dist;
    if (bad_ || !build(lencode, length, 19)) return false;
    std::memset(length, 0, sizeof length);
    for (int i = 0; i < nlen + ndist;) {
      int sym = decode(lencode);
      if (sym < 0) return false;
      if (sym < 16) {
        length[i++] = uint8_t(sym);
        continue;
      }
      int len = 0, rep;
      if (sym == 16) {
        if (i == 0) return false;
        len = length[i - 1];
        rep = 3 + bits(2);
      } else if (sym == 17) {
        rep = 3 + bits(3);
      } else {
        rep = 11 + bits(7);
      }
      if (bad_ || i + rep > nlen + ndist) return false;
      while (rep--) length[i++] = uint8_t(len);
    }
    if (length[256] == 0) return false; // no end of block
    if (!build(lit, length, nlen) || !build(dist, length + nlen, ndist)) return false;
    return codes(put, lit, dist);
  }

  const uint8_t* in_;
  size_t n_, pos_ = 0;
  uint32_t bitBuf_ = 0;
  int bitCount_ = 0;
  bool bad_ = false, stopped_ = false;
  uint64_t out_ = 0;
  std::vector<uint8_t> window_;
};

enum class Read { ok, damaged, tooLarge, notPicture };

// The size a w x h picture is averaged down to, before it is turned the way
// `orient` says, so that it then fits the limits' box.
void boxFor(int w, int h, int orient, const PictureLimits& lim, int& tw, int& th) {
  bool swap = orient >= 5;
  int outW = swap ? h : w, outH = swap ? w : h;
  double k = std::min({1.0, double(std::max(1, lim.maxWidth)) / outW, double(std::max(1, lim.maxHeight)) / outH});
  tw = std::max(1, std::min(w, int(w * k + 0.5)));
  th = std::max(1, std::min(h, int(h * k + 0.5)));
}

struct PngHeader {
  uint32_t w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
};

// The size and kind from the header chunk; false when there is none.
bool pngHeader(const uint8_t* d, size_t n, PngHeader& hd) {
  if (!isPng(d, n) || n < 33 || be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4)) return false;
  hd.w = be32(d + 16);
  hd.h = be32(d + 20);
  hd.depth = d[24];
  hd.type = d[25];
  hd.interlace = d[28];
  return true;
}

// Decodes a PNG straight into the shrinker's box. `tw` x `th` is the size
// the whole picture is averaged down to.
// Pixels are turned into RGBA this many at a time.
constexpr int kChunk = 4096;

Read readPng(const uint8_t* d, size_t n, const PngHeader& hd, int tw, int th, size_t maxRowBytes,
             std::vector<uint8_t>& out) {
  int w = int(hd.w), h = int(hd.h), depth = hd.depth, type = hd.type;
  bool depthOk = (type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                 (type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                 ((type == 2 || type == 4 || type == 6) && (depth == 8 || depth == 16));
  if (!depthOk || d[26] != 0 || d[27] != 0 || hd.interlace > 1) return Read::damaged;
  int channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
  // The palette (RGBA) and the transparent colour of a picture without alpha.
  uint8_t palette[256 * 4];
  int paletteSize = 0;
  bool haveKey = false;
  unsigned key[3] = {0, 0, 0};
  std::string idat;
  bool sawIdat = false, ended = false;
  for (size_t p = 33; !ended;) {
    if (n - p < 12) return Read::damaged;
    uint32_t len = be32(d + p);
    const uint8_t* tag = d + p + 4;
    const uint8_t* body = d + p + 8;
    // A chunk declaring more bytes than the file has left is damaged.
    if (len > n - p - 12) return Read::damaged;
    if (!std::memcmp(tag, "IHDR", 4)) {
      return Read::damaged;
    } else if (!std::memcmp(tag, "PLTE", 4)) {
      if (sawIdat || len % 3 || len / 3 > 256 || len == 0) return Read::damaged;
      paletteSize = int(len / 3);
      for (int i = 0; i < paletteSize; ++i) {
        std::memcpy(palette + i * 4, body + i * 3, 3);
        palette[i * 4 + 3] = 255;
      }
    } else if (!std::memcmp(tag, "tRNS", 4)) {
      if (sawIdat) return Read::damaged;
      if (type == 3) {
        if (paletteSize == 0 || len > uint32_t(paletteSize)) return Read::damaged;
        for (uint32_t i = 0; i < len; ++i) palette[i * 4 + 3] = body[i];
      } else if (type == 0 || type == 2) {
        if (len != uint32_t(channels * 2)) return Read::damaged;
        haveKey = true;
        for (int c = 0; c < channels; ++c) key[c] = be16(body + 2 * c) & ((1u << depth) - 1);
      } else {
        return Read::damaged; // a picture with alpha has no transparent colour
      }
    } else if (!std::memcmp(tag, "IDAT", 4)) {
      if (type == 3 && paletteSize == 0) return Read::damaged;
      sawIdat = true;
      idat.append(reinterpret_cast<const char*>(body), len);
    } else if (!std::memcmp(tag, "IEND", 4)) {
      ended = true;
    } else if (!(tag[0] & 32)) {
      return Read::damaged; // a critical chunk this decoder does not know
    }
    p += 12 + size_t(len);
    if (p >= n && !ended) ended = true; // no end marker: what came is used
  }
  if (!sawIdat || idat.empty()) return Read::damaged;

  Shrinker shrink(w, h, tw, th, hd.interlace == 0);
  static const int xo[7] = {0, 4, 0, 2, 0, 1, 0}, yo[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int xs[7] = {8, 8, 4, 4, 2, 2, 1}, ys[7] = {8, 8, 8, 4, 4, 2, 2};
  int passes = hd.interlace ? 7 : 1;
  int pass = 0, pw = 0, ph = 0, py = 0;
  size_t rowBytes = 0, fill = 0;
  int bpp = std::max(1, channels * depth / 8); // bytes per pixel for the filters
  // Two rows of the file's bytes are all the decoder holds besides the box.
  size_t widest = (size_t(w) * size_t(channels) * size_t(depth) + 7) / 8 + 1;
  if (widest > maxRowBytes) return Read::tooLarge;
  std::vector<uint8_t> cur, prior, rgba(size_t(std::min(w, kChunk)) * 4);
  auto startPass = [&] {
    for (; pass < passes; ++pass) {
      pw = hd.interlace ? (w - xo[pass] + xs[pass] - 1) / xs[pass] : w;
      ph = hd.interlace ? (h - yo[pass] + ys[pass] - 1) / ys[pass] : h;
      if (pw > 0 && ph > 0) break;
    }
    py = 0;
    rowBytes = (size_t(pw) * size_t(channels) * size_t(depth) + 7) / 8;
    cur.assign(rowBytes + 1, 0);
    prior.assign(rowBytes + 1, 0);
    fill = 0;
  };
  startPass();
  bool filterBad = false;
  auto sample = [&](const uint8_t* row, int x, int c) -> unsigned {
    if (depth == 8) return row[size_t(x) * size_t(channels) + size_t(c)];
    if (depth == 16) return be16(row + (size_t(x) * size_t(channels) + size_t(c)) * 2);
    size_t bit = size_t(x) * size_t(depth); // one channel below 8 bits
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
  };
  auto row = [&]() -> bool {
    uint8_t f = cur[0];
    uint8_t* r = cur.data() + 1;
    const uint8_t* up = prior.data() + 1;
    if (f > 4) {
      filterBad = true;
      return false;
    }
    for (size_t i = 0; i < rowBytes; ++i) {
      int a = i >= size_t(bpp) ? r[i - size_t(bpp)] : 0, b = up[i], c = i >= size_t(bpp) ? up[i - size_t(bpp)] : 0;
      int x = r[i];
      switch (f) {
      case 1: x += a; break;
      case 2: x += b; break;
      case 3: x += (a + b) >> 1; break;
      case 4: {
        int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
        x += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: break;
      }
      r[i] = uint8_t(x);
    }
    static const uint8_t scale[9] = {0, 255, 85, 0, 17, 0, 0, 0, 1};
    int y = hd.interlace ? yo[pass] + py * ys[pass] : py;
    int x0 = hd.interlace ? xo[pass] : 0, step = hd.interlace ? xs[pass] : 1;
    for (int x = 0; x < pw; ++x) {
      if (x % kChunk == 0 && x) shrink.add(y, x0 + (x - kChunk) * step, step, kChunk, rgba.data());
      uint8_t* o = &rgba[size_t(x % kChunk) * 4];
      unsigned v[4] = {0, 0, 0, 0};
      for (int c = 0; c < channels; ++c) v[c] = sample(r, x, c);
      auto eight = [&](unsigned s) -> uint8_t { return depth == 16 ? uint8_t(s >> 8) : uint8_t(s * scale[depth]); };
      if (type == 3) {
        if (int(v[0]) >= paletteSize) {
          filterBad = true; // an index past the palette
          return false;
        }
        std::memcpy(o, palette + v[0] * 4, 4);
      } else if (type == 0 || type == 4) {
        o[0] = o[1] = o[2] = eight(v[0]);
        o[3] = type == 4 ? eight(v[1]) : haveKey && v[0] == key[0] ? 0 : 255;
      } else {
        for (int c = 0; c < 3; ++c) o[c] = eight(v[c]);
        o[3] = type == 6 ? eight(v[3]) : haveKey && v[0] == key[0] && v[1] == key[1] && v[2] == key[2] ? 0 : 255;
      }
    }
    int last = (pw - 1) / kChunk * kChunk;
    shrink.add(y, x0 + last * step, step, pw - last, rgba.data());
    shrink.endRow(y);
    cur.swap(prior);
    fill = 0;
    if (++py == ph) {
      ++pass;
      if (pass < passes) startPass();
    }
    return pass < passes;
  };
  Inflater inflate(reinterpret_cast<const uint8_t*>(idat.data()), idat.size());
  bool ok = inflate.run([&](uint8_t b) {
    cur[fill++] = b;
    return fill < rowBytes + 1 || row();
  });
  // Every row must have come: a stream that ends early is damaged.
  if (filterBad || !ok || pass < passes) return Read::damaged;
  out = shrink.take();
  return Read::ok;
}

#ifdef __EMSCRIPTEN__
// A JPEG whose scan is not closed by an end-of-image marker has been cut
// short; the decoder would fill the rest with grey rather than fail.
bool jpegComplete(const uint8_t* d, size_t n) {
  size_t lastScan = 0;
  for (size_t i = 2; i + 1 < n; ++i)
    if (d[i] == 0xFF && d[i + 1] == 0xDA) lastScan = i;
  if (!lastScan) return false;
  for (size_t i = lastScan + 2; i + 1 < n; ++i)
    if (d[i] == 0xFF && d[i + 1] == 0xD9) return true;
  return false;
}
#else
// The library's errors jump back here instead of ending the app, and its
// warnings (corrupt data, a scan cut short by a marker or by the end of the
// file) mark the picture damaged: a photo is refused rather than shown with
// grey or garbled blocks. Nothing is printed.
struct JpegErrors {
  jpeg_error_mgr mgr; // first, so the library's pointer is ours
  std::jmp_buf back;
  bool damaged = false;
};

[[noreturn]] void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->back, 1); }

void jpegMessage(j_common_ptr c, int level) {
  // An unknown JFIF revision says nothing about the pixels.
  if (level < 0 && c->err->msg_code != JWRN_JFIF_MAJOR) reinterpret_cast<JpegErrors*>(c->err)->damaged = true;
}

void jpegSilent(j_common_ptr) {}

// A progressive photo has a dozen scans or so; thousands of tiny ones only
// make the decoder go over the whole picture again and again.
constexpr int kMaxJpegScans = 500;

void jpegProgress(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans)
    jpegFail(c);
}

// Reads the header, refuses more than `maxPixels` before anything is
// decoded, then decodes rows one at a time, scaled down by the library as
// far as it can stay at least as large as the box, and averages them down
// to tw x th (for the picture's full size w x h).
Read readJpeg(const uint8_t* data, size_t size, const PictureLimits& lim, int orient, std::vector<uint8_t>& px,
              int& w, int& h, int& tw, int& th) {
  jpeg_decompress_struct in{};
  JpegErrors err;
  in.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegMessage;
  err.mgr.output_message = jpegSilent;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpegProgress;
  std::vector<uint8_t> line;
  std::unique_ptr<Shrinker> shrink;
  if (setjmp(err.back)) {
    // A progressive picture whose coefficients need more than the budget.
    bool big = err.mgr.msg_code == JERR_NO_BACKING_STORE || err.mgr.msg_code == JERR_OUT_OF_MEMORY;
    jpeg_destroy_decompress(&in);
    return big ? Read::tooLarge : Read::damaged;
  }
  jpeg_create_decompress(&in);
  in.progress = &progress;
  in.mem->max_memory_to_use = long(lim.maxDecodeBytes);
  jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
  jpeg_read_header(&in, TRUE);
  w = int(in.image_width);
  h = int(in.image_height);
  Read r = Read::damaged;
  if (!err.damaged && w > 0 && h > 0) {
    if (int64_t(w) * int64_t(h) > lim.maxPixels) {
      r = Read::tooLarge;
    } else {
      boxFor(w, h, orient, lim, tw, th);
      unsigned denom = 8;
      while (denom > 1 && ((unsigned(w) + denom - 1) / denom < unsigned(tw) || (unsigned(h) + denom - 1) / denom < unsigned(th)))
        denom /= 2;
      in.scale_num = 1;
      in.scale_denom = denom;
      // Print-shop CMYK (and YCCK) files are shown too, their inks turned
      // into light as the web's decoder does: Adobe's inverted values.
      bool cmyk = in.jpeg_color_space == JCS_CMYK || in.jpeg_color_space == JCS_YCCK;
      in.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
      jpeg_start_decompress(&in);
      int ow = int(in.output_width), oh = int(in.output_height);
      if (!err.damaged && ow >= tw && oh >= th && in.output_components == 4) {
        shrink = std::make_unique<Shrinker>(ow, oh, tw, th, true);
        line.assign(size_t(ow) * 4, 0);
        while (in.output_scanline < in.output_height && !err.damaged) {
          int y = int(in.output_scanline);
          JSAMPROW row = line.data();
          if (jpeg_read_scanlines(&in, &row, 1) != 1) {
            err.damaged = true;
            break;
          }
          if (cmyk)
            for (int x = 0; x < ow; ++x) {
              uint8_t* q = &line[size_t(x) * 4];
              unsigned k = q[3];
              for (int c = 0; c < 3; ++c) {
                unsigned t = q[c] * k + 128;
                q[c] = uint8_t((t + (t >> 8)) >> 8);
              }
              q[3] = 255;
            }
          shrink->add(y, 0, 1, ow, line.data());
          shrink->endRow(y);
        }
        // Reads on to the end-of-image marker: a file cut short after the
        // last row is damaged too.
        if (!err.damaged) jpeg_finish_decompress(&in);
        if (!err.damaged) {
          px = shrink->take();
          r = Read::ok;
        }
      }
    }
  }
  jpeg_destroy_decompress(&in);
  return r;
}
#endif

// The EXIF block's orientation tag; `t` points at the TIFF header.
int tiffOrientation(const uint8_t* t, size_t n) {
  if (n < 8) return 1;
  bool le;
  if (t[0] == 'I' && t[1] == 'I') le = true;
  else if (t[0] == 'M' && t[1] == 'M') le = false;
  else return 1;
  auto u16 = [&](size_t at) -> unsigned { return le ? unsigned(t[at]) | unsigned(t[at + 1]) << 8 : be16(t + at); };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24
              : uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | uint32_t(t[at + 3]);
  };
  if (u16(2) != 42) return 1;
  uint32_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return 1;
  unsigned count = u16(ifd);
  for (unsigned k = 0; k < count; ++k) {
    size_t e = size_t(ifd) + 2 + size_t(k) * 12;
    if (e + 12 > n) return 1;
    if (u16(e) == 0x0112) {
      unsigned type = u16(e + 2);
      unsigned v = type == 3 ? u16(e + 8) : type == 4 ? unsigned(u32(e + 8)) : 1;
      return v >= 1 && v <= 8 ? int(v) : 1;
    }
  }
  return 1;
}

} // namespace

int jpegOrientation(const uint8_t* d, size_t n) {
  if (!d || !isJpeg(d, n)) return 1;
  size_t p = 2;
  while (p + 4 <= n) {
    if (d[p] != 0xFF) return 1;
    uint8_t m = d[p + 1];
    if (m == 0xFF) { ++p; continue; } // fill byte
    if (m == 0xDA || m == 0xD9) return 1; // the scan: no EXIF before it
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { p += 2; continue; }
    size_t len = be16(d + p + 2);
    if (len < 2 || p + 2 + len > n) return 1;
    const uint8_t* seg = d + p + 4;
    size_t segLen = len - 2;
    if (m == 0xE1 && segLen >= 6 && !std::memcmp(seg, "Exif\0\0", 6)) return tiffOrientation(seg + 6, segLen - 6);
    p += 2 + len;
  }
  return 1;
}

TextureRef decodeOutsidePicture(const uint8_t* data, size_t size, const PictureLimits& lim, std::string& why) {
  why.clear();
  if (!data || size == 0) {
    why = "the picture is empty";
    return nullptr;
  }
  if (size > lim.maxBytes || size > size_t(0x7fffffff)) {
    why = "the picture file is too large";
    return nullptr;
  }
  bool jpeg = isJpeg(data, size);
  int orient = jpeg ? jpegOrientation(data, size) : 1;
  int w = 0, h = 0, tw = 0, th = 0;
  std::vector<uint8_t> px;
  Read r = Read::notPicture;
  auto tooLarge = [&] { return int64_t(w) * int64_t(h) > lim.maxPixels; };
  PngHeader hd;
  if (pngHeader(data, size, hd)) {
    w = int(std::min<uint32_t>(hd.w, 0x7fffffff));
    h = int(std::min<uint32_t>(hd.h, 0x7fffffff));
    if (w <= 0 || h <= 0 || hd.w > 0x7fffffff || hd.h > 0x7fffffff) {
      r = Read::damaged;
    } else if (tooLarge()) {
      r = Read::tooLarge;
    } else {
      boxFor(w, h, 1, lim, tw, th);
      r = readPng(data, size, hd, tw, th, lim.maxDecodeBytes / 2, px);
    }
  } else if (jpeg) {
#ifndef __EMSCRIPTEN__
    r = readJpeg(data, size, lim, orient, px, w, h, tw, th);
#else
    int n = 0;
    // Even reading the header builds the tables.
    if (!jpegHuffmanTablesSound(data, size)) r = Read::damaged;
    else if (!stbi_info_from_memory(data, int(size), &w, &h, &n) || w <= 0 || h <= 0) r = Read::damaged;
    else if (tooLarge()) r = Read::tooLarge;
    else if (!jpegComplete(data, size)) r = Read::damaged;
    else {
      std::unique_ptr<uint8_t, void (*)(void*)> decoded(stbi_load_from_memory(data, int(size), &w, &h, &n, 4),
                                                         stbi_image_free);
      r = Read::damaged;
      if (decoded) {
        boxFor(w, h, orient, lim, tw, th);
        Shrinker shrink(w, h, tw, th, true);
        for (int y = 0; y < h; ++y) {
          shrink.add(y, 0, 1, w, decoded.get() + size_t(y) * size_t(w) * 4);
          shrink.endRow(y);
        }
        decoded.reset();
        px = shrink.take();
        r = Read::ok;
      }
    }
#endif
  }
  if (r == Read::tooLarge) {
    why = w > 0 && h > 0 ? "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")"
                         : "the picture is too large";
    return nullptr;
  }
  if (r == Read::notPicture) {
    why = "not a picture";
    return nullptr;
  }
  if (r != Read::ok) {
    why = "the picture is damaged";
    return nullptr;
  }
  w = tw;
  h = th;
  const uint8_t* src = px.data();
  bool swap = orient >= 5;
  int outW = swap ? h : w, outH = swap ? w : h;
  auto t = std::make_shared<Texture>();
  t->width = outW;
  t->height = outH;
  if (orient == 1) {
    t->pixels = std::move(px);
    return t;
  }
  t->pixels.resize(size_t(outW) * size_t(outH) * 4);
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      int sx = x, sy = y;
      switch (orient) {
      case 2: sx = w - 1 - x; break;
      case 3: sx = w - 1 - x; sy = h - 1 - y; break;
      case 4: sy = h - 1 - y; break;
      case 5: sx = y; sy = x; break;
      case 6: sx = y; sy = h - 1 - x; break;
      case 7: sx = w - 1 - y; sy = h - 1 - x; break;
      case 8: sx = w - 1 - y; sy = x; break;
      default: break;
      }
      std::memcpy(&t->pixels[(size_t(y) * size_t(outW) + size_t(x)) * 4], src + (size_t(sy) * size_t(w) + size_t(sx)) * 4, 4);
    }
  return t;
}

TextureRef loadOutsidePicture(const std::string& path, const PictureLimits& lim, std::string& why) {
  // Never through a link, never blocking: a pipe or a device where a photo
  // should be is refused, not waited on.
  std::string bytes, err;
  FileRead r = path.empty() ? FileRead::Missing : readRegularFile(path, lim.maxBytes, bytes, err);
  if (r == FileRead::Refused && err.rfind("larger", 0) == 0) {
    why = "the picture file is too large";
    return nullptr;
  }
  if (r == FileRead::Refused) {
    why = "the picture is not a file";
    return nullptr;
  }
  if (r != FileRead::Ok) {
    why = "the picture cannot be read";
    return nullptr;
  }
  return decodeOutsidePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lim, why);
}

} // namespace nb

#include "engine/render/picture.h"
#include "engine/render/image_io.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// A private copy of the decoder with internal linkage, so this file stands
// on its own (and can be fuzzed alone). It reads PNG photos; JPEG photos go
// to the system JPEG library, which reports a damaged scan instead of
// decoding garbage. The web app has no such library, so there the browser's
// photos are read by this decoder alone, behind the checks below that keep
// it off the damaged files it mishandles.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#ifdef __EMSCRIPTEN__
#define STBI_ONLY_JPEG
#endif
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 15)
#include <stb_image.h>

#ifndef __EMSCRIPTEN__
#include <jpeglib.h>
#include <jerror.h>
#endif

namespace nb {

namespace {

unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

bool isJpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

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
enum class JpegRead { ok, damaged, tooLarge };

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
// decoded, then decodes RGBA rows straight into `px` (w x h x 4).
JpegRead readJpeg(const uint8_t* data, size_t size, int64_t maxPixels, std::vector<uint8_t>& px, int& w, int& h) {
  jpeg_decompress_struct in{};
  JpegErrors err;
  in.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegMessage;
  err.mgr.output_message = jpegSilent;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpegProgress;
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&in);
    return JpegRead::damaged;
  }
  jpeg_create_decompress(&in);
  in.progress = &progress;
  jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
  jpeg_read_header(&in, TRUE);
  w = int(in.image_width);
  h = int(in.image_height);
  JpegRead r = JpegRead::damaged;
  if (!err.damaged && w > 0 && h > 0) {
    if (int64_t(w) * int64_t(h) > maxPixels) {
      r = JpegRead::tooLarge;
    } else if (in.jpeg_color_space != JCS_CMYK && in.jpeg_color_space != JCS_YCCK) {
      // Print-shop CMYK files are not photos from a camera: refused.
      in.out_color_space = JCS_EXT_RGBA;
      jpeg_start_decompress(&in);
      if (!err.damaged && int(in.output_width) == w && int(in.output_height) == h && in.output_components == 4) {
        px.assign(size_t(w) * size_t(h) * 4, 0);
        while (in.output_scanline < in.output_height && !err.damaged) {
          JSAMPROW row = px.data() + size_t(in.output_scanline) * size_t(w) * 4;
          if (jpeg_read_scanlines(&in, &row, 1) != 1) err.damaged = true;
        }
        // Reads on to the end-of-image marker: a file cut short after the
        // last row is damaged too.
        if (!err.damaged) jpeg_finish_decompress(&in);
        if (!err.damaged) r = JpegRead::ok;
      }
    }
  }
  jpeg_destroy_decompress(&in);
  return r;
}
#endif

// A PNG chunk declaring more bytes than the file has left: the decoder
// would grow its buffer to the declared size (gigabytes, from a file of a
// hundred bytes) before finding the data missing. Chunks after the end
// marker, and a file cut inside a chunk's header, are left to the decoder.
bool pngChunkPastEnd(const uint8_t* d, size_t n) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n < 8 || std::memcmp(d, sig, 8)) return false;
  for (size_t p = 8; n - p >= 8;) {
    uint64_t len = uint64_t(be16(d + p)) << 16 | be16(d + p + 2);
    if (len > n - p - 8) return true;
    if (!std::memcmp(d + p + 4, "IEND", 4)) return false;
    p += 8 + size_t(len);
    if (n - p < 4) return false;
    p += 4; // the chunk's checksum
  }
  return false;
}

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
  int w = 0, h = 0, n = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> decoded(nullptr, stbi_image_free);
  uint8_t* s = nullptr;
#ifndef __EMSCRIPTEN__
  std::vector<uint8_t> rows;
  if (jpeg) {
    JpegRead r = readJpeg(data, size, lim.maxPixels, rows, w, h);
    if (r == JpegRead::tooLarge) {
      why = "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
      return nullptr;
    }
    if (r != JpegRead::ok) {
      why = "the picture is damaged";
      return nullptr;
    }
    s = rows.data();
  }
#else
  // Even reading the header builds the tables.
  if (!jpegHuffmanTablesSound(data, size)) {
    why = "the picture is damaged";
    return nullptr;
  }
#endif
  if (!s) {
    if (pngChunkPastEnd(data, size)) {
      why = "the picture is damaged";
      return nullptr;
    }
    if (!stbi_info_from_memory(data, int(size), &w, &h, &n) || w <= 0 || h <= 0) {
      why = "not a picture";
      return nullptr;
    }
    if (int64_t(w) * int64_t(h) > lim.maxPixels) {
      why = "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
      return nullptr;
    }
#ifdef __EMSCRIPTEN__
    if (jpeg && !jpegComplete(data, size)) {
      why = "the picture is damaged";
      return nullptr;
    }
#endif
    decoded.reset(stbi_load_from_memory(data, int(size), &w, &h, &n, 4));
    if (!decoded) {
      why = "the picture is damaged";
      return nullptr;
    }
    s = decoded.get();
  }
  int orient = jpeg ? jpegOrientation(data, size) : 1;
  bool swap = orient >= 5;
  int outW = swap ? h : w, outH = swap ? w : h;

  // Premultiply, then average blocks of the source down to the box.
  for (size_t i = 0, np = size_t(w) * size_t(h); i < np; ++i) {
    uint8_t* q = s + i * 4;
    unsigned a = q[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) q[c] = uint8_t((q[c] * a + 127) / 255);
  }
  double k = std::min({1.0, double(std::max(1, lim.maxWidth)) / outW, double(std::max(1, lim.maxHeight)) / outH});
  int tw = std::max(1, int(w * k + 0.5)), th = std::max(1, int(h * k + 0.5));
  std::vector<uint8_t> small;
  const uint8_t* src = s;
  if (tw != w || th != h) {
    small.assign(size_t(tw) * size_t(th) * 4, 0);
    for (int ty = 0; ty < th; ++ty) {
      int y0 = int(int64_t(ty) * h / th), y1 = std::max(y0 + 1, int(int64_t(ty + 1) * h / th));
      for (int tx = 0; tx < tw; ++tx) {
        int x0 = int(int64_t(tx) * w / tw), x1 = std::max(x0 + 1, int(int64_t(tx + 1) * w / tw));
        uint64_t acc[4] = {0, 0, 0, 0};
        for (int y = y0; y < y1; ++y) {
          const uint8_t* r = s + (size_t(y) * size_t(w) + size_t(x0)) * 4;
          for (int x = x0; x < x1; ++x, r += 4)
            for (int c = 0; c < 4; ++c) acc[c] += r[c];
        }
        uint64_t cnt = uint64_t(y1 - y0) * uint64_t(x1 - x0);
        uint8_t* o = &small[(size_t(ty) * size_t(tw) + size_t(tx)) * 4];
        for (int c = 0; c < 4; ++c) o[c] = uint8_t((acc[c] + cnt / 2) / cnt);
      }
    }
    src = small.data();
    w = tw;
    h = th;
    outW = swap ? h : w;
    outH = swap ? w : h;
  }

  auto t = std::make_shared<Texture>();
  t->width = outW;
  t->height = outH;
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
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) {
    why = "the picture cannot be read";
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t got;
  bool tooBig = false;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + got > lim.maxBytes) {
      tooBig = true;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + got);
  }
  std::fclose(f);
  if (tooBig) {
    why = "the picture file is too large";
    return nullptr;
  }
  return decodeOutsidePicture(bytes.data(), bytes.size(), lim, why);
}

} // namespace nb
